// Real YmoClient processes: one instance per program path.

#include <gtest/gtest.h>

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
    EXPECT_EQ(second.wait(), 0);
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
