// The process list on a folder laid out like /proc, and locating the older
// program's database through it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "client/legacyimport/Locate.h"
#include "platform/access/MdbDatabase.h"
#include "platform/zip/Zip.h"
#include "tests/client/legacyimport/ImportHarness.h"
#include "tests/support/TempDir.h"

using namespace ymo;
using namespace ymo::client::importdorv;
namespace fs = std::filesystem;

namespace {

// The parent folders are created first, so callers can name deep paths. The stream is a temporary
// that closes at the end of its statement, so the file is complete on return.
void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// One process directory: its command line and its account.
void fakeProcess(const fs::path& root, int pid, const std::string& argv0, unsigned uid,
                 const std::string& environ = {}) {
    auto dir = root / std::to_string(pid);
    // Arguments end in a NUL byte, as in /proc. The bytes are built with std::string(1, '\0')
    // because a "\0" literal would convert to an empty string.
    write(dir / "cmdline", argv0 + std::string(1, '\0') + "--flag" + std::string(1, '\0'));
    // Of the four Uid numbers only the first, the real user, carries the given account; the rest
    // are 0.
    write(dir / "status", "Name:\tx\nUid:\t" + std::to_string(uid) + "\t0\t0\t0\n");
    // Without an environment the file is left out altogether, not written empty.
    if (!environ.empty())
        write(dir / "environ", environ);
}

TEST(ProcessList, ReadsNamesFoldersAndAccounts) {
    ymo::test::TempDir tmp;
    auto root = tmp / "proc";
    unsigned me = ::getuid();
    // Another account's process with the lower number: finding 11 below shows that the account
    // decides, not the order.
    fakeProcess(root, 10, "/opt/dorv/DORV_Win.exe", me + 1);
    fakeProcess(root, 11, "/home/u/dorv/dorv_win.exe", me);
    // A program run by Wine: its folder through the prefix's drive links.
    fakeProcess(root, 12, "C:\\Programme\\DORVWIN\\DORV_WinG.exe", me,
                std::string("HOME=/home/u") + '\0' + "WINEPREFIX=/home/u/.wine-dorv" + '\0');
    fs::create_directories(root / "13");  // a process that cannot be read
    // "self" is no process number, so its command line must not add an entry.
    write(root / "self" / "cmdline", "x");
    TProcesses list(root);
    list.ReadSystem();
    list.ReadSystem();  // twice: no duplicates
    // 10, 11 and 12 remain; 13 and "self" are left out.
    ASSERT_EQ(list.Count(), 3);
    // The user's own process comes first, names compared without regard to case.
    ASSERT_NE(list.Find("DORV_Win.exe"), nullptr);
    EXPECT_EQ(list.Find("DORV_Win.exe")->ID(), 11u);
    EXPECT_EQ(list.Find("DORV_Win.exe")->Fullname(), "/home/u/dorv/dorv_win.exe");
    // C:\Programme\DORVWIN\DORV_WinG.exe becomes the prefix plus dosdevices/c: plus the folders:
    // drive letter in lower case, slashes turned, file name dropped.
    EXPECT_EQ(list.Find(12u)->Path(), "/home/u/.wine-dorv/dosdevices/c:/Programme/DORVWIN");
    EXPECT_EQ(list.Find(13u), nullptr);
    EXPECT_EQ(list.Find("nicht-da.exe"), nullptr);
    // Adding a number already listed gives back its existing position.
    EXPECT_EQ(list.Add(11), list.IndexOf(11));

    // The real process list holds this test program.
    TProcesses real;
    real.ReadSystem();
    auto* self = real.Find(static_cast<std::uint32_t>(::getpid()));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->Name(), "test_client_legacyimport");
}

// One setting for locateDatabase: process folder, program folder and scripted answers of the user.
// tmp must stay declared before root and prog, whose initializers use it.
struct Scene {
    ymo::test::TempDir tmp;
    fs::path root = tmp / "proc";
    fs::path prog = tmp / "DORV";
    std::vector<std::string> notices;
    int asked = 0;
    std::optional<std::string> answer;
    bool programStartsOnPrompt = false;

    Scene() {
        fs::create_directories(root);
        fs::create_directories(prog / "Daten");
        fs::copy_file(ymo::client::importdorv::test::fixture("Daten/dorvv.mdb"),
                      prog / "Daten" / "dorvv.mdb");
        fs::copy_file(ymo::client::importdorv::test::fixture("Daten/dorvvd.mdb"),
                      prog / "Daten" / "dorvvd.mdb");
    }
    void run() { fakeProcess(root, 4711, (prog / "DORV_Win.exe").string(), ::getuid()); }
    // Ages dorvv.mdb only; the expected result is its neighbour dorvvd.mdb, whose time stays
    // untouched.
    void touch(std::chrono::hours ago) {
        fs::last_write_time(prog / "Daten" / "dorvv.mdb", fs::file_time_type::clock::now() - ago);
    }
    std::optional<std::string> locate() {
        LocateServices s;
        // Each call reads the folder anew, so a process added between two calls is seen by the
        // later one.
        s.snapshot = [this] {
            TProcesses l(root);
            l.ReadSystem();
            return l;
        };
        // The program starts inside the callback, so it is already listed when the prompt returns.
        s.notice = [this](const std::string& m) {
            notices.push_back(m);
            if (m == kStartPrompt && programStartsOnPrompt)
                run();
        };
        // An unset answer stands for a cancelled dialog.
        s.askFile = [this](const std::string& filter) {
            EXPECT_EQ(filter, kFilter);
            ++asked;
            return answer;
        };
        return locateDatabase(s);
    }
};

TEST(Locate, ThroughTheRunningProgramOrTheFileDialog) {
    {
        Scene s;  // written an hour ago: its data file, no dialog
        s.run();
        s.touch(std::chrono::hours(1));
        EXPECT_EQ(s.locate(), (s.prog / "Daten" / "dorvvd.mdb").string());
        EXPECT_EQ(s.asked, 0);
        EXPECT_TRUE(s.notices.empty());
    }
    {
        Scene s;  // 25 hours: the dialog, although the program runs
        s.run();
        s.touch(std::chrono::hours(25));
        s.answer = (s.prog / "Daten" / "dorvvd.mdb").string();
        EXPECT_EQ(s.locate(), s.answer);
        // The answer equals the path the process would have led to, so only this count proves that
        // the dialog was used.
        EXPECT_EQ(s.asked, 1);
    }
    {
        Scene s;  // started after the request
        s.programStartsOnPrompt = true;
        s.touch(std::chrono::hours(1));
        EXPECT_EQ(s.locate(), (s.prog / "Daten" / "dorvvd.mdb").string());
        EXPECT_EQ(s.notices, (std::vector<std::string>{kStartPrompt}));
    }
    {
        Scene s;  // an hour ago but no data file: the dialog
        s.run();
        s.touch(std::chrono::hours(1));
        fs::remove(s.prog / "Daten" / "dorvvd.mdb");
        EXPECT_EQ(s.locate(), std::nullopt);
        EXPECT_EQ(s.asked, 1);
    }
    {
        Scene s;  // no program, dialog cancelled: nothing, only the request was shown
        EXPECT_EQ(s.locate(), std::nullopt);
        EXPECT_EQ(s.asked, 1);
        EXPECT_EQ(s.notices, (std::vector<std::string>{kStartPrompt}));
    }
    {
        Scene s;  // a chosen file that does not exist
        s.answer = (s.prog / "weg.mdb").string();
        EXPECT_EQ(s.locate(), std::nullopt);
        EXPECT_EQ(s.notices.back(), kNotFound);
    }
}

TEST(Locate, ZippedDataSetIsUnpackedBesideItAndImported) {
    Scene s;
    auto archive = s.tmp / "post" / "tragvd.zip";
    fs::create_directories(archive.parent_path());
    {
        zip::ZipWriter w(archive);
        w.addFile(ymo::client::importdorv::test::fixture("tragvd.mdb"), "tragvd.mdb");
        // Taken from the folder post, this name would lead to boese.mdb directly in tmp, which is
        // checked below.
        w.addBytes("../boese.mdb", "kein Eintrag, der gelesen wird");
        w.close();
    }
    // No process is running here, so the archive comes in through the file dialog.
    s.answer = archive.string();
    auto db = s.locate();
    ASSERT_TRUE(db);
    EXPECT_EQ(*db, (archive.parent_path() / "tragvd.mdb").string());
    EXPECT_FALSE(fs::exists(s.tmp / "boese.mdb"));
    // Exactly the archive and the unpacked database, with no leftover beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(archive.parent_path()), {}), 2);

    ymo::client::importdorv::test::Installation inst;
    ImportDORVwin w(*inst.dm, inst.opener());
    w.AccDbFilename = *db;
    w.run({});
    // A run that leaves rows behind ends with their count instead of this line.
    EXPECT_EQ(w.Lines.back(), "Importvorgang abgeschlossen.");
    EXPECT_TRUE(ymo::client::importdorv::test::hasLine(w.Lines, "starte Import Funktionäre ..."));
}

}  // namespace
