// The selective import killed in a process of its own at many moments: at every
// read of the older database (inside a step's transaction, before and between its
// writes) and at log lines written in the middle of a step. Each kill leaves the
// database exactly as it stood between two steps; a rerun completes and ends with
// as many rows as one uninterrupted run. Two imports at once into one database:
// the second is refused with its message and writes nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "client/legacyimport/ImportSperre.h"
#include "tests/client/legacyimport/Abbild.h"
#include "tests/client/legacyimport/ImportHarness.h"
#include "tests/support/ChildProcess.h"

namespace ymo::client::importdorv::test {
namespace {

namespace fs = std::filesystem;
using ymo::test::ChildProcess;

constexpr int kGetoetet = 128 + 9;

class ImportKillTest : public ::testing::Test {
  protected:
    void SetUp() override {
        inst = std::make_unique<Installation>(ltVerein);
        seedMembers(*inst);
        // Detached, so that every copy of the file is whole.
        inst->dm.reset();
        inst->side_.reset();
    }

    // A program folder of its own with a copy of the seeded database.
    fs::path kopie(const std::string& name) {
        const fs::path ordner = inst->dir / name;
        fs::create_directories(ordner);
        fs::copy_file(inst->db.path(), ordner / "DB.FDB");
        ymo::text::writeFileBytes(ordner / "YmoClient.ini",
                                  "[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=" +
                                      (ordner / "DB.FDB").string() + "\r\nUser_Name=SYSDBA\r\n");
        return ordner;
    }
    static std::vector<std::string> args(const fs::path& ordner, const std::string& punkt) {
        std::vector<std::string> a{ordner.string(), fixture("Daten/dorvvd.mdb")};
        if (!punkt.empty())
            a.push_back(punkt);
        return a;
    }
    static fs::path kind() { return fs::path(std::getenv("YMO_BUILD_DIR")) / "tests/import_kind"; }
    // Runs the child to its end; its exit code and output.
    static std::pair<int, std::string> lauf(const fs::path& ordner, const std::string& punkt = "") {
        ChildProcess p(kind(), args(ordner, punkt), ordner, ordner);
        const int code = p.wait(std::chrono::seconds(300));
        return {code, p.stdoutText() + p.stderrText()};
    }
    static std::string abbildVon(const fs::path& ordner) {
        db::Connection c(db::ConnectionParams::embedded((ordner / "DB.FDB").string()));
        return abbild(c);
    }
    static std::map<std::string, int> zeilenJeTabelle(const std::string& a) {
        std::map<std::string, int> n;
        std::istringstream in(a);
        std::string line;
        while (std::getline(in, line))
            ++n[line.substr(0, line.find('|'))];
        return n;
    }

    std::unique_ptr<Installation> inst;
};

TEST_F(ImportKillTest, AKillLeavesTheStateBetweenTwoStepsAndARerunCompletes) {
    // One whole run, with the state after each step.
    const fs::path ref = kopie("referenz");
    const fs::path abbilder = inst->dir / "abbilder";
    fs::create_directories(abbilder);
    std::set<std::string> grenzen{abbildVon(ref)};
    auto [code, ausgabe] = lauf(ref, "abbilder:" + abbilder.string());
    ASSERT_EQ(code, 0) << ausgabe;
    ASSERT_NE(ausgabe.find("FERTIG"), std::string::npos) << ausgabe;
    for (const auto& e : fs::directory_iterator(abbilder))
        grenzen.insert(ymo::text::readFileBytes(e.path()));
    const std::string ende = abbildVon(ref);
    ASSERT_TRUE(grenzen.count(ende));
    ASSERT_GE(grenzen.size(), 8u);  // the steps change the database one by one
    const auto endZahlen = zeilenJeTabelle(ende);
    int lesungen = 0;
    for (size_t p = ausgabe.find("LESEN "); p != std::string::npos;
         p = ausgabe.find("LESEN ", p + 1))
        ++lesungen;
    ASSERT_GE(lesungen, 8);

    std::vector<std::string> punkte;
    for (int n = 1; n <= lesungen; ++n)
        punkte.push_back("lesen:" + std::to_string(n));
    // Lines written between the rows of a step, after rows of it were written.
    for (const char* zeile :
         {"zeile:Mitglied mit PassNr 0 konnte nicht gefunden werden.",
          "zeile:keine Mitgliedschaft für Passnummer: 412", "zeile:kein Match für:"})
        punkte.push_back(zeile);

    int i = 0;
    for (const auto& punkt : punkte) {
        SCOPED_TRACE(punkt);
        const fs::path ordner = kopie("lauf" + std::to_string(++i));
        auto [getoetet, vorher] = lauf(ordner, punkt);
        ASSERT_EQ(getoetet, kGetoetet) << vorher;
        EXPECT_EQ(vorher.find("FERTIG"), std::string::npos);
        EXPECT_TRUE(grenzen.count(abbildVon(ordner))) << "no step boundary after:\n" << vorher;
        auto [fertig, nachher] = lauf(ordner);
        ASSERT_EQ(fertig, 0) << nachher;
        // The file holds rows that are never taken over: the run says so.
        EXPECT_NE(nachher.find("Importvorgang mit Fehlern abgeschlossen."), std::string::npos);
        EXPECT_EQ(zeilenJeTabelle(abbildVon(ordner)), endZahlen);
    }
}

TEST_F(ImportKillTest, ASecondImportIntoTheSameDatabaseIsRefused) {
    const fs::path ordner = kopie("gehalten");
    const std::string vorher = abbildVon(ordner);
    ChildProcess erster(kind(), args(ordner, "halten:1"), ordner, ordner);
    const auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (erster.stdoutText().find("HAELT") == std::string::npos && erster.running() &&
           std::chrono::steady_clock::now() < bis)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(erster.stdoutText().find("HAELT"), std::string::npos) << erster.stderrText();

    // Another process: refused at once with the message, nothing written.
    auto [code, ausgabe] = lauf(ordner);
    EXPECT_EQ(code, 1);
    EXPECT_NE(ausgabe.find(std::string("FEHLER ") + kImportLaeuftBereits), std::string::npos)
        << ausgabe;
    EXPECT_EQ(ausgabe.find("starte Import"), std::string::npos) << ausgabe;

    // This process, the selective and the one-club import alike.
    Tdm1::Services s = inst->services;
    s.exePath = ordner / "YmoClient";
    Tdm1 dm(inst->app, s);
    dm.DataModuleCreate();
    ImportDORVwin w(dm, inst->opener());
    w.AccDbFilename = fixture("Daten/dorvvd.mdb");
    EXPECT_THROW(w.run({}), TImportLaeuftBereits);
    EXPECT_TRUE(w.Lines.empty());
    ImportDORVVerein verein(dm, inst->opener());
    const fs::path log = ordner / "YmoClient.log";
    EXPECT_THROW(verein.run(fixture("Daten/dorvvd.mdb"), log), TImportLaeuftBereits);
    EXPECT_FALSE(fs::exists(log));
    EXPECT_EQ(abbildVon(ordner), vorher);

    // The holder killed: its lock went with it, the next run goes through.
    erster.kill();
    ImportDORVwin danach(dm, inst->opener());
    danach.AccDbFilename = fixture("Daten/dorvvd.mdb");
    danach.SchwarzMitgliedsTyp = 3;
    danach.run({});
    EXPECT_TRUE(hasLine(danach.Lines, "Importvorgang mit Fehlern abgeschlossen."));
}

}  // namespace
}  // namespace ymo::client::importdorv::test
