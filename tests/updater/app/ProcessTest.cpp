// The real YmoUpdate program in an installation folder, against real servers, and
// the client's update test leading into it.

#include <gtest/gtest.h>

#include <ctime>

#include "client/core/TdmTestPrgUpdate.h"
#include "tests/updater/UpdateTestSupport.h"

using namespace ymo;
using namespace ymo::testsupport;
using namespace std::chrono_literals;

namespace {

// The stand-in client notes that it was started, and by which version.
const std::string kNewClient = "#!/bin/sh\necho neu > \"$(dirname \"$0\")/client-gestartet\"\n";
const std::string kOldClient = "#!/bin/sh\necho alt > \"$(dirname \"$0\")/client-gestartet\"\n";

std::string todayText() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char buf[16];
    std::strftime(buf, sizeof buf, "%d.%m.%Y", &t);
    return buf;
}

bool waitFor(const fs::path& file, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (fs::exists(file) && fs::file_size(file) > 0)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

class UpdProcessTest : public ::testing::Test {
  protected:
    TempDir dir;
    UpdateServer server{dir.path()};
    fs::path master = dir / "master";
    fs::path install = dir / "install";

    void SetUp() override {
        writeFile(master / "YmoClient", kNewClient);
        fs::permissions(master / "YmoClient", static_cast<fs::perms>(0755),
                        fs::perm_options::replace);
        writeFile(master / "frReports/Rechnung.fr3", "<Vorlage/>");
        writeFile(master / "Lizenz.txt", "gleich");
        configureInstallation(install, server);
        writeFile(install / "YmoClient", kOldClient);
        fs::permissions(install / "YmoClient", static_cast<fs::perms>(0755),
                        fs::perm_options::replace);
        writeFile(install / "Lizenz.txt", "gleich");
        writeFile(install / "YmoClient.ini", "[Skin]\r\nSkin=Black\r\n");
        fs::copy_file(YMO_UPDATER_BINARY, install / "YmoUpdate");
        server.publish(master);
        server.ftp().clearTransfers();
    }

    struct Outcome {
        int exitCode = -1;
        std::string errors;
    };

    Outcome runUpdater() {
        fs::path errFile = dir / "updater-stderr.txt";
        std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "YMOUPDATE_AUTOMATIK=1"};
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (!v.starts_with("QT_QPA_PLATFORM=") && !v.starts_with("YMOUPDATE_AUTOMATIK="))
                env.push_back(v);
        }
        std::vector<char*> envp;
        for (auto& v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string program = (install / "YmoUpdate").string();
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        Outcome out;
        if (rc != 0)
            return out;
        auto end = std::chrono::steady_clock::now() + 60s;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "YmoUpdate endet nicht";
                return out;
            }
            std::this_thread::sleep_for(20ms);
        }
        out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        out.errors = readFile(errFile);
        return out;
    }
};

TEST_F(UpdProcessTest, UpdatesTheInstallationAndStartsTheClient) {
    Outcome out = runUpdater();
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    auto got = server.downloads();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"YmoClient.zip", "frReports/Rechnung.fr3.zip"}));
    EXPECT_EQ(readFile(install / "YmoClient"), kNewClient);
    EXPECT_EQ(readFile(install / "frReports/Rechnung.fr3"), "<Vorlage/>");
    EXPECT_EQ(readFile(install / "Update.inf"), readFile(server.updateFolder() / "Update.inf"));
    const std::string ini = readFile(install / "YmoClient.ini");
    EXPECT_NE(ini.find("LastUpdateTest=" + todayText()), std::string::npos) << ini;
    EXPECT_NE(ini.find("Skin=Black"), std::string::npos);
    // The new client was started (it is the one that writes "neu").
    ASSERT_TRUE(waitFor(install / "client-gestartet", 20s));
    EXPECT_EQ(readFile(install / "client-gestartet"), "neu\n");
}

TEST_F(UpdProcessTest, CorruptedArchiveLeavesEveryFileUnchanged) {
    writeFile(server.updateFolder() / "frReports/Rechnung.fr3.zip", "PK kaputt");
    auto before = snapshot(install);
    Outcome out = runUpdater();
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_FALSE(out.errors.empty());
    EXPECT_EQ(snapshot(install), before);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(fs::exists(install / "client-gestartet"));
}

TEST_F(UpdProcessTest, ManifestEntryLeavingTheInstallationIsRefused) {
    server.publishManifest(readFile(server.updateFolder() / "Update.inf") +
                           "\\..\\x;0123456789ABCDEF0123456789ABCDEF;1\r\n");
    auto before = snapshot(install);
    Outcome out = runUpdater();
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_NE(out.errors.find("..\\x"), std::string::npos) << out.errors;
    EXPECT_EQ(snapshot(install), before);
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_TRUE(server.downloads().empty());
}

struct AnswerYes : client::UpdateTestDialogs {
    int questions = 0;
    std::vector<std::string> notices;
    bool askYesNo(const std::string&) override {
        ++questions;
        return true;
    }
    void notice(const std::string& t) override { notices.push_back(t); }
};

TEST_F(UpdProcessTest, ClientTestStartsTheUpdaterWhichCompletesTheUpdate) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("YMOUPDATE_AUTOMATIK", "1", 1);
    AnswerYes dialogs;
    client::ProcUpdaterStarter starter;
    client::TdmTestPrgUpdate::Options options{install, install / "YmoClient.ini"};
    {
        client::TdmTestPrgUpdate dm(options, dialogs, starter);
        EXPECT_TRUE(dm.ExistAndReadyForUpdate());
        EXPECT_EQ(dialogs.questions, 1);
        EXPECT_TRUE(dialogs.notices.empty());
    }
    ASSERT_TRUE(waitFor(install / "client-gestartet", 60s));
    EXPECT_EQ(readFile(install / "client-gestartet"), "neu\n");
    EXPECT_EQ(readFile(install / "frReports/Rechnung.fr3"), "<Vorlage/>");

    // The next start on the same day asks nobody, not even the server.
    const int requests = server.testRequests;
    client::TdmTestPrgUpdate again(options, dialogs, starter);
    EXPECT_FALSE(again.ExistAndReadyForUpdate());
    EXPECT_EQ(server.testRequests, requests);
    // A transfer dialog tests anyway and finds the installation current.
    EXPECT_FALSE(again.ExistUpdate(true));
    EXPECT_EQ(server.testRequests, requests + 1);
    EXPECT_EQ(dialogs.questions, 1);
}

}  // namespace
