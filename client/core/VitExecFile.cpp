#include "client/core/VitExecFile.h"

#include <filesystem>

#include "client/core/VitLibXE.h"
#include "platform/proc/Process.h"
#include "platform/text/Text.h"

namespace ymo::client {

namespace fs = std::filesystem;

namespace {

bool enclosedInQuotes(const std::string& s) {
    return s.size() >= 2 && s.front() == '"' && s.back() == '"';
}

// The name as the file system knows it: the command-line quotes removed.
std::string unquoted(const std::string& s) {
    return enclosedInQuotes(s) ? s.substr(1, s.size() - 2) : s;
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

bool folderExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

}  // namespace

void TVitExecFile::SetFileName(const std::string& value) {
    std::string v = ymo::text::fromWindowsPath(ymo::text::trim(value));
    if (v.find(' ') != std::string::npos && !enclosedInQuotes(v)) {
        v = "\"" + v + "\"";
    }
    fFileName = v;
}

void TVitExecFile::SetFilePath(const std::string& value) {
    std::string v = ymo::text::fromWindowsPath(value);
    if (!v.empty() && v.back() != '/') {
        v += '/';
    }
    fFilePath = v;
}

void TVitExecFile::Execute() {
    if (ymo::text::trim(fFileName).empty()) {
        throw EqxExecFileNoFileName("Programmname wird benötigt");
    }
    const std::string name = unquoted(fFileName);
    std::string program = name;
    if (!fileExists(program)) {
        program = fFilePath + name;
        if (!fileExists(program)) {
            throw EqxExecFileFileNoExist(fFileName + " Programm existiert nicht");
        }
    }
    // The folder is needed in every case: it is the new process's working folder.
    if (!folderExists(fFilePath)) {
        throw EqxExecFilePathNoExist(fFilePath + " does not exist");
    }

    ymo::proc::Command command;
    command.program = program;
    command.arguments = ymo::proc::splitWindowsCommandLine(fParameters);
    command.workingFolder = fFilePath;
    try {
        if (fWait) {
            ymo::proc::runAndWait(command, [] { uiServices().processEvents(); });
        } else {
            // There is no "idle for input" on Linux to wait for: the start is done
            // once the program runs.
            ymo::proc::startDetached(command);
        }
    } catch (const ymo::proc::StartError&) {
        throw EqxExecFileGeneralFailure("CreateProcess fehlgeschlagen");
    }
}

}  // namespace ymo::client
