#pragma once
// Starting other programs: a program path and its argument vector, never a shell.
// The environment of the calling process is passed on unchanged.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ymo::proc {

// The program could not be started (missing, not executable, working folder gone,
// out of processes). Carries a German text and the system's error number.
class StartError : public std::runtime_error {
  public:
    StartError(const std::string& message, int errorNumber)
        : std::runtime_error(message), errorNumber_(errorNumber) {}
    int errorNumber() const { return errorNumber_; }

  private:
    int errorNumber_;
};

struct Command {
    // Path of the program; a relative path counts from the caller's current folder
    // (no search along PATH).
    std::filesystem::path program;
    // The arguments after the program name (argv[1] ...).
    std::vector<std::string> arguments;
    // Working folder of the new process; empty keeps the caller's.
    std::filesystem::path workingFolder;
};

// Called again and again while a started program is waited for; the client pumps
// its window events there so it stays responsive.
using Pump = std::function<void()>;

// Starts the program and waits for its end, calling `pump` at least every
// `pumpInterval`. Returns the exit code; a program ended by a signal gives
// 128 + the signal number, as a shell reports it. Throws StartError when the
// program cannot be started.
int runAndWait(const Command& command, const Pump& pump = {},
               std::chrono::milliseconds pumpInterval = std::chrono::milliseconds(50));

// As runAndWait, but for at most `limit`: a program still running then is killed
// and reaped, and the result is empty.
std::optional<int> runAndWaitAtMost(const Command& command, std::chrono::milliseconds limit,
                                    const Pump& pump = {});

// Starts the program without waiting. It runs on in its own session, detached from
// this process (no zombie is left behind when it ends). Returns its process id.
// Throws StartError when the program cannot be started.
int startDetached(const Command& command);

// Splits a Windows command line into arguments: blanks and tabs separate, double
// quotes group (and are removed), "" inside quotes is a literal quote, and
// backslashes are literal except in front of a double quote (2n backslashes + quote:
// n backslashes and the quote groups; 2n+1: n backslashes and a literal quote).
std::vector<std::string> splitWindowsCommandLine(std::string_view commandLine);

}  // namespace ymo::proc
