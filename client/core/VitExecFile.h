#pragma once
// Starts another program as a new process, in a working folder, and can wait for
// its end while the client's window stays responsive. The client runs the batch
// converter in the SEPA folder with it.

#include <stdexcept>
#include <string>

namespace ymo::client {

// Window mode asked of the started program; the values are Windows' show codes,
// as callers pass them. A Linux program gets no such code, so the mode is kept
// for the callers but has no effect on the start.
enum class TShowCmd {
    My_SHOWNORMAL = 1,
    My_SHOWMAXIMIZED = 3,
    My_SHOWMINIMIZED = 2,
    My_SHOWMINNOACTIVE = 7,
    My_SHOWNA = 8,
    My_SHOWNOACTIVATE = 4,
    My_HIDE = 0,
};

class EqxExecFileNoFileName : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
class EqxExecFileFileNoExist : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
class EqxExecFilePathNoExist : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
class EqxExecFileGeneralFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TVitExecFile {
  public:
    TVitExecFile() = default;

    // Trimmed; a name with a blank that is not already enclosed in double quotes at
    // both ends is stored in double quotes (the quotes belong to the command line,
    // the file itself is looked up without them).
    const std::string& FileName() const { return fFileName; }
    void SetFileName(const std::string& value);

    // The program's folder and the working folder of the new process. A non-empty
    // value gets a trailing "/" when it has none; "\" of a stored Windows path
    // reads as "/".
    const std::string& FilePath() const { return fFilePath; }
    void SetFilePath(const std::string& value);

    // The command line after the program name, split into arguments as Windows
    // splits a command line (blanks separate, double quotes group); no shell.
    const std::string& Parameters() const { return fParameters; }
    void SetParameters(const std::string& value) { fParameters = value; }

    bool Wait() const { return fWait; }
    void SetWait(bool value) { fWait = value; }

    TShowCmd ShowCmd() const { return fShowCmd; }
    void SetShowCmd(TShowCmd value) { fShowCmd = value; }

    // Starts the program. Without Wait it returns once the program runs; with Wait
    // it returns when the program has ended, handling the client's window events
    // meanwhile (UiServices::processEvents). The exit code is not read.
    void Execute();

  private:
    std::string fFileName;
    std::string fFilePath;
    std::string fParameters;
    bool fWait = false;
    TShowCmd fShowCmd = TShowCmd::My_SHOWNORMAL;
};

}  // namespace ymo::client
