#include "converter/core/RunTempFiles.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ymo::converter {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderPrefix = "Zahllauf-";
constexpr const char* kLockName = "Lauf.lock";
constexpr const char* kListName = "Beiseite.lst";
// A folder without its lock file is either a run's in its first microseconds
// or a leftover of an older program; only the latter is old.
constexpr auto kUnlockedFolderAge = std::chrono::minutes(10);

std::mutex g_mutex;
int g_listFd = -1;            // the noted files of this run, appended
fs::path g_ownFolder;         // this run's folder, for RemoveOwnTempFilesNow

// A name a run gives a file beside its target: "." + name + ".tmp-XXXXXX".
bool looksLikeTempBeside(const fs::path& p) {
    const std::string name = p.filename().string();
    return name.size() > 12 && name[0] == '.' && name.find(".tmp-") != std::string::npos;
}

// Removes the noted files of a run's list that are still there.
void removeNoted(const fs::path& list) {
    std::ifstream in(list);
    std::string line;
    std::error_code ec;
    while (std::getline(in, line)) {
        fs::path p(line);
        if (p.is_absolute() && looksLikeTempBeside(p))
            fs::remove(p, ec);
    }
}

}  // namespace

RunTempFolder::~RunTempFolder() {
    remove();
}

bool RunTempFolder::create(const fs::path& base) {
    // Held from before the folder exists until it is registered: a run ended by a
    // signal meanwhile (the signal thread waits for it) still removes its folder, so
    // no folder without its lock is left for the next run to wait out.
    std::unique_lock<std::mutex> registering(g_mutex);
    std::string pattern = (base / (std::string(kFolderPrefix) + "XXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr)
        return false;
    fs::path folder(buf.data());
    std::error_code ec;
    folder = fs::absolute(folder, ec);
    // The lock file is locked before it takes its name: a cleaner never finds
    // the lock of a live run free.
    const fs::path lockTemp = folder / (std::string(kLockName) + ".neu");
    int fd = ::open(lockTemp.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 ||
        ::rename(lockTemp.c_str(), (folder / kLockName).c_str()) != 0) {
        if (fd >= 0)
            ::close(fd);
        fs::remove_all(folder, ec);
        return false;
    }
    lockFd_ = fd;
    path_ = folder;
    g_listFd = ::open((folder / kListName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    g_ownFolder = folder;
    return true;
}

void RunTempFolder::remove() {
    if (path_.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_listFd >= 0)
            ::close(g_listFd);
        g_listFd = -1;
        g_ownFolder.clear();
    }
    removeNoted(path_ / kListName);
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
    path_.clear();
}

int RemoveTempFilesOfDeadRuns(const fs::path& base) {
    int removed = 0;
    std::error_code ec;
    fs::directory_iterator it(base, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path folder = it->path();
        const std::string name = folder.filename().string();
        if (name.size() != std::char_traits<char>::length(kFolderPrefix) + 6 ||
            name.rfind(kFolderPrefix, 0) != 0)
            continue;
        std::error_code e2;
        if (!fs::is_directory(fs::symlink_status(folder, e2)))
            continue;
        const fs::path lockPath = folder / kLockName;
        int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            auto written = fs::last_write_time(folder, e2);
            if (e2 || fs::file_time_type::clock::now() - written < kUnlockedFolderAge)
                continue;
        } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);  // a run still working
            continue;
        }
        removeNoted(folder / kListName);
        // The lock goes last: a cleaner killed half-way leaves a folder that still
        // has its (free) lock, which the next cleaner finishes at once instead of
        // taking it for a run that has only just begun.
        std::vector<fs::path> entries;
        for (fs::directory_iterator in(folder, e2), stop; !e2 && in != stop; in.increment(e2))
            if (in->path().filename() != kLockName)
                entries.push_back(in->path());
        for (const auto& entry : entries)
            fs::remove_all(entry, e2);
        fs::remove_all(folder, e2);
        if (fd >= 0)
            ::close(fd);
        ++removed;
    }
    return removed;
}

void NoteTempFileBeside(const fs::path& temp) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_listFd < 0)
        return;
    std::error_code ec;
    std::string line = fs::absolute(temp, ec).string() + "\n";
    if (!ec)
        (void)!::write(g_listFd, line.data(), line.size());
}

void RemoveOwnTempFilesNow() {
    fs::path folder;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        folder = g_ownFolder;
    }
    if (folder.empty())
        return;
    removeNoted(folder / kListName);
    // The run's other threads go on working until the process ends and may put a
    // file into the folder while it is being emptied: then its removal fails, so it
    // is tried again until the folder is gone.
    std::error_code ec;
    for (int i = 0; i < 200; ++i) {
        fs::remove_all(folder, ec);
        if (!fs::exists(fs::symlink_status(folder, ec)))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace ymo::converter
