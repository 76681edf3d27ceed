// Real YmoClient processes: one instance per program path, the end on a signal,
// and no start on an unfinished update.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/proc/InstanceLock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using ymo::test::ChildProcess;

namespace {
const char* kAlready = "Die Anwendung ist bereits gestartet.";

fs::path installCopy(const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(YMO_CLIENT_EXE, folder / "YmoClient");
    fs::permissions(folder / "YmoClient", fs::perms::owner_all, fs::perm_options::add);
    return folder / "YmoClient";
}
}  // namespace

TEST(SingleInstance, SecondStartFromTheSamePathIsRefusedACopyElsewhereRuns) {
    ymo::test::TempDir dir;
    fs::path first = installCopy(dir / "a");
    fs::path copy = installCopy(dir / "b");
    // The first instance waits in its login dialog (no YMO_UNATTENDED) and so keeps
    // running with its lock taken; the later ones print their message and end.
    ChildProcess running(first, {}, dir.path(), dir.path(), {"QT_QPA_PLATFORM=offscreen"});
    const std::string lockText = fs::canonical(first).string();
    for (int i = 0; i < 3000 && !ymo::proc::processLockHeld(lockText) && running.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(running.running()) << running.stderrText();
    ASSERT_TRUE(ymo::proc::processLockHeld(lockText));
    EXPECT_EQ(running.stderrText().find(kAlready), std::string::npos);

    ChildProcess second(first, {}, dir.path(), dir.path(),
                        {"QT_QPA_PLATFORM=offscreen", "YMO_UNATTENDED=1"});
    // Refused before its login: an unattended start that did not run says so in its status.
    EXPECT_EQ(second.wait(), 1);
    EXPECT_NE(second.stderrText().find(kAlready), std::string::npos) << second.stderrText();

    ChildProcess other(copy, {}, dir.path(), dir.path(),
                       {"QT_QPA_PLATFORM=offscreen", "YMO_UNATTENDED=1"});
    EXPECT_EQ(other.wait(), 0);
    EXPECT_EQ(other.stderrText().find(kAlready), std::string::npos) << other.stderrText();
    EXPECT_NE(other.stderrText().find("YmoClient: "), std::string::npos);

    // When the holder ends (even killed), the path is free again.
    running.kill();
    ChildProcess after(first, {}, dir.path(), dir.path(),
                       {"QT_QPA_PLATFORM=offscreen", "YMO_UNATTENDED=1"});
    EXPECT_EQ(after.wait(), 0);
    EXPECT_EQ(after.stderrText().find(kAlready), std::string::npos) << after.stderrText();
}

// A SIGTERM or SIGINT while the client waits in its login dialog ends it at once and
// in order (exit code 0: the program's own end, not the last-resort one).
TEST(EndOnSignal, SignalAtTheLoginEndsTheClientWithinFiveSeconds) {
    ymo::test::TempDir dir;
    fs::path program = installCopy(dir / "a");
    for (int sig : {SIGTERM, SIGINT}) {
        ChildProcess client(program, {}, dir.path(), dir.path(), {"QT_QPA_PLATFORM=offscreen"});
        const std::string lockText = fs::canonical(program).string();
        for (int i = 0; i < 3000 && !ymo::proc::processLockHeld(lockText) && client.running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(client.running()) << client.stderrText();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_EQ(::kill(client.pid(), sig), 0);
        EXPECT_EQ(client.wait(std::chrono::seconds(5)), 0) << sig << client.stderrText();
    }
}

// An install that YmoUpdate did not finish (its journal in the program folder): the
// client does not start on the mix; it says why and starts YmoUpdate to finish it,
// unless a YmoUpdate is at work on the folder right now.
TEST(UnfinishedInstall, ClientHasYmoUpdateFinishItInsteadOfStarting) {
    ymo::test::TempDir dir;
    fs::path program = installCopy(dir / "a");
    const fs::path folder = program.parent_path();
    // A stand-in updater that notes that it was started.
    {
        std::ofstream(folder / "YmoUpdate") << "#!/bin/sh\necho gestartet > \"$(dirname "
                                               "\"$0\")/updater-gestartet\"\n";
        fs::permissions(folder / "YmoUpdate", fs::perms::owner_all, fs::perm_options::add);
        std::ofstream(folder / ".YmoUpdate-Journal")
            << "YmoUpdate-Journal 1\nStatus: installieren\n";
    }
    const std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "YMO_UNATTENDED=1"};

    // A YmoUpdate at work holds the folder: the client waits for it and starts nothing.
    {
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        ChildProcess atWork(program, {}, dir.path(), dir.path(), env);
        EXPECT_EQ(atWork.wait(std::chrono::seconds(60)), 0);
        ::close(fd);
        EXPECT_NE(atWork.stderrText().find("YmoUpdate installiert gerade ein Update"),
                  std::string::npos)
            << atWork.stderrText();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(fs::exists(folder / "updater-gestartet"));
    }

    ChildProcess client(program, {}, dir.path(), dir.path(), env);
    EXPECT_EQ(client.wait(std::chrono::seconds(60)), 0);
    EXPECT_NE(client.stderrText().find("Die Installation eines Updates wurde unterbrochen"),
              std::string::npos)
        << client.stderrText();
    // It ended before its login and before anything else: no lock of a running client.
    EXPECT_EQ(client.stderrText().find("Anmeldung"), std::string::npos) << client.stderrText();
    for (int i = 0; i < 250 && !fs::exists(folder / "updater-gestartet"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(folder / "updater-gestartet"));

    // Once the journal is gone the client starts as usual.
    fs::remove(folder / ".YmoUpdate-Journal");
    ChildProcess after(program, {}, dir.path(), dir.path(), env);
    EXPECT_EQ(after.wait(std::chrono::seconds(60)), 0);
    EXPECT_EQ(after.stderrText().find("unterbrochen"), std::string::npos) << after.stderrText();
}
