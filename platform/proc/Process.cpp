#include "platform/proc/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace ymo::proc {

namespace {

// What a child that could not get to its program reports through the pipe.
struct ChildFailure {
    int stage;  // one of the values below
    int error;  // errno
};
constexpr int kStageFork = 1;
constexpr int kStageChdir = 2;
constexpr int kStageExec = 3;

constexpr unsigned kCloseRangeCloexec = 1u << 2;  // CLOSE_RANGE_CLOEXEC (Linux 5.11)

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

void makePipe(Pipe& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        const int err = errno;
        throw StartError(std::string("Programmstart nicht möglich: ") + std::strerror(err), err);
    }
    p.read.reset(fds[0]);
    p.write.reset(fds[1]);
}

// Everything the child needs is built before fork(): after it only
// async-signal-safe calls are allowed.
struct Prepared {
    std::string program;
    std::string workingFolder;
    std::vector<std::string> args;
    std::vector<char*> argv;
};

void prepare(const Command& command, Prepared& out) {
    if (command.program.empty()) {
        throw StartError("Programmstart nicht möglich: kein Programm angegeben", ENOENT);
    }
    // The working folder changes before exec, so a relative program path has to be
    // resolved against our own folder first.
    std::error_code ec;
    std::filesystem::path program = std::filesystem::absolute(command.program, ec);
    out.program = ec ? command.program.string() : program.string();
    out.workingFolder = command.workingFolder.string();
    out.args.clear();
    out.args.push_back(out.program);
    out.args.insert(out.args.end(), command.arguments.begin(), command.arguments.end());
    out.argv.clear();
    for (std::string& a : out.args) {
        out.argv.push_back(a.data());
    }
    out.argv.push_back(nullptr);
}

void writeFailure(int fd, int stage, int error) {
    ChildFailure f{stage, error};
    [[maybe_unused]] ssize_t n = ::write(fd, &f, sizeof f);
}

// Runs in the child after fork(); never returns.
[[noreturn]] void execChild(const Prepared& p, int failFd) {
    // Signal state set up for this process (a blocked or ignored SIGPIPE, say) is
    // not meant for the program we start.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);

    // Like a Windows start without handle inheritance: the program gets standard
    // input, output and error, but none of our files, sockets or lock files.
    ::syscall(SYS_close_range, 3u, ~0u, kCloseRangeCloexec);

    if (!p.workingFolder.empty() && ::chdir(p.workingFolder.c_str()) != 0) {
        writeFailure(failFd, kStageChdir, errno);
        ::_exit(127);
    }
    ::execve(p.program.c_str(), p.argv.data(), environ);
    writeFailure(failFd, kStageExec, errno);
    ::_exit(127);
}

ssize_t readFull(int fd, void* buf, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, static_cast<char*>(buf) + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? n : static_cast<ssize_t>(got);
        }
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

[[noreturn]] void throwFailure(const Prepared& p, const ChildFailure& f) {
    std::string what;
    switch (f.stage) {
        case kStageChdir:
            what = "Arbeitsordner " + p.workingFolder + " nicht verfügbar";
            break;
        case kStageFork:
            what = "kein neuer Prozess möglich";
            break;
        default:
            what = "Programm nicht ausführbar";
            break;
    }
    throw StartError("Programm " + p.program + " kann nicht gestartet werden (" + what +
                         "): " + std::strerror(f.error),
                     f.error);
}

int waitBlocking(pid_t pid) {
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, 0);
        if (r == pid) {
            return status;
        }
        if (r < 0 && errno != EINTR) {
            throw std::runtime_error("Das Ende des gestarteten Programms ist nicht feststellbar: " +
                                     std::string(std::strerror(errno)));
        }
    }
}

int exitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

void sleepFor(std::chrono::milliseconds ms) {
    timespec ts{static_cast<time_t>(ms.count() / 1000),
                static_cast<long>((ms.count() % 1000) * 1000000)};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

namespace {

// Forks and execs the program; returns its process id once it runs.
pid_t startChild(const Command& command) {
    Prepared p;
    prepare(command, p);
    Pipe fail;
    makePipe(fail);

    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        throw StartError(
            "Programm " + p.program +
                " kann nicht gestartet werden (kein neuer Prozess möglich): " + std::strerror(err),
            err);
    }
    if (pid == 0) {
        execChild(p, fail.write.get());
    }
    fail.write.reset();
    ChildFailure f{};
    if (readFull(fail.read.get(), &f, sizeof f) == static_cast<ssize_t>(sizeof f)) {
        waitBlocking(pid);
        throwFailure(p, f);
    }
    return pid;
}

constexpr int kStillRunning = -2;

// Waits for the child, pumping; gives up at `deadline` (when set) and returns
// kStillRunning then.
int pumpUntilEnd(pid_t pid, const Pump& pump, std::chrono::milliseconds pumpInterval,
                 const std::chrono::steady_clock::time_point* deadline) {
    if (pumpInterval.count() <= 0) {
        pumpInterval = std::chrono::milliseconds(1);
    }
    // A pidfd wakes us the moment the program ends; where the kernel refuses one we
    // fall back to sleeping between the checks.
    Fd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        if (pump) {
            pump();
        }
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return exitCodeOf(status);
        }
        if (r < 0 && errno != EINTR) {
            throw std::runtime_error("Das Ende des gestarteten Programms ist nicht feststellbar: " +
                                     std::string(std::strerror(errno)));
        }
        if (deadline && std::chrono::steady_clock::now() >= *deadline) {
            return kStillRunning;
        }
        if (pidFd.get() >= 0) {
            pollfd pfd{pidFd.get(), POLLIN, 0};
            ::poll(&pfd, 1, static_cast<int>(pumpInterval.count()));
        } else {
            sleepFor(pumpInterval);
        }
    }
}

}  // namespace

int runAndWait(const Command& command, const Pump& pump, std::chrono::milliseconds pumpInterval) {
    const pid_t pid = startChild(command);
    if (!pump) {
        return exitCodeOf(waitBlocking(pid));
    }
    return pumpUntilEnd(pid, pump, pumpInterval, nullptr);
}

std::optional<int> runAndWaitAtMost(const Command& command, std::chrono::milliseconds limit,
                                    const Pump& pump) {
    const pid_t pid = startChild(command);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    try {
        const int code = pumpUntilEnd(pid, pump, std::chrono::milliseconds(50), &deadline);
        if (code != kStillRunning) {
            return code;
        }
    } catch (...) {
        ::kill(pid, SIGKILL);
        waitBlocking(pid);
        throw;
    }
    // Too slow: it is ended and reaped, so no half-finished run goes on writing.
    ::kill(pid, SIGKILL);
    waitBlocking(pid);
    return std::nullopt;
}

int startDetached(const Command& command) {
    Prepared p;
    prepare(command, p);
    Pipe fail;
    makePipe(fail);
    Pipe pidPipe;
    makePipe(pidPipe);

    // Fork twice: the program becomes a child of init (or the session's subreaper),
    // which reaps it, and runs in a session of its own.
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int err = errno;
        throw StartError(
            "Programm " + p.program +
                " kann nicht gestartet werden (kein neuer Prozess möglich): " + std::strerror(err),
            err);
    }
    if (middle == 0) {
        ::setsid();
        const pid_t grandChild = ::fork();
        if (grandChild == 0) {
            execChild(p, fail.write.get());
        }
        if (grandChild < 0) {
            writeFailure(fail.write.get(), kStageFork, errno);
            ::_exit(1);
        }
        [[maybe_unused]] ssize_t n = ::write(pidPipe.write.get(), &grandChild, sizeof grandChild);
        ::_exit(0);
    }
    fail.write.reset();
    pidPipe.write.reset();
    waitBlocking(middle);

    pid_t started = -1;
    readFull(pidPipe.read.get(), &started, sizeof started);
    // End of file without a report: the program is running.
    ChildFailure f{};
    if (readFull(fail.read.get(), &f, sizeof f) == static_cast<ssize_t>(sizeof f)) {
        throwFailure(p, f);
    }
    return started;
}

std::vector<std::string> splitWindowsCommandLine(std::string_view s) {
    std::vector<std::string> args;
    const std::size_t n = s.size();
    std::size_t i = 0;
    for (;;) {
        while (i < n && (s[i] == ' ' || s[i] == '\t')) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        std::string cur;
        bool inQuotes = false;
        while (i < n) {
            const char c = s[i];
            if (!inQuotes && (c == ' ' || c == '\t')) {
                break;
            }
            if (c == '\\') {
                std::size_t j = i;
                while (j < n && s[j] == '\\') {
                    ++j;
                }
                const std::size_t count = j - i;
                if (j < n && s[j] == '"') {
                    cur.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        cur += '"';
                        i = j + 1;
                    } else {
                        i = j;  // the quote groups, handled next round
                    }
                } else {
                    cur.append(count, '\\');
                    i = j;
                }
                continue;
            }
            if (c == '"') {
                if (inQuotes && i + 1 < n && s[i + 1] == '"') {
                    cur += '"';
                    i += 2;
                    continue;
                }
                inQuotes = !inQuotes;
                ++i;
                continue;
            }
            cur += c;
            ++i;
        }
        args.push_back(std::move(cur));
    }
    return args;
}

}  // namespace ymo::proc
