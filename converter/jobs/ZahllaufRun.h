#pragma once
// The converter's main routine: settings, control file, data files, exactly one
// job, and always the same ending (accompanying note, closing every file,
// removing the temporary files, the status file Process.txt).

#include <filesystem>
#include <string>
#include <vector>

#include "converter/core/RunTempFiles.h"
#include "converter/jobs/JobRoutines.h"
#include "converter/jobs/RunContext.h"

namespace ymo::converter {

inline constexpr int kExitOk = 0;
inline constexpr int kExitLogNotCreated = 1;
inline constexpr int kExitNoControlFile = 2;
inline constexpr int kExitControlFileUnreadable = 3;
inline constexpr int kExitJobNotAvailable = 4;
// The log or Process.txt would be written over an input file.
inline constexpr int kExitOutputIsInput = 5;
// Log numbers of a start without a usable control file (apart from the path
// checks' numbers 1 to 4 and 24).
inline constexpr int kLogNoControlFile = 32;
inline constexpr int kLogControlFileUnreadable = 33;

// Log number of the line that reports a job this build does not contain.
inline constexpr int kJobNotAvailableError = 30;

inline constexpr const char* kVersionLine = "Zahllauf Version 1.33.2 vom 05.03.2014";

enum class ControlFileResult { Ok, ChecksFailed, Stop };

class ZahllaufRun {
  public:
    // args: the command line as the system gives it (UTF-8), args[0] the program.
    ZahllaufRun(const std::vector<std::string>& args, std::filesystem::path executableFolder,
                const JobRoutines& jobs);

    // The whole run; returns the exit code.
    int run();

    RunContext& context() { return ctx_; }

    void StartUpSettings();
    ControlFileResult ReadControlFile();
    void WriteProcessLine(std::string_view key, std::string_view value);
    void WriteProcessFile();

  private:
    void fatal(int number, const char* utf8Text);
    void jobNotAvailable();
    void runJob();
    void runDta();
    void runAzv();
    void runZkaOrKonvert(bool zka);
    void runCsv();
    void runXmlLesen();
    void runCamt();
    void logJobResult(int result, bool camt);
    void prepareTempFolder();
    void ending();
    std::string tempFile(const char* name) const;

    RunContext ctx_;
    JobRoutines jobs_;
    RunTempFolder runTemp_;
    int exitCode_ = kExitOk;
};

}  // namespace ymo::converter
