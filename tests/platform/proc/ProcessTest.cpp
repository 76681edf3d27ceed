#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/proc/Process.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using ymo::proc::Command;
using ymo::proc::StartError;

namespace {

std::vector<std::string> readLinesOf(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        lines.push_back(l);
    }
    return lines;
}

Command shell(const std::string& script, std::vector<std::string> args = {}, fs::path folder = {}) {
    Command c{"/bin/sh", {"-c", script, "sh"}, std::move(folder)};
    c.arguments.insert(c.arguments.end(), args.begin(), args.end());
    return c;
}

bool waitForFile(const fs::path& p) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(p)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(RunAndWaitAtMost, EndsAProgramThatRunsTooLong) {
    using namespace std::chrono_literals;
    EXPECT_EQ(ymo::proc::runAndWaitAtMost(shell("exit 5"), 60s), std::optional<int>(5));
    ymo::test::TempDir tmp;
    const auto start = std::chrono::steady_clock::now();
    // "exec": the program itself sleeps, so ending it ends the whole run.
    int pumps = 0;
    EXPECT_EQ(ymo::proc::runAndWaitAtMost(shell("exec sleep 30", {}, tmp.path()), 300ms,
                                          [&] { ++pumps; }),
              std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_GT(pumps, 0);
    // Ended and reaped: no child of ours is left behind.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(RunAndWait, ReturnsTheExitCode) {
    struct Case {
        const char* script;
        int code;
    };
    for (const Case& c : {Case{"exit 0", 0}, Case{"exit 7", 7}, Case{"kill -TERM $$", 128 + 15}}) {
        EXPECT_EQ(ymo::proc::runAndWait(shell(c.script)), c.code) << c.script;
        int pumps = 0;
        EXPECT_EQ(ymo::proc::runAndWait(shell(c.script), [&] { ++pumps; }), c.code) << c.script;
    }
}

TEST(RunAndWait, PassesArgumentsVerbatimInTheWorkingFolderWithOurEnvironment) {
    ymo::test::TempDir tmp;
    ::setenv("YMO_PROC_TEST_VALUE", "geerbt äöü", 1);
    const std::vector<std::string> args = {"zwei Wörter", "$HOME", "*", ";", "", "a\"b", "\\"};
    const int code =
        ymo::proc::runAndWait(shell("printf '%s\\n' \"$@\" > args.txt; pwd > cwd.txt;"
                                    " printf '%s\\n' \"$YMO_PROC_TEST_VALUE\" > env.txt",
                                    args, tmp.path()));
    ASSERT_EQ(code, 0);
    EXPECT_EQ(readLinesOf(tmp / "args.txt"), args);
    EXPECT_EQ(readLinesOf(tmp / "cwd.txt"), std::vector<std::string>{fs::canonical(tmp.path())});
    EXPECT_EQ(readLinesOf(tmp / "env.txt"), std::vector<std::string>{"geerbt äöü"});
}

TEST(RunAndWait, StartedProgramInheritsNoDescriptors) {
    ymo::test::TempDir tmp;
    const int fd = ::open((tmp / "offen.txt").c_str(), O_RDWR | O_CREAT, 0600);  // inheritable
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, 57), 57);
    EXPECT_EQ(ymo::proc::runAndWait(shell("[ -e /proc/$$/fd/57 ] && exit 1; exit 0")), 0);
    EXPECT_EQ(ymo::proc::runAndWait(shell("[ -e /proc/$$/fd/2 ] && exit 1; exit 0")), 1);
    ::close(57);
    ::close(fd);
}

TEST(RunAndWait, RelativeProgramPathCountsFromTheCallersFolder) {
    ymo::test::TempDir tmp;
    fs::create_directory(tmp / "work");
    const fs::path old = fs::current_path();
    fs::current_path(tmp.path());
    {
        std::ofstream s(tmp / "prog.sh");
        s << "#!/bin/sh\nexit 5\n";
    }
    fs::permissions(tmp / "prog.sh", fs::perms::owner_all);
    int code = -1;
    EXPECT_NO_THROW(code = ymo::proc::runAndWait({"prog.sh", {}, tmp / "work"}));
    fs::current_path(old);
    EXPECT_EQ(code, 5);
}

TEST(RunAndWait, PumpsWhileTheProgramRuns) {
    int pumps = 0;
    EXPECT_EQ(ymo::proc::runAndWait(
                  shell("sleep 0.3"), [&] { ++pumps; }, std::chrono::milliseconds(10)),
              0);
    EXPECT_GE(pumps, 5);
}

class ProcessStartFailure : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream(tmp / "plain.txt") << "#!/bin/sh\nexit 0\n";
        fs::permissions(tmp / "plain.txt", fs::perms::owner_read | fs::perms::owner_write);
    }
    ymo::test::TempDir tmp;
};

TEST_F(ProcessStartFailure, IsAnErrorWaitingOrNot) {
    struct Case {
        const char* what;
        Command command;
        int error;
    };
    const std::vector<Case> cases = {
        {"missing program", {tmp / "fehlt", {}, {}}, ENOENT},
        {"not executable", {tmp / "plain.txt", {}, {}}, EACCES},
        {"missing working folder", {"/bin/true", {}, tmp / "kein/Ordner"}, ENOENT},
        {"empty program", {"", {}, {}}, ENOENT},
    };
    for (const Case& c : cases) {
        try {
            ymo::proc::runAndWait(c.command);
            ADD_FAILURE() << c.what << ": no error while waiting";
        } catch (const StartError& e) {
            EXPECT_EQ(e.errorNumber(), c.error) << c.what << ": " << e.what();
        }
        try {
            ymo::proc::startDetached(c.command);
            ADD_FAILURE() << c.what << ": no error without waiting";
        } catch (const StartError& e) {
            EXPECT_EQ(e.errorNumber(), c.error) << c.what << ": " << e.what();
        }
    }
}

TEST(StartDetached, ReturnsWhileTheProgramRunsAndLeavesNoChild) {
    ymo::test::TempDir tmp;
    const int pid = ymo::proc::startDetached(
        shell("while [ ! -e go ]; do sleep 0.02; done; echo fertig > done.txt", {}, tmp.path()));
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(fs::exists(tmp / "done.txt"));
    // It is no child of ours: nothing for us to reap, no zombie when it ends.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    std::ofstream(tmp / "go") << "";
    EXPECT_TRUE(waitForFile(tmp / "done.txt"));
}

TEST(SplitWindowsCommandLine, SplitsLikeWindows) {
    using V = std::vector<std::string>;
    struct Case {
        const char* line;
        V args;
    };
    const std::vector<Case> cases = {
        {"", V{}},
        {"   \t ", V{}},
        {"eins zwei", V{"eins", "zwei"}},
        {"  eins \t  zwei  ", V{"eins", "zwei"}},
        {"\"mit Blank\" danach", V{"mit Blank", "danach"}},
        {"vor\"mit Blank\"nach", V{"vormit Blanknach"}},
        {"\"\" leer", V{"", "leer"}},
        {"a\\\"b", V{"a\"b"}},
        {"a\\\\\"b c\"", V{"a\\b c"}},
        {"C:\\Pfad\\Datei.txt", V{"C:\\Pfad\\Datei.txt"}},
        {"\"C:\\Pfad mit\\\" x", V{"C:\\Pfad mit\" x"}},
        {"\"a \"\"b\"\" c\"", V{"a \"b\" c"}},
        {"$HOME;*|x", V{"$HOME;*|x"}},
        {"\"offen bis zum Ende", V{"offen bis zum Ende"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ymo::proc::splitWindowsCommandLine(c.line), c.args) << c.line;
    }
}

}  // namespace
