#include "platform/proc/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace ymo::proc {

namespace {

// File names may be at most 255 bytes; long program paths keep a readable head and
// a hash of the whole name so two long paths never share a lock by accident.
constexpr std::size_t kMaxPlainName = 200;

std::string hashSuffix(std::string_view name) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

std::string lockFileName(std::string_view text) {
    std::string name = lockNameFromText(text);
    if (name.size() > kMaxPlainName) {
        name = name.substr(0, kMaxPlainName - 20) + "-" + hashSuffix(name);
    }
    return name + ".lock";
}

std::string systemText(int err) {
    return std::strerror(err);
}

// One fixed folder per user. It does not depend on the environment of the starting
// session (XDG_RUNTIME_DIR is missing under su, cron and some remote shells), so
// every start of the same program by the same user meets the same lock file.
bool ensureLockFolder(std::string& folder, std::string* whyFailed) {
    const uid_t uid = ::getuid();
    folder = "/tmp/ymo-locks-" + std::to_string(uid);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (whyFailed) {
            *whyFailed =
                "Sperrordner " + folder + " kann nicht angelegt werden: " + systemText(errno);
        }
        return false;
    }
    // Someone else could have put a folder or a link there first: only a real folder
    // of our own, closed to everybody else, is trusted.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) {
        if (whyFailed) {
            *whyFailed = "Sperrordner " + folder + " gehört nicht diesem Benutzer";
        }
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        if (whyFailed) {
            *whyFailed = "Rechte des Sperrordners " + folder + " können nicht gesetzt werden";
        }
        return false;
    }
    return true;
}

// Descriptors of the locks taken; they stay open until the process ends.
std::mutex heldMutex;
std::vector<int>& heldLocks() {
    // Only the numbers are freed at exit; the descriptors are never closed by us.
    static std::vector<int> held;
    return held;
}

}  // namespace

std::string lockNameFromText(std::string_view text) {
    std::string name(text);
    for (char& c : name) {
        if (c == '/' || c == '\\') {
            c = '_';
        }
    }
    return name;
}

LockResult acquireProcessLock(std::string_view text, std::string* whyFailed) {
    std::string folder;
    if (!ensureLockFolder(folder, whyFailed)) {
        return LockResult::Failed;
    }
    const std::string path = folder + "/" + lockFileName(text);
    // Close-on-exec: a program we start later must not inherit the lock and keep
    // it after we are gone.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (whyFailed) {
            *whyFailed = "Sperrdatei " + path + " kann nicht geöffnet werden: " + systemText(errno);
        }
        return LockResult::Failed;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            return LockResult::HeldElsewhere;
        }
        if (whyFailed) {
            *whyFailed = "Sperrdatei " + path + " kann nicht gesperrt werden: " + systemText(err);
        }
        return LockResult::Failed;
    }
    // Leave the process id in the file for whoever looks into the folder.
    if (::ftruncate(fd, 0) == 0) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        [[maybe_unused]] ssize_t n = ::write(fd, pid.data(), pid.size());
    }
    std::lock_guard<std::mutex> guard(heldMutex);
    heldLocks().push_back(fd);
    return LockResult::Acquired;
}

bool processLockHeld(std::string_view text) {
    std::string folder;
    if (!ensureLockFolder(folder, nullptr)) return false;
    const std::string path = folder + "/" + lockFileName(text);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    int rc;
    do {
        rc = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    const bool held = rc != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // also releases a shared lock taken just now
    return held;
}

}  // namespace ymo::proc
