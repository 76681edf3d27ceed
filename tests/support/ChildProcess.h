#pragma once
// A real program started by a test, with its output in files and a bounded wait.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ymo::test {

class ChildProcess {
  public:
    // Starts `program` with `args` in `workDir`; stdout and stderr go to files in
    // `outDir`. `env` entries ("NAME=value") are added to the test's environment;
    // standard input reads `stdinFile` (else /dev/null).
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& workDir, const std::filesystem::path& outDir,
                 const std::vector<std::string>& env = {},
                 const std::filesystem::path& stdinFile = {}) {
        static int counter = 0;
        std::string tag = std::to_string(getpid()) + "-" + std::to_string(++counter);
        out_ = outDir / ("out-" + tag + ".txt");
        err_ = outDir / ("err-" + tag + ".txt");

        std::vector<std::string> argStore{program.string()};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<std::string> envStore;
        for (char** e = environ; *e; ++e)
            envStore.emplace_back(*e);
        for (const auto& e : env) {
            auto name = e.substr(0, e.find('=') + 1);
            std::erase_if(envStore, [&](const std::string& s) { return s.rfind(name, 0) == 0; });
            envStore.push_back(e);
        }
        std::vector<char*> envp;
        for (auto& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(
            &fa, 0, stdinFile.empty() ? "/dev/null" : stdinFile.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
        int rc = posix_spawn(&pid_, argStore[0].c_str(), &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0)
            throw std::runtime_error("cannot start " + program.string());
    }
    ~ChildProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits at most `limit` for the end; returns the exit code, or -1 on time-out.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (!exited_) {
            int st = 0;
            pid_t r = ::waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                code_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                break;
            }
            if (std::chrono::steady_clock::now() > until)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return code_;
    }
    bool running() {
        if (exited_)
            return false;
        return wait(std::chrono::milliseconds(0)) == -1;
    }
    void kill() {
        if (!exited_)
            ::kill(pid_, SIGKILL);
        wait();
    }
    // Waits until the error output holds `text` (true) or the limit passes (false).
    bool waitForStderr(const std::string& text,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (stderrText().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::string stdoutText() const { return slurp(out_); }
    std::string stderrText() const { return slurp(err_); }
    pid_t pid() const { return pid_; }

  private:
    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    pid_t pid_ = -1;
    bool exited_ = false;
    int code_ = -1;
    std::filesystem::path out_, err_;
};

}  // namespace ymo::test
