/*
 * Builds a list of processes from the numbered folders under a root such as /proc. ReadSystem
 * empties the list and hands each number to Add, which works out program name, folder and account
 * from the small files there, falling back from one source to the next. Find then searches by name
 * or ID; the pointers it returns lead into the list, so they may not survive the next Clear, Add
 * or ReadSystem.
 */
#include "client/legacyimport/ProcessList.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/access/AccessDatabase.h"

namespace ymo::client::importdorv {

namespace fs = std::filesystem;

namespace {
// A file that cannot be opened gives an empty string, which the callers take as nothing known.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// "C:\Programme\DORV\DORV_Win.exe" -> the Unix folder of a program run by Wine:
// the drive through the dosdevices links of its Wine prefix.
fs::path windowsFolder(const std::string& winPath, const fs::path& procDir) {
    // With HOME=/home/u and no WINEPREFIX, the path C:\Programme\DORV\DORV_Win.exe gives
    // /home/u/.wine/dosdevices/c:/Programme/DORV.
    std::string prefix;
    auto env = readAll(procDir / "environ");
    std::string home;
    // environ holds NAME=value entries separated by NUL bytes; the last may lack its NUL, so the
    // end of the text closes it too.
    for (std::size_t b = 0; b < env.size();) {
        auto e = env.find('\0', b);
        if (e == std::string::npos)
            e = env.size();
        auto entry = env.substr(b, e - b);
        if (entry.rfind("WINEPREFIX=", 0) == 0)
            prefix = entry.substr(11);
        if (entry.rfind("HOME=", 0) == 0)
            home = entry.substr(5);
        b = e + 1;
    }
    if (prefix.empty() && !home.empty())
        prefix = home + "/.wine";
    if (prefix.empty())
        return {};
    std::string drive(1, static_cast<char>(std::tolower(winPath[0])));
    std::string rest = winPath.substr(2);
    for (auto& c : rest)
        if (c == '\\')
            c = '/';
    fs::path full = fs::path(prefix) / "dosdevices" / (drive + ":");
    // Appended with += because rest begins with a slash: the / operator would take it as an
    // absolute path and drop the prefix.
    full += rest;
    return full.parent_path();
}
}  // namespace

TProcesses::TProcesses(fs::path procRoot) : root_(std::move(procRoot)) {}

void TProcesses::ReadSystem() {
    Clear();
    std::error_code ec;
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        try {
            Add(static_cast<std::uint32_t>(std::stoul(name)));
        } catch (const std::exception&) {
            // A process that ended or is unreadable is simply not listed.
        }
    }
}

int TProcesses::Add(std::uint32_t id) {
    if (int i = IndexOf(id); i >= 0)
        return i;
    fs::path dir = root_ / std::to_string(id);
    std::error_code ec;
    // Name and folder from the command line's program (a program run by Wine
    // shows its own path there), else from the executable link.
    std::string cmd = readAll(dir / "cmdline");
    std::string argv0 = cmd.substr(0, cmd.find('\0'));
    std::string exeName, folder;
    auto slash = argv0.find_last_of("/\\");
    if (!argv0.empty())
        exeName = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
    if (argv0.size() > 2 && argv0[1] == ':' && (argv0[2] == '\\' || argv0[2] == '/')) {
        folder = windowsFolder(argv0, dir).string();
    } else if (!argv0.empty() && argv0[0] == '/') {
        folder = fs::path(argv0).parent_path().string();
    } else {
        // Reached for a bare or relative program name or an empty command line. When the link
        // cannot be read, the folder stays empty and the process can still be listed.
        auto exe = fs::read_symlink(dir / "exe", ec);
        if (!ec) {
            folder = exe.parent_path().string();
            if (exeName.empty())
                exeName = exe.filename().string();
        }
    }
    if (exeName.empty()) {
        exeName = readAll(dir / "comm");
        while (!exeName.empty() && exeName.back() == '\n')
            exeName.pop_back();
    }
    // Thrown before anything is appended; ReadSystem catches it and skips the process, while a
    // direct caller of Add gets the exception.
    if (exeName.empty())
        throw std::runtime_error("Prozess nicht lesbar");
    std::uint32_t uid = static_cast<std::uint32_t>(-1);
    std::string user;
    std::istringstream status(readAll(dir / "status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) == 0) {
            // Of the numbers on this line only the first, the real user ID, is read.
            std::istringstream(line.substr(4)) >> uid;
            if (auto* pw = getpwuid(uid))
                user = pw->pw_name;
            break;
        }
    }
    items_.emplace_back(id, exeName, folder, user, uid);
    return Count() - 1;
}

int TProcesses::IndexOf(std::uint32_t id) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[i].ID() == id)
            return i;
    return -1;
}

const TProcess* TProcesses::Find(const std::string& name) const {
    const TProcess* other = nullptr;
    auto wanted = access::upperAscii(name);
    for (const auto& p : items_) {
        if (access::upperAscii(p.Name()) != wanted)
            continue;
        if (p.Uid() == static_cast<std::uint32_t>(::getuid()))
            return &p;
        // Another account's match is only remembered while the scan goes on, since one of the
        // current user's own may follow.
        if (!other)
            other = &p;
    }
    return other;
}

const TProcess* TProcesses::Find(std::uint32_t id) const {
    int i = IndexOf(id);
    return i < 0 ? nullptr : &items_[i];
}

}  // namespace ymo::client::importdorv
