#include "client/core/ShellLinks.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ymo::client {

namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

fs::path homeFolder() {
    std::string home = env("HOME");
    if (home.empty())
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
            home = pw->pw_dir;
    return home.empty() ? fs::path() : fs::path(home);
}

// XDG_DESKTOP_DIR of user-dirs.dirs: a shell assignment, "$HOME/..." or an absolute
// path in double quotes.
fs::path desktopFromUserDirs(const fs::path& home) {
    std::string config = env("XDG_CONFIG_HOME");
    const fs::path file = (config.empty() ? home / ".config" : fs::path(config)) / "user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DESKTOP_DIR=";
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
            continue;
        std::string value = line.substr(start + key.size());
        while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
            value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) {
            std::string rest = value.substr(5);
            while (!rest.empty() && rest.front() == '/')
                rest.erase(0, 1);
            return rest.empty() ? home : home / rest;
        }
        if (!value.empty() && value.front() == '/')
            return fs::path(value);
    }
    return {};
}

// The escapes of a string value of a desktop file; a leading blank would be cut.
std::string escapeValue(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case ' ':
                out += i == 0 ? "\\s" : " ";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A file name of the link name: no folder separators, no control characters, no
// leading dot (a hidden file, or "." and ".." that name folders).
std::string fileNameOf(const std::string& linkName) {
    std::string out;
    for (unsigned char c : linkName)
        out += (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) ? '_' : static_cast<char>(c);
    while (!out.empty() && out.front() == '.')
        out.erase(0, 1);
    return out;
}

void writeWhole(const fs::path& file, const std::string& content, mode_t mode) {
    const fs::path tmp = file.parent_path() / ("." + file.filename().string() + ".neu");
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            throw std::runtime_error("Die Verknüpfung " + file.string() +
                                     " konnte nicht geschrieben werden.");
        }
    }
    std::error_code ec;
    ::chmod(tmp.c_str(), mode);
    fs::rename(tmp, file, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw std::runtime_error("Die Verknüpfung " + file.string() +
                                 " konnte nicht angelegt werden.");
    }
}

}  // namespace

fs::path DesktopFolder() {
    if (std::string v = env("XDG_DESKTOP_DIR"); !v.empty())
        return fs::path(v);
    const fs::path home = homeFolder();
    if (home.empty())
        return {};
    if (fs::path p = desktopFromUserDirs(home); !p.empty())
        return p;
    return home / "Desktop";
}

fs::path StartMenuFolder() {
    if (std::string v = env("XDG_DATA_HOME"); !v.empty() && v.front() == '/')
        return fs::path(v) / "applications";
    const fs::path home = homeFolder();
    return home.empty() ? fs::path() : home / ".local/share/applications";
}

std::string DesktopExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        // A literal percent sign is doubled: "%" starts a field code.
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escapeValue(quoted);
}

fs::path CreateShellLink(const std::string& Target, int Location, const std::string& SubFolder,
                         const std::string& LinkName, const std::string& Description,
                         const std::string& Arguments, const std::string& WorkingDir) {
    const fs::path target(Target);
    std::string name = fileNameOf(LinkName);
    if (name.empty())
        name = target.stem().string();
    const std::string fileName = name + ".desktop";

    fs::path folder;
    switch (Location) {
        case slDesktop:
            folder = DesktopFolder();
            break;
        case slStartMenu:
            folder = StartMenuFolder();
            break;
        case slFolder:
            folder = SubFolder;
            break;
        default:
            break;
    }
    if (folder.empty())
        return {};
    // The desktop and menu folders of a new account may not exist yet; they belong
    // to the user's session, so the link makes them. A sub-folder is the caller's.
    if (Location != slFolder) {
        std::error_code ec;
        fs::create_directories(folder, ec);
    }
    const fs::path link = (!SubFolder.empty() && Location != slFolder)
                              ? folder / SubFolder / fileName
                              : folder / fileName;

    std::string exec = DesktopExecArgument(Target);
    if (!Arguments.empty())
        exec += " " + DesktopExecArgument(Arguments);
    const std::string workDir = WorkingDir.empty() ? target.parent_path().string() : WorkingDir;
    std::ostringstream content;
    content << "[Desktop Entry]\n"
            << "Type=Application\n"
            << "Version=1.0\n"
            << "Name=" << escapeValue(LinkName.empty() ? name : LinkName) << "\n";
    if (!Description.empty())
        content << "Comment=" << escapeValue(Description) << "\n";
    content << "Exec=" << exec << "\n"
            << "Path=" << escapeValue(workDir) << "\n"
            << "Terminal=false\n";
    writeWhole(link, content.str(), Location == slDesktop ? 0755 : 0644);
    return link;
}

}  // namespace ymo::client
