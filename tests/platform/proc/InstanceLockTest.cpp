#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/proc/InstanceLock.h"
#include "platform/proc/Process.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using ymo::proc::LockResult;

namespace {

constexpr int kTaken = 0;
constexpr int kRefused = 3;

// Copies of the helper in their own folders, as two installations of the client.
class InstanceLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* sub : {"a", "b"}) {
            fs::create_directories(tmp.path() / sub);
            fs::copy_file(YMO_LOCK_HELPER, tmp.path() / sub / "lockhelper");
        }
    }
    void TearDown() override {
        for (int pid : started) {
            ::kill(pid, SIGKILL);
        }
        // Lock files are never removed by their holders (that would race with the
        // next start); the test's own are removed so runs leave nothing behind.
        // All names of this test begin with its temporary folder.
        const std::string prefix = ymo::proc::lockNameFromText(tmp.path().string());
        const fs::path folder = "/tmp/ymo-locks-" + std::to_string(::getuid());
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
            if (e.path().filename().string().rfind(prefix, 0) == 0) {
                fs::remove(e.path(), ec);
            }
        }
    }

    std::string inProcessName() const { return (tmp.path() / "dieser/Prozess").string(); }

    std::string helper(const char* sub) const { return (tmp.path() / sub / "lockhelper").string(); }

    int probe(const std::string& exe, const std::string& name = "@self") {
        return ymo::proc::runAndWait({exe, {"probe", name}, {}});
    }

    // Starts a holder and returns what it reported once it holds the lock.
    std::string hold(const std::string& exe, const char* mode = "hold",
                     const std::string& name = "@self") {
        const std::string ready =
            (tmp.path() / ("ready" + std::to_string(started.size()))).string();
        started.push_back(ymo::proc::startDetached({exe, {mode, name, ready}, {}}));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(ready)) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "holder did not report";
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(ready);
        std::string line;
        std::getline(in, line);
        return line;
    }

    // The lock goes free when its holder is gone; the kernel needs a moment to end it.
    bool becomesFree(const std::string& exe, const std::string& name = "@self") {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (probe(exe, name) == kTaken) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    ymo::test::TempDir tmp;
    std::vector<int> started;
};

TEST(LockName, SlashesAndBackslashesBecomeUnderscores) {
    EXPECT_EQ(ymo::proc::lockNameFromText("/opt/ymo/YmoClient"), "_opt_ymo_YmoClient");
    EXPECT_EQ(ymo::proc::lockNameFromText("C:\\Programme\\Ymo\\YmoClient.exe"),
              "C:_Programme_Ymo_YmoClient.exe");
    EXPECT_EQ(ymo::proc::lockNameFromText("ohne"), "ohne");
}

TEST_F(InstanceLockTest, SecondStartOfTheSameProgramIsRefusedACopyElsewhereRuns) {
    ASSERT_EQ(hold(helper("a")), "LOCKED");
    EXPECT_EQ(probe(helper("a")), kRefused);
    EXPECT_EQ(probe(helper("b")), kTaken);
}

TEST_F(InstanceLockTest, KilledHolderReleasesTheLock) {
    ASSERT_EQ(hold(helper("a")), "LOCKED");
    ASSERT_EQ(probe(helper("a")), kRefused);
    ASSERT_EQ(::kill(started.back(), SIGKILL), 0);
    EXPECT_TRUE(becomesFree(helper("a")));
}

TEST_F(InstanceLockTest, ProgramStartedByTheHolderDoesNotKeepTheLock) {
    const std::string sleeper = hold(helper("a"), "holdspawn");
    ASSERT_FALSE(sleeper.empty());
    started.push_back(std::stoi(sleeper));
    const int holder = started[0];
    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    EXPECT_TRUE(becomesFree(helper("a")));
    EXPECT_EQ(::kill(std::stoi(sleeper), 0), 0) << "the started program should still run";
}

TEST_F(InstanceLockTest, LockTakenInThisProcessRefusesOthersAndASecondCall) {
    const std::string name = inProcessName();
    ASSERT_EQ(ymo::proc::acquireProcessLock(name), LockResult::Acquired);
    EXPECT_EQ(ymo::proc::acquireProcessLock(name), LockResult::HeldElsewhere);
    EXPECT_EQ(probe(helper("a"), name), kRefused);
    // The same name written with backslashes is the same lock.
    std::string windowsForm = name;
    for (char& c : windowsForm) {
        if (c == '/')
            c = '\\';
    }
    EXPECT_EQ(probe(helper("a"), windowsForm), kRefused);
}

TEST_F(InstanceLockTest, LongNamesThatDifferOnlyAtTheEndAreDifferentLocks) {
    const std::string base = (tmp.path() / std::string(300, 'x')).string();
    ASSERT_EQ(hold(helper("a"), "hold", base + "/eins"), "LOCKED");
    EXPECT_EQ(probe(helper("b"), base + "/eins"), kRefused);
    EXPECT_EQ(probe(helper("b"), base + "/zwei"), kTaken);
}

}  // namespace
