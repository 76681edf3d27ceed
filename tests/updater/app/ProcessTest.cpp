// The real YmoUpdate program in an installation folder, against real servers, and
// the client's update test leading into it.

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "client/core/TdmTestPrgUpdate.h"
#include "platform/zip/Zip.h"
#include "tests/updater/UpdateTestSupport.h"

using namespace ymo;
using namespace ymo::testsupport;
using namespace std::chrono_literals;

namespace {

// Gives the local date as day.month.year, such as 05.03.2024, the form in which YmoClient.ini is
// expected to hold LastUpdateTest. Ten characters and the terminator fit the 16-byte buffer.
std::string todayText() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char buf[16];
    std::strftime(buf, sizeof buf, "%d.%m.%Y", &t);
    return buf;
}

// Each test gets its own temporary folder, server, published release and old installation. Tests
// change one side after SetUp and then run the real program through runUpdaterIn, judging it by
// exit code, stderr and the files it leaves.
class UpdProcessTest : public ::testing::Test {
  protected:
    TempDir dir;
    // Must stay below dir: its initializer uses dir.path(), and members are destroyed in reverse
    // order, so the server is gone before its folder is.
    UpdateServer server{dir.path()};
    fs::path master = dir / "master";
    fs::path install = dir / "install";

    void SetUp() override {
        writeFile(master / "YmoClient", kStandInNewClient);
        fs::permissions(master / "YmoClient", static_cast<fs::perms>(0755),
                        fs::perm_options::replace);
        writeFile(master / "frReports/Rechnung.fr3", "<Vorlage/>");
        // The installation gets a Lizenz.txt with the same bytes, so this file needs no update and
        // must not show up among the downloads.
        writeFile(master / "Lizenz.txt", "gleich");
        configureInstallation(install, server);
        writeFile(install / "YmoClient", kStandInOldClient);
        fs::permissions(install / "YmoClient", static_cast<fs::perms>(0755),
                        fs::perm_options::replace);
        writeFile(install / "Lizenz.txt", "gleich");
        writeFile(install / "YmoClient.ini", "[Skin]\r\nSkin=Black\r\n");
        fs::copy_file(YMO_UPDATER_BINARY, install / "YmoUpdate");
        server.publish(master);
        // Publishing goes through the same FTP server. Clearing its record leaves downloads() with
        // nothing but what the test's own run fetches.
        server.ftp().clearTransfers();
    }

    struct Outcome {
        // Stays -1 when the program could not be spawned or was stopped at the time limit, which
        // matches neither the 0 nor the 1 that tests expect.
        int exitCode = -1;  // 128 + signal when killed
        std::string errors;
        long maxRssKb = 0;  // the updater's peak memory
    };

    Outcome runUpdater() { return runUpdaterIn(install); }

    // Runs the YmoUpdate program of an installation folder unattended, with extra
    // variables in its environment. With measureMemory it is started from a small
    // Python process: a child started straight from this (large) test process would
    // report this process's peak memory as its own.
    Outcome runUpdaterIn(const fs::path& folder, const std::vector<std::string>& extra = {},
                         bool measureMemory = false) {
        // Lies beside the installation, e.g. install-stderr.txt next to install, so that snapshots
        // of the folder taken before and after a run do not differ by it.
        fs::path errFile = folder.parent_path() / (folder.filename().string() + "-stderr.txt");
        std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "YMOUPDATE_AUTOMATIK=1"};
        env.insert(env.end(), extra.begin(), extra.end());
        // The rest of the environment is inherited, but without variables this process may have
        // set itself: the client test below sets two of them with setenv, and a duplicate name
        // would leave it open which value counts.
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (!v.starts_with("QT_QPA_PLATFORM=") && !v.starts_with("YMOUPDATE_"))
                env.push_back(v);
        }
        // Holds pointers into the strings of env, so it is filled only once env is complete; a
        // later push_back there could move the strings. posix_spawn needs the null pointer at the
        // end.
        std::vector<char*> envp;
        for (auto& v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string updater = (folder / "YmoUpdate").string();
        const fs::path rssFile = errFile.string() + ".rss";
        // wait4 reports the peak memory of just the one child it waited for. A child killed by
        // signal 9 gives the exit code -9, which the script turns into 128 + 9 = 137, so the
        // caller sees the same number with or without Python in between.
        std::string python = "/usr/bin/python3", dashC = "-c",
                    script =
                        "import os, sys\n"
                        "pid = os.fork()\n"
                        "if pid == 0:\n"
                        "    os.execv(sys.argv[1], [sys.argv[1]])\n"
                        "_, status, usage = os.wait4(pid, 0)\n"
                        "open(sys.argv[2], 'w').write(str(usage.ru_maxrss))\n"
                        "code = os.waitstatus_to_exitcode(status)\n"
                        "sys.exit(code if code >= 0 else 128 - code)\n",
                    rssPath = rssFile.string();
        std::vector<char*> argv{updater.data(), nullptr};
        if (measureMemory)
            argv = {python.data(),  dashC.data(),   script.data(),
                    updater.data(), rssPath.data(), nullptr};
        const std::string& program = measureMemory ? python : updater;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        Outcome out;
        if (rc != 0)
            return out;
        auto end = std::chrono::steady_clock::now() + 120s;
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child still runs, which lets the loop keep its
        // 120 s limit. After the kill a blocking waitpid collects the child so that no zombie
        // remains.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "YmoUpdate endet nicht";
                return out;
            }
            std::this_thread::sleep_for(20ms);
        }
        // Follows the shell's convention: a run ended by SIGKILL (9) becomes 137.
        out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        out.errors = readFile(errFile);
        // Readable only now: the script writes this file before it exits, and that exit has just
        // been waited for.
        if (measureMemory)
            out.maxRssKb = std::atol(readFile(rssFile).c_str());
        return out;
    }
};

TEST_F(UpdProcessTest, UpdatesTheInstallationAndStartsTheClient) {
    Outcome out = runUpdater();
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    auto got = server.downloads();
    // The order of the transfers is not part of the check. Sorting is bytewise, so the capital Y
    // comes before the small f.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"YmoClient.zip", "frReports/Rechnung.fr3.zip"}));
    EXPECT_EQ(readFile(install / "YmoClient"), kStandInNewClient);
    EXPECT_EQ(readFile(install / "frReports/Rechnung.fr3"), "<Vorlage/>");
    EXPECT_EQ(readFile(install / "Update.inf"), readFile(server.updateFolder() / "Update.inf"));
    const std::string ini = readFile(install / "YmoClient.ini");
    // The updater has to add its date to the client's settings without losing what was there,
    // hence the check of the Skin entry as well.
    EXPECT_NE(ini.find("LastUpdateTest=" + todayText()), std::string::npos) << ini;
    EXPECT_NE(ini.find("Skin=Black"), std::string::npos);
    // The new client was started (it is the one that writes "neu").
    ASSERT_TRUE(waitForFile(install / "client-gestartet", 20s));
    EXPECT_EQ(readFile(install / "client-gestartet"), "neu\n");
}

TEST_F(UpdProcessTest, CorruptedArchiveLeavesEveryFileUnchanged) {
    // Damaged after publishing, so the signed manifest is still valid and the archive of YmoClient
    // intact. One bad archive must hold back the good one too.
    writeFile(server.updateFolder() / "frReports/Rechnung.fr3.zip", "PK kaputt");
    auto before = snapshot(install);
    Outcome out = runUpdater();
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_FALSE(out.errors.empty());
    EXPECT_EQ(snapshot(install), before);
    // A started client runs on its own and may write its file after the updater has ended, so its
    // absence means something only after a pause.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(fs::exists(install / "client-gestartet"));
}

TEST_F(UpdProcessTest, ManifestEntryLeavingTheInstallationIsRefused) {
    // The list is signed again with the release key, so the refusal must come from the path and
    // not from the signature. From install, \..\x would lead to x in the folder above, which is
    // checked below.
    server.publishManifest(readFile(server.updateFolder() / "Update.inf") +
                           "\\..\\x;0123456789ABCDEF0123456789ABCDEF;1\r\n");
    auto before = snapshot(install);
    Outcome out = runUpdater();
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_NE(out.errors.find("..\\x"), std::string::npos) << out.errors;
    EXPECT_EQ(snapshot(install), before);
    EXPECT_FALSE(fs::exists(dir / "x"));
    // The other entries are valid, yet none is fetched: one bad path refuses the whole manifest
    // before the first download.
    EXPECT_TRUE(server.downloads().empty());
}

// Agrees to each question and counts it, so a test can tell whether the user was asked at all.
struct AnswerYes : client::UpdateTestDialogs {
    int questions = 0;
    std::vector<std::string> notices;
    bool askYesNo(const std::string&) override {
        ++questions;
        return true;
    }
    void notice(const std::string& t) override { notices.push_back(t); }
};

// The starter is handed only a program and a folder, so the unattended mode is set in this
// process's environment. The variables outlive the test, which is why runUpdaterIn filters them
// out.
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
    // The test has no process to wait for here. The new client's file serves as the signal: the
    // client is started after the files are in place, so the template can be read next. The 60 s
    // cover the whole update.
    ASSERT_TRUE(waitForFile(install / "client-gestartet", 60s));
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

// The files that make a release: everything but the updater itself, its settings,
// the client's settings and what the started client leaves.
std::map<std::string, std::string> releaseOf(const fs::path& folder) {
    // Left out because runs or the tests themselves change them: the updater writes its date into
    // YmoClient.ini, and pointAtClosedPorts rewrites YmoUpdate.ini. Update.inf stays in, as it is
    // replaced with the release.
    static const std::set<std::string> notRelease{"YmoUpdate",     "YmoUpdate.ini",
                                                  "YmoUpdate.pwd", "YmoClient.ini",
                                                  "YmoClient.key", "client-gestartet"};
    std::map<std::string, std::string> files;
    for (const auto& [name, content] : snapshot(folder)) {
        // Only the bytes are kept; permission bits are dropped. Journal and staging files are not
        // filtered, so leftovers of an unfinished install make the result differ.
        if (!notRelease.count(name))
            files[name] = content.first;
    }
    return files;
}

void copyInstallation(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Keeps the public key, so that the server being out of reach is what stops the update. The file
// is replaced whole; configureInstallation restores the working settings.
void pointAtClosedPorts(const fs::path& install, const std::string& publicKey) {
    const int port = closedPort();
    writeFile(install / "YmoUpdate.ini",
              "[ProgramUpdate]\r\nUpdateHost=127.0.0.1\r\nUpdateHttpPort=" + std::to_string(port) +
                  "\r\nUpdateFtpPort=" + std::to_string(port) +
                  "\r\nFTPUser=upd\r\nUpdatePublicKey=" + publicKey + "\r\n");
}

// Kills the install at step 1, 2, 3 and so on until a run gets through. Each killed folder is
// examined three times: as the kill left it, after a run without a server, and after a run with
// one.
TEST_F(UpdProcessTest, KilledAnywhereInTheInstallTheNextRunFindsTheOldOrTheNewRelease) {
    // A release that replaces files, adds one in new folders and replaces the manifest.
    writeFile(master / "frReports/Kopf.fr3", "<Kopf neu/>");
    writeFile(master / "Neu/Tief/x.txt", "ganz neu");
    writeFile(install / "frReports/Kopf.fr3", "<Kopf alt/>");
    writeFile(install / "Update.inf", "alte Liste\r\n");
    server.publish(master);
    const auto oldRelease = releaseOf(install);
    // Each step starts from a fresh copy of this folder, so no kill builds on the remains of
    // another.
    const fs::path templateFolder = dir / "vorlage";
    copyInstallation(install, templateFolder);

    // Where the old bytes of a file may be while an install is unfinished.
    auto oldBytesKept = [&](const fs::path& folder) {
        // Returns the first file whose old bytes are in neither place, or an empty string if none
        // is lost. For frReports/Kopf.fr3, "<Kopf alt/>" must be in the file itself or in
        // .YmoUpdate-Staging/alt/frReports/Kopf.fr3.
        for (const auto& [name, bytes] : oldRelease) {
            const fs::path backup = folder / ".YmoUpdate-Staging/alt" / name;
            const bool inPlace = fs::exists(folder / name) && readFile(folder / name) == bytes;
            const bool saved = fs::exists(backup) && readFile(backup) == bytes;
            if (!inPlace && !saved)
                return name;
        }
        return std::string();
    };

    // The release a run that nobody stops installs.
    copyInstallation(templateFolder, dir / "lauf0");
    ASSERT_EQ(runUpdaterIn(dir / "lauf0").exitCode, 0);
    const auto newRelease = releaseOf(dir / "lauf0");
    // Were both equal, the checks below could not tell an undone install from a finished one.
    ASSERT_NE(newRelease, oldRelease);
    auto withoutWork = [](std::map<std::string, std::string> files) {
        // Journal and staging files are expected right after a kill and would spoil the
        // comparison. The leading dot keeps YmoUpdate.ini and the like out of this rule.
        std::erase_if(files, [](const auto& f) { return f.first.starts_with(".YmoUpdate"); });
        return files;
    };

    int killed = 0, oldAfter = 0, newAfter = 0;
    bool completed = false;
    // The bound ends the test even if no run ever gets through; completed then stays false and
    // fails the assertion after the loop.
    for (int step = 1; step < 60; ++step) {
        const fs::path run = dir / ("lauf" + std::to_string(step));
        copyInstallation(templateFolder, run);
        Outcome out = runUpdaterIn(run, {"YMOUPDATE_TESTABBRUCH=" + std::to_string(step)});
        if (out.exitCode == 0) {
            // The step lies beyond the last change of the install: a complete run.
            EXPECT_EQ(releaseOf(run), newRelease);
            completed = true;
            break;
        }
        ASSERT_EQ(out.exitCode, 128 + SIGKILL) << "Schritt " << step << ": " << out.errors;
        ++killed;
        // Until the install is marked complete, every old file is in place or backed up;
        // once it is, the new release is whole.
        const fs::path journal = run / ".YmoUpdate-Journal";
        const std::string state = fs::exists(journal) ? readFile(journal) : "";
        if (state.find("Status: fertig") != std::string::npos) {
            EXPECT_EQ(withoutWork(releaseOf(run)), newRelease) << "Schritt " << step;
        } else if (!state.empty()) {
            EXPECT_EQ(oldBytesKept(run), "") << "Schritt " << step << ": alte Datei verloren";
        } else {
            // No journal: nothing moved yet, or all done.
            const auto now = withoutWork(releaseOf(run));
            EXPECT_TRUE(now == oldRelease || now == newRelease) << "Schritt " << step;
        }

        // With the server out of reach the next run only finishes or undoes the install.
        pointAtClosedPorts(run, server.publicKey());
        Outcome offline = runUpdaterIn(run);
        // Failure is expected even when the recovery worked, because the update that follows
        // cannot reach the server. The files show how the recovery went.
        EXPECT_EQ(offline.exitCode, 1) << "Schritt " << step;
        // Taken without withoutWork on purpose: after the recovery a leftover work file counts as
        // an error.
        const auto after = releaseOf(run);
        if (after == oldRelease) {
            ++oldAfter;
        } else {
            // Anything but the old release is counted as new and then compared, so a mixture of
            // both fails here.
            ++newAfter;
            EXPECT_EQ(after, newRelease) << "Schritt " << step << ": weder alt noch neu";
        }
        EXPECT_FALSE(fs::exists(run / ".YmoUpdate-Journal")) << "Schritt " << step;
        EXPECT_FALSE(fs::exists(run / ".YmoUpdate-Staging")) << "Schritt " << step;
        // releaseOf sees files only, so an empty folder left behind needs its own check.
        if (after == oldRelease) {
            // Undone completely: not even the folders the install made are left.
            EXPECT_FALSE(fs::exists(run / "Neu")) << "Schritt " << step;
        }

        // Reachable again, the run brings the new release.
        configureInstallation(run, server);
        Outcome online = runUpdaterIn(run);
        EXPECT_EQ(online.exitCode, 0) << "Schritt " << step << ": " << online.errors;
        // The EXPECT checks above let the test go on; this stops it at the first bad step instead
        // of repeating the failure for the rest.
        ASSERT_FALSE(HasFailure()) << "Schritt " << step;
    }
    ASSERT_TRUE(completed) << "das Update endet nie";
    // Killed before, during and after the moves, both outcomes occurred.
    EXPECT_GE(killed, 8);
    EXPECT_GT(oldAfter, 0);
    EXPECT_GT(newAfter, 0);
    EXPECT_EQ(newRelease.at("frReports/Kopf.fr3"), "<Kopf neu/>");
    // The steps run without gaps, so killed is also the number of the last killed step: if step 12
    // gets through, lauf1 to lauf11 are checked. This is where the content after the online run is
    // compared.
    for (int step = 1; step <= killed; ++step) {
        EXPECT_EQ(releaseOf(dir / ("lauf" + std::to_string(step))), newRelease)
            << "Schritt " << step;
    }
}

// A zip of one entry of `size` zero bytes (small once deflated); with lieAbout, the
// sizes written in its headers claim that number instead.
void writeZeroArchive(const fs::path& archive, const std::string& name, std::uint64_t size,
                      std::optional<std::uint32_t> lieAbout = std::nullopt) {
    const fs::path source = archive.parent_path() / (name + ".nullen");
    fs::create_directories(archive.parent_path());
    writeFile(source, "");
    fs::resize_file(source, size);  // sparse: reads as zeros
    {
        zip::ZipWriter w(archive);
        w.addFile(source, name);
        w.close();
    }
    fs::remove(source);
    if (!lieAbout)
        return;
    std::string bytes = readFile(archive);
    // Writes four bytes, lowest first, as zip headers store numbers: 1048576 (0x00100000) becomes
    // 00 00 10 00.
    auto put = [&](size_t at) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<char>((*lieAbout >> (8 * i)) & 0xFF);
    };
    // The only entry's local header starts the archive, so its offset counts from 0. Both headers
    // get the same false size and agree with each other; checksum and compressed size remain true.
    put(22);                                          // local header: uncompressed size
    put(bytes.rfind(std::string("PK\1\2", 4)) + 24);  // central directory: the same
    writeFile(archive, bytes);
}

TEST_F(UpdProcessTest, EntryLargerThanAnnouncedIsRefusedWithinAFewMegabytes) {
    // The memory of a normal run is the measure.
    Outcome normal = runUpdaterIn(install, {}, true);
    ASSERT_EQ(normal.exitCode, 0) << normal.errors;

    // The manifest announces 1 MB (1048576 bytes), while the entry unpacks to 256 MB (268435456
    // bytes).
    const std::uint64_t announced = 1u << 20;
    const std::uint64_t real = 256u << 20;
    struct Case {
        const char* name;
        std::optional<std::uint32_t> headerSays;
    } cases[] = {{"ehrliche Kopfdaten", std::nullopt},
                 {"gelogene Kopfdaten", static_cast<std::uint32_t>(announced)}};
    for (const auto& c : cases) {
        const fs::path run = dir / c.name;
        writeFile(run / "YmoClient", kStandInOldClient);
        configureInstallation(run, server);
        fs::copy_file(YMO_UPDATER_BINARY, run / "YmoUpdate");
        writeZeroArchive(server.updateFolder() / "gross.bin.zip", "gross.bin", real, c.headerSays);
        // The hash has the right form only. The run has to stop at the size, as the message
        // checked below shows, and not at a hash mismatch after unpacking everything.
        server.publishManifest("\\gross.bin;" + std::string(32, 'A') + ";" +
                               std::to_string(announced) + "\r\n");
        const auto before = snapshot(run);
        Outcome out = runUpdaterIn(run, {}, true);
        EXPECT_EQ(out.exitCode, 1) << c.name;
        EXPECT_NE(out.errors.find("größer als angekündigt"), std::string::npos)
            << c.name << ": " << out.errors;
        // Allows 8 MB above the normal run. Holding the unpacked entry in memory would take about
        // 256 MB and fail clearly.
        EXPECT_LT(out.maxRssKb, normal.maxRssKb + 8 * 1024)
            << c.name << ": " << out.maxRssKb << " KB gegenüber " << normal.maxRssKb << " KB";
        auto after = snapshot(run);
        // Also proves that no partly unpacked file stays in the folder.
        EXPECT_EQ(after, before) << c.name;
    }
}

}  // namespace
