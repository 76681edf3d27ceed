// The real YmoPublish and YmoUpdate at the edges of a release: what belongs to an
// installation itself, names the manifest cannot carry, an install that a kill
// interrupted, and an update server that only trickles.

#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "client/core/TdmTestPrgUpdate.h"
#include "platform/net/Md5.h"
#include "platform/zip/Zip.h"
#include "tests/support/ChildProcess.h"
#include "tests/updater/UpdateTestSupport.h"
#include "updater/app/TfrMain.h"
#include "updater/core/TdmUpdate.h"

using namespace ymo;
using namespace ymo::testsupport;
using namespace std::chrono_literals;

namespace {

void writeProgram(const fs::path& file, const std::string& text) {
    writeFile(file, text);
    fs::permissions(file, static_cast<fs::perms>(0755), fs::perm_options::replace);
}

class UpdBoundsTest : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path master = dir / "master";
    fs::path install = dir / "install";

    // A real YmoUpdate in `install`, pointed at the server, with an old client.
    void setUpInstallation(UpdateServer& server) {
        configureInstallation(install, server);
        writeProgram(install / "YmoClient", kStandInOldClient);
        writeFile(install / "YmoClient.ini", "[Skin]\r\nSkin=Black\r\n");
        fs::copy_file(YMO_UPDATER_BINARY, install / "YmoUpdate");
    }

    // YmoUpdate of the installation, unattended unless told otherwise.
    int runUpdater(std::string& errors, const std::vector<std::string>& env = {}) {
        std::vector<std::string> all{"QT_QPA_PLATFORM=offscreen", "YMOUPDATE_AUTOMATIK=1"};
        all.insert(all.end(), env.begin(), env.end());
        test::ChildProcess updater(install / "YmoUpdate", {}, install, dir.path(), all);
        const int code = updater.wait(120s);
        errors = updater.stderrText();
        return code;
    }
};

// --- what a release never carries -------------------------------------------------------

TEST_F(UpdBoundsTest, PublishRefusesOwnFilesAndNamesTheManifestCannotCarryAndSendsNothing) {
    UpdateServer server{dir.path()};
    const std::string passwordFile = (dir / "kennwort.txt").string();
    writeFile(passwordFile, server.ftp().password() + "\n");
    fs::permissions(passwordFile, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    auto publish = [&](const fs::path& folder, std::string& errors) {
        test::ChildProcess p(
            YMO_PUBLISH_BINARY,
            {"--quelle", folder.string(), "--ftp-host", "127.0.0.1", "--ftp-port",
             std::to_string(server.ftp().port()), "--benutzer", "upd", "--kennwortdatei",
             passwordFile, "--kennwortschluessel", (dir / "publish.key").string(), "--schluessel",
             server.signingKey().string()},
            dir.path(), dir.path());
        const int code = p.wait(60s);
        errors = p.stderrText();
        return code;
    };

    struct Case {
        const char* name;
        std::vector<std::string> files;  // besides a client that may be published
        std::vector<std::string> named;  // each must be named in the refusal
        const char* reason;
    } cases[] = {
        {"eigene Dateien einer Installation",
         {"Datenbank/YMO_Client1051.FDB", "YmoClient.key", "YmoClient.benutzer", "YmoUpdate.ini",
          "YmoClient.ini", "CommError.log", "Archiv/2024-03/Rechnung.pdf"},
         {"Datenbank/YMO_Client1051.FDB", "YmoClient.key", "YmoClient.benutzer", "YmoUpdate.ini",
          "YmoClient.ini", "CommError.log", "Archiv/2024-03/Rechnung.pdf"},
         "zu jeder Installation selbst gehören"},
        {"Namen, die die Update-Liste nicht trägt",
         {"semi;colon.txt", "张伟.txt", "frReports/a|b.fr3"},
         {"semi;colon.txt (enthält das Trennzeichen \";\"",
          "张伟.txt (enthält Zeichen, die es in Windows-1252 nicht gibt)", "frReports/a|b.fr3"},
         "nicht unverändert tragen"},
    };
    for (const auto& c : cases) {
        const fs::path folder = dir / c.name;
        writeProgram(folder / "YmoClient", kStandInNewClient);
        writeFile(folder / "Umlaute äöü ß.txt", "darf");
        for (const auto& f : c.files)
            writeFile(folder / f, "Inhalt von " + f);
        server.ftp().clearTransfers();
        std::string errors;
        EXPECT_EQ(publish(folder, errors), 1) << c.name;
        EXPECT_NE(errors.find(c.reason), std::string::npos) << c.name << ": " << errors;
        for (const auto& n : c.named)
            EXPECT_NE(errors.find(n), std::string::npos) << c.name << ": " << n << "\n" << errors;
        EXPECT_NE(errors.find("Es wurde nichts übertragen."), std::string::npos) << errors;
        // A file that may be published is not named as refused.
        EXPECT_EQ(errors.find("Umlaute"), std::string::npos) << errors;
        EXPECT_TRUE(server.ftp().transfers().empty()) << c.name;
        EXPECT_FALSE(fs::exists(server.updateFolder() / "Update.inf")) << c.name;
    }

    // Without them the same folder is published.
    const fs::path clean = dir / "sauber";
    writeProgram(clean / "YmoClient", kStandInNewClient);
    writeFile(clean / "Umlaute äöü ß.txt", "darf");
    std::string errors;
    ASSERT_EQ(publish(clean, errors), 0) << errors;
    EXPECT_TRUE(fs::exists(server.updateFolder() / "Umlaute äöü ß.txt.zip"));
    EXPECT_TRUE(fs::exists(server.updateFolder() / "Update.inf"));
}

// A signed manifest that lists an installation's own files, each with an archive on
// the server that would replace it: the update installs the rest and leaves them
// byte for byte as they were, and never fetches them.
TEST_F(UpdBoundsTest, UpdateLeavesTheInstallationsOwnFilesByteIdenticalWhateverTheManifestSays) {
    UpdateServer server{dir.path()};
    setUpInstallation(server);
    writeFile(install / "Datenbank/YMO_Client1051.FDB", "die Mitglieder dieses Vereins");
    writeFile(install / "YmoClient.benutzer", "anna:geheim\n");
    fs::permissions(install / "YmoClient.benutzer", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    writeFile(install / "CommError.log", "01.03.2024 10:00:00 [FEHLER] x\r\n");
    const std::vector<std::string> own{"Datenbank/YMO_Client1051.FDB", "YmoClient.key",
                                       "YmoClient.benutzer", "YmoUpdate.ini", "CommError.log"};
    auto before = snapshot(install);

    std::string manifest;
    auto offer = [&](const std::string& name, const std::string& bytes) {
        const fs::path file = server.updateFolder() / name;
        fs::create_directories(file.parent_path());
        zip::ZipWriter w(file.string() + ".zip");
        w.addBytes(file.filename().string(), bytes);
        w.close();
        std::string path = "\\" + name;
        std::replace(path.begin(), path.end(), '/', '\\');
        manifest += path + ";" + net::md5Hex(bytes) + ";" + std::to_string(bytes.size()) + "\r\n";
    };
    offer("YmoClient", kStandInNewClient);
    for (const auto& name : own)
        offer(name, "aus dem Release: " + name);
    server.publishManifest(manifest);
    server.ftp().clearTransfers();

    std::string errors;
    ASSERT_EQ(runUpdater(errors), 0) << errors;
    EXPECT_EQ(readFile(install / "YmoClient"), kStandInNewClient);
    EXPECT_EQ(server.downloads(), std::vector<std::string>{"YmoClient.zip"});
    const auto after = snapshot(install);
    for (const auto& name : own) {
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_EQ(after.at(name), before.at(name)) << name;
    }
    ASSERT_TRUE(waitForFile(install / "client-gestartet", 20s));
}

// --- an install that a kill interrupted -------------------------------------------------

// Starts YmoUpdate as the client does, but keeps its process id, so the test can see
// that it ends by itself.
struct KeepingStarter : client::UpdaterStarter {
    std::unique_ptr<test::ChildProcess> process;
    fs::path outDir;
    void start(const fs::path& program, const fs::path& workingFolder) override {
        process = std::make_unique<test::ChildProcess>(
            program, std::vector<std::string>{}, workingFolder, outDir,
            std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"});
    }
};

struct RecordingDialogs : client::UpdateTestDialogs {
    std::vector<std::string> notices;
    bool askYesNo(const std::string&) override { return false; }
    void notice(const std::string& t) override { notices.push_back(t); }
};

// The steps of an install at which a kill leaves a journal "installieren" (undone at
// the next start) and "fertig" (finished at the next start), found by killing copies.
std::map<std::string, int> killSteps(const fs::path& dir, const fs::path& templ,
                                     const std::function<int(const fs::path&, int)>& runKilled) {
    std::map<std::string, int> steps;
    for (int step = 1; step < 40 && steps.size() < 2; ++step) {
        const fs::path probe = dir / ("probe" + std::to_string(step));
        fs::copy(templ, probe, fs::copy_options::recursive);
        if (runKilled(probe, step) != 128 + SIGKILL)
            break;
        const fs::path journal = probe / ".YmoUpdate-Journal";
        if (!fs::exists(journal))
            continue;
        const std::string state = readFile(journal);
        for (const char* status : {"installieren", "fertig"}) {
            if (state.find(std::string("Status: ") + status) != std::string::npos)
                steps.emplace(status, step);
        }
    }
    return steps;
}

TEST_F(UpdBoundsTest, KilledInTheInstallTheUpdaterTheClientStartsCompletesItAndStartsTheClient) {
    ::unsetenv("YMOUPDATE_AUTOMATIK");
    UpdateServer server{dir.path()};
    writeProgram(master / "YmoClient", kStandInNewClient);
    writeFile(master / "frReports/Rechnung.fr3", "<neu/>");
    writeFile(master / "Neu/x.txt", "neu");
    server.publish(master);
    setUpInstallation(server);
    writeFile(install / "frReports/Rechnung.fr3", "<alt/>");
    const fs::path templ = dir / "vorlage";
    fs::copy(install, templ, fs::copy_options::recursive);

    auto runKilled = [&](const fs::path& folder, int step) {
        test::ChildProcess p(folder / "YmoUpdate", {}, folder, dir.path(),
                             {"QT_QPA_PLATFORM=offscreen", "YMOUPDATE_AUTOMATIK=1",
                              "YMOUPDATE_TESTABBRUCH=" + std::to_string(step)});
        return p.wait(120s);
    };
    const auto steps = killSteps(dir.path(), templ, runKilled);
    ASSERT_EQ(steps.size(), 2u) << "kein Abbruch mitten in der Installation gefunden";

    for (const auto& [status, step] : steps) {
        const fs::path run = dir / ("lauf-" + status);
        fs::copy(templ, run, fs::copy_options::recursive);
        ASSERT_EQ(runKilled(run, step), 128 + SIGKILL) << status;
        ASSERT_TRUE(fs::exists(run / ".YmoUpdate-Journal")) << status;

        // The client's start finds the interrupted install and hands it to YmoUpdate.
        RecordingDialogs dialogs;
        KeepingStarter starter;
        starter.outDir = dir.path();
        ASSERT_TRUE(client::FinishUnfinishedInstall(run, dialogs, starter)) << status;
        ASSERT_EQ(dialogs.notices.size(), 1u) << status;
        EXPECT_NE(dialogs.notices[0].find("danach startet YMO-Client wieder"), std::string::npos);
        ASSERT_TRUE(starter.process) << status;

        // Nobody clicks: YmoUpdate completes the release, starts the client and ends.
        EXPECT_EQ(starter.process->wait(120s), 0)
            << status << ": " << starter.process->stderrText();
        ASSERT_TRUE(waitForFile(run / "client-gestartet", 20s)) << status;
        EXPECT_EQ(readFile(run / "client-gestartet"), "neu\n") << status;
        EXPECT_EQ(readFile(run / "YmoClient"), kStandInNewClient) << status;
        EXPECT_EQ(readFile(run / "frReports/Rechnung.fr3"), "<neu/>") << status;
        EXPECT_EQ(readFile(run / "Neu/x.txt"), "neu") << status;
        EXPECT_EQ(readFile(run / "Update.inf"), readFile(server.updateFolder() / "Update.inf"));
        EXPECT_FALSE(fs::exists(run / ".YmoUpdate-Journal")) << status;
        EXPECT_FALSE(fs::exists(run / ".YmoUpdate-Staging")) << status;
        EXPECT_NE(readFile(run / "YmoClient.ini").find("Skin=Black"), std::string::npos);
    }
}

// The same completion in the window: what was done stands in its status line, the
// client is started, and the window closes by itself.
struct CountingStarter : updater::ProgramStarter {
    int calls = 0;
    void start(const fs::path&, const fs::path&) override { ++calls; }
};
struct NoBoxes : updater::UpdateNotices {
    std::vector<std::string> texts;
    void information(const std::string& t) override { texts.push_back(t); }
};

TEST_F(UpdBoundsTest, WindowShowsWhatTheCompletionOfAnInterruptedInstallDid) {
    static int argc = 1;
    static char name[] = "updater_app_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    UpdateServer server{dir.path()};
    writeProgram(master / "YmoClient", kStandInNewClient);
    writeFile(master / "frReports/Rechnung.fr3", "<neu/>");
    server.publish(master);
    setUpInstallation(server);
    writeFile(install / "frReports/Rechnung.fr3", "<alt/>");
    // Killed right after the journal was written: the install is undone, then redone.
    std::string errors;
    ASSERT_EQ(runUpdater(errors, {"YMOUPDATE_TESTABBRUCH=3"}), 128 + SIGKILL) << errors;
    ASSERT_TRUE(fs::exists(install / ".YmoUpdate-Journal"));

    updater::TdmTools tools;
    NoBoxes notices;
    CountingStarter starter;
    updater::TdmUpdate dm(tools, install, notices, starter);
    updater::TfrMain window(dm);
    window.show();
    EXPECT_TRUE(window.CompleteInterruptedInstall(50));
    EXPECT_EQ(window.statusText().toStdString(),
              "Das unterbrochene Update wurde zurückgenommen. Das Update ist beendet. "
              "YMO-Client wird gestartet.");
    EXPECT_NE(window.bodyText().toStdString().find(window.statusText().toStdString()),
              std::string::npos);
    EXPECT_TRUE(notices.texts.empty());  // no box to click away
    EXPECT_EQ(starter.calls, 1);
    EXPECT_EQ(readFile(install / "YmoClient"), kStandInNewClient);
    for (int i = 0; i < 100 && window.isVisible(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(window.isVisible());

    // A start without an interrupted install leaves the window to the user.
    updater::TfrMain second(dm);
    EXPECT_FALSE(second.CompleteInterruptedInstall(50));
    EXPECT_EQ(starter.calls, 1);
}

// --- a server that trickles -----------------------------------------------------------

TEST_F(UpdBoundsTest, DownloadThatTricklesEndsAtItsDeadlineWithAGermanMessage) {
    UpdateServer server{dir.path(), 2048};
    // Random bytes do not shrink in the archive: 128 KB are allowed 20 s plus 8 s at
    // the slowest rate taken for a working line, and need a minute at 2 KB/s.
    std::string bytes(128 * 1024, '\0');
    std::mt19937 random(51);
    for (auto& b : bytes)
        b = static_cast<char>(random());
    writeFile(master / "gross.bin", bytes);
    server.publish(master);
    setUpInstallation(server);
    const auto before = snapshot(install);

    std::string errors;
    EXPECT_EQ(runUpdater(errors), 1);
    EXPECT_NE(errors.find("gross.bin.zip kam zu langsam vom FTP-Server"), std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("too slow"), std::string::npos) << errors;
    EXPECT_EQ(snapshot(install), before);
    EXPECT_FALSE(fs::exists(install / ".YmoUpdate-Staging"));
}

}  // namespace
