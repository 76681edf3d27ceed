#pragma once
// The client's general helper routines: single instance, key states, text cleaning
// and padding, free file names, beeps and messages, splitting of separated lines,
// file facts, the program's version and folder, appending to log files.
//
// Paths handed in may be stored Windows paths ("Archiv\x.txt"); they are read
// with "/". Dates and times are written the German way (dd.MM.yyyy hh:mm:ss)
// whatever the machine's locale is.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ymo::client {

// What the helpers need of the user interface. Non-GUI code never opens a window:
// the client installs an implementation on Qt; the default one writes messages to
// stderr, makes no sound and reports no key as held.
class UiServices {
  public:
    virtual ~UiServices() = default;
    // Beep kinds: 1 information, 2 warning, 3 error, 4 question, 5 default beep;
    // any other value the simple speaker beep.
    virtual void beep(int kind);
    // A plain message box with the text.
    virtual void message(const std::string& text);
    virtual bool ctrlDown();
    virtual bool altDown();
    // Handles the pending window events; called while a started program is waited for.
    virtual void processEvents();
};

// The installed services (the default ones when none is installed).
UiServices& uiServices();
// Installs `services` (not owned; must outlive its use); nullptr restores the default.
void setUiServices(UiServices* services);

// Split result: slots 0 to 99 hold the fields in order, slot 100 the number of
// fields as decimal text.
using TSplitFields = std::array<std::string, 101>;

// A local date and time (no time zone attached), to the second.
using TDateTime = std::chrono::local_seconds;

// Takes the single-instance lock named after Text (every "/" and "\" becomes
// "_"); true when another process of that name holds it already. The lock is kept
// for the life of the process; when it cannot be taken at all the answer is false.
bool IsAlreadyRunning(std::string_view Text);

bool IsCtrlKeyDown();
bool IsAltKeyDown();

// Text without every character that is not an ASCII digit or letter.
std::string OnlyAlphaNum(std::string_view Text);

// CLIENTNAME (the connected client of a remote desktop), else COMPUTERNAME, else
// the host name in upper case (Linux sets no COMPUTERNAME).
std::string GetClientName();

// The host name in upper case; empty when it cannot be read.
std::string GetComputerNameUpper();

// Last-write date and time of the file in local time; 01.01.1900 00:00 when the file
// cannot be read.
TDateTime GetFileDateTime(std::string_view FileName);

// Text of exactly |Len| characters: cut to the first |Len|, or filled with FillChar
// on the left (Len < 0) or the right (Len > 0). Len 0 shows "Länge 0 ist nicht
// zulässig" and gives an empty text. Characters are counted in UTF-8 code points.
std::string PadString(int Len, std::string_view Text, char32_t FillChar);

// FileName itself when it is free; otherwise folder + name + "(" + i + ")" +
// extension for the first free i = 1, 2, ..., i filled with zeros to Digits places
// when Digits > 0. A number that needs more places than Digits is written in full
// (never cut), so the search always ends at a free name. Throws std::runtime_error
// when the folder cannot be examined or no free name is found below 1,000,000.
std::string GetFreeFileName(std::string_view FileName, int Digits);

// The information beep, then a plain message with Text.
void BeepMessage(const std::string& Text);
void PlayBeep(int Kind);

// Splits Text at Separator into Fields; trims every field and strips its quotes
// (a leading double quote, then a trailing one). Always returns true. Of a text
// with more than 100 fields, the 100th slot takes the whole rest of the text from
// the 100th field on (separators included) and the count is "100".
bool SplitString(std::string_view Text, TSplitFields& Fields, char Separator);

// Size in bytes of the file; 0 when there is no such file (or it is a folder).
std::int64_t GetFileSizeByName(std::string_view Path);

// The program's version, four numbers joined by dots; the third is the database
// schema version the program requires.
std::string GetExeVersion();

// Appends Line (Windows-1252, CR LF) to the file, preceded by the current date and
// time and a blank when WithTimeStamp is set; without WithLineBreak no line break
// is written. Rewrite empties the file first. True when the text was written.
// `now` stands in for the clock (tests); empty means the local time.
bool AppendLineToFile(std::string_view FileName, std::string_view Line, bool WithTimeStamp,
                      bool WithLineBreak, bool Rewrite, const std::function<TDateTime()>& now = {});

// Folder of the running program, without a trailing "/".
std::string GetExeDir();

// FileName without the extension of its file name (the text after the last dot of
// the last path part, dot included); the whole text when there is none.
std::string FileNameWithoutExt(std::string_view FileName);

}  // namespace ymo::client
