#pragma once
// Helpers of the converter tests: private temporary folders, ANSI files read back
// byte-exact, processes started for real, and the paths of the built programs.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "converter/core/AnsiText.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace ymo::converter::testing {

namespace fs = std::filesystem;

using TempDir = ymo::test::TempDir;

inline std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// A control file or CSV as the client writes it: ANSI, CR LF.
inline void writeAnsiLines(const fs::path& p, const std::vector<std::string>& utf8Lines) {
    std::string bytes;
    for (const auto& l : utf8Lines)
        bytes += ansi(l) + "\r\n";
    writeBytes(p, bytes);
}

// Lines of an ANSI file converted to UTF-8. Every line must end with CR LF; a
// line break of another kind is reported as a line "<LF>" so the test fails.
inline std::vector<std::string> readAnsiLines(const fs::path& p) {
    std::string bytes = readBytes(p);
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t e = bytes.find("\r\n", pos);
        if (e == std::string::npos) {
            lines.push_back("<no CR LF at end>");
            break;
        }
        std::string line = bytes.substr(pos, e - pos);
        if (line.find('\n') != std::string::npos)
            lines.push_back("<LF>");
        lines.push_back(utf8(line));
        pos = e + 2;
    }
    return lines;
}

inline fs::path sourceDir() {
    const char* s = std::getenv("YMO_SOURCE_DIR");
    return s ? fs::path(s) : fs::path(YMO_SOURCE_DIR);
}
inline fs::path buildBinDir() {
    const char* b = std::getenv("YMO_BUILD_DIR");
    return (b ? fs::path(b) : fs::path(YMO_BUILD_DIR)) / "bin";
}
inline fs::path testData(const std::string& name) {
    return sourceDir() / "tests" / "converter" / "data" / name;
}

struct ProcessResult {
    int exitCode = -1;
    std::string stderrText;
};

// Starts a program in a folder with extra environment entries and waits for it.
inline ProcessResult runProcess(const fs::path& program, const std::vector<std::string>& args,
                                const fs::path& cwd, const std::vector<std::string>& env = {}) {
    TempDir out;
    ymo::test::ChildProcess child(program, args, cwd, out.path(), env);
    ProcessResult r;
    r.exitCode = child.wait(std::chrono::seconds(120));
    r.stderrText = child.stderrText();
    return r;
}

}  // namespace ymo::converter::testing
