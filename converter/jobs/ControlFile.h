#pragma once
// The control file of a run and the command line: parsing every key into
// ControlSettings, the "/INPUT=" and "/OUTPUT=" switches, defaults, clamping and
// the path checks. The parts that touch no file are separate functions, so they
// can be tested and fuzzed on their own; ReadControlFile (in ZahllaufRun) puts
// them together with the files of the run.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/jobs/BatchParams.h"

namespace ymo::converter {

// Number of control-file keys: 78 named keys, 29 CSVPOS- and 71 CAMTPOS- keys.
inline constexpr int kControlKeyCount = 178;

// The key names (as the control file spells them), in table order.
std::vector<std::string> ControlKeyNames();

// true and the value when the line sets the key: the text before the first "=",
// trimmed, equals the key without regard to case; the value is the rest, trimmed.
bool MatchControlKey(std::string_view key, std::string_view line, std::string& value);

// Clears the record and sets the presets of the parser's start.
void ResetControlSettings(ControlSettings& settings, int today, int secondsOfDay);
// Applies one control-file line (ANSI, at most 255 characters, trimmed).
void ApplyControlLine(ControlSettings& settings, std::string_view line);
// Splits control-file bytes into lines (CR LF, LF or CR), each cut to 255 characters.
std::vector<std::string> SplitControlLines(std::string_view bytes);

int CsvColumnNumber(std::string_view value);
int CamtColumnNumber(std::string_view value);

// args: ANSI arguments 2 to the last. Returns the text of the recognised switches.
std::string ReadCommandLine(const std::vector<std::string>& args, CommandLineFiles& files);
// Applies the command line by PARAMETER; showText receives the recognised switches
// (PARAMETER 3 and 4).
void ApplyCommandLine(ControlSettings& settings, const std::string& recognised,
                      const std::function<void(const std::string&)>& showText);

// CSV-STANDARD presets and the network mode (steps after the command line).
void ApplyColumnPresets(ControlSettings& settings);
// The job when no line named one.
void ApplyDefaultJob(ControlSettings& settings);

// One failed path check: its number and text (ANSI).
struct PathCheckFailure {
    int number;
    std::string text;
};
// The folder checks (DATAPFAD, TEMPPFAD, DATENBANK); an empty TEMPPFAD becomes
// systemTempFolder (with a trailing separator).
std::vector<PathCheckFailure> CheckFolders(ControlSettings& settings,
                                           const std::string& systemTempFolder);
// A file the run reads or writes, with the key that names it.
struct NamedFile {
    std::string key;
    std::string path;  // ANSI, as the control file gives it
};
// Log number of an output that is an input.
inline constexpr int kOutputIsInputError = 34;
// The files a run may write (onlyLog: the log and Process.txt only) and the
// files it reads (input, control file, bank data, mandate store).
std::vector<NamedFile> OutputFilesOf(const ControlSettings& settings, bool onlyLog);
std::vector<NamedFile> InputFilesOf(const ControlSettings& settings,
                                    const std::string& controlFile);
// One failure per output that is one of the inputs (the same existing file).
std::vector<PathCheckFailure> CheckOutputsAgainstInputs(const std::vector<NamedFile>& outputs,
                                                        const std::vector<NamedFile>& inputs);
// The INPUT-FILE check.
std::vector<PathCheckFailure> CheckInputFile(const ControlSettings& settings);
// Dates against today (step 7).
void NormaliseDates(ControlSettings& settings, int today);
// Defaults and clamping after the checks (steps 9 to 18).
void ApplyDefaults(ControlSettings& settings, int today);

}  // namespace ymo::converter
