// The schema update: every path from an older version to 74 ends with the schema of
// a new database and keeps the rows; a failing step leaves the version before it;
// questions, backup, newer databases and the program's version.

#include <gtest/gtest.h>

#include <filesystem>

#include "client/core/TdmDbUpdate.h"
#include "client/core/UpdateStepCopy.h"
#include "client/documents/BelegModell.h"
#include "platform/db/Statement.h"
#include "platform/zip/Zip.h"
#include "tests/client/core/dbupdate/CatalogueSnapshot.h"
#include "tests/client/core/dbupdate/DbUpdateTestSupport.h"

namespace ymo::client::test {
namespace {

namespace fs = std::filesystem;

// What the update told the user and asked of the application.
struct Recorder {
    std::vector<std::string> questions, messages, plain;
    bool answer = true;
    bool terminated = false;
    int flagSet = 0;
    int backups = 0;

    TdmDbUpdate::Services services(const std::string& fileVersion = "1.110.74.0") {
        TdmDbUpdate::Services s;
        s.fileVersion = fileVersion;
        s.confirm = [this](const std::string& q) {
            questions.push_back(q);
            return answer;
        };
        s.showMessage = [this](const std::string& m) { messages.push_back(m); };
        s.plainMessage = [this](const std::string& m) { plain.push_back(m); };
        s.terminate = [this] { terminated = true; };
        s.setUpdateGereratorS = [this] { ++flagSet; };
        return s;
    }
};

class DbUpdateTest : public SchemaDb {
  protected:
    void SetUp() override {
        SchemaDb::SetUp();
        // Rows the update must keep: a club with a person, a membership and an active
        // pass without cost type, a family, a pool package, a shooting range.
        conn().execute(
            "INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR) "
            "VALUES (1, 1, 'Oberbayern', 1900, 1950)");
        conn().execute(
            "INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR) "
            "VALUES (1, 1, 110, 'Isargau', 1900, 1950)");
        conn().execute(
            "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
            "AUFNAHMEJAHR, AUFNAHMEDORV) VALUES (1, 1, 110001, 'SG Isartal', 1900, 1950, "
            "'1950-01-01')");
        conn().execute(
            "INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM) "
            "VALUES (5, 'Müller', 'Hans-Peter', 1, '1970-02-01')");
        conn().execute(
            "INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP) VALUES (0, 'Mitglied')");
        conn().execute(
            "INSERT INTO MITGLIEDSCHAFTEN (VEREINID, PERSONID, INTERESSEN) VALUES (1, 5, 0)");
        conn().execute(
            "INSERT INTO PASSDATEN (PERSONID, ERSTVEREINID, NAMEN, VORNAME, GEBURTSDATUM, "
            "PASSNUMMER, PASSSTATUS) VALUES (5, 1, 'Müller', 'Hans-Peter', '1970-02-01', "
            "'11000001', 1)");
        conn().execute("INSERT INTO FAMILIEN (FAMILIENGRP, PERSONID) VALUES (0, 5)");
        conn().execute(
            "INSERT INTO POOLPAKETE (POSTFACHPAKETID, ZEITPUNKT, ABSENDERTYP, ABSENDERNR, "
            "ABSENDERNAME) VALUES (7, '2020-01-01 10:00:00', 1, 110, 'Isargau')");
        conn().execute(
            "INSERT INTO SCHIESSSTAETTEN (SCHIESSSTAETTEID, VEREINID, BEZEICHNUNG) "
            "VALUES (3, 1, 'Schützenhaus')");
        conn().close();
        newSchema_ = catalogueSnapshot(conn());
        conn().close();
    }

    int version() {
        auto v = conn().scalar("SELECT DBVERSION FROM EINSTELLUNGEN");
        conn().close();
        return v.isNull() ? -1 : static_cast<int>(v.asInt64());
    }

    std::set<std::string> newSchema_;
};

// Lines of one schema missing from the other, for a readable failure.
void expectSameSchema(const std::set<std::string>& want, const std::set<std::string>& have) {
    for (const auto& l : want)
        if (!have.count(l))
            ADD_FAILURE() << "missing after the update: " << l;
    for (const auto& l : have)
        if (!want.count(l))
            ADD_FAILURE() << "not in a new database: " << l;
}

TEST_F(DbUpdateTest, EveryOlderVersionEndsWithTheSchemaOfANewDatabase) {
    for (int from : {73, 72, 69, 63}) {
        SCOPED_TRACE("from version " + std::to_string(from));
        // Each path starts from a fresh copy.
        TearDown();
        SetUp();
        downgradeTo(conn(), from);
        ASSERT_EQ(version(), from);
        ASSERT_NE(catalogueSnapshot(conn()), newSchema_) << "the down-grade changed nothing";
        conn().close();

        Recorder rec;
        TdmDbUpdate upd(conn(), rec.services());
        ASSERT_TRUE(upd.UpdateDBToActualVersion())
            << ::testing::PrintToString(rec.messages) << ::testing::PrintToString(rec.plain);
        EXPECT_FALSE(rec.terminated);
        ASSERT_EQ(rec.questions.size(), 1u);
        EXPECT_EQ(rec.questions[0],
                  "Die Datenbankstruktur hat sich geändert. \r\nSoll die "
                  "Datenbankversion " +
                      std::to_string(from) + " auf 74 aktualisiert werden?");
        EXPECT_TRUE(rec.messages.empty()) << rec.messages[0];
        EXPECT_EQ(rec.flagSet, 1) << "every path passes the step to 74";
        EXPECT_FALSE(conn().isOpen());
        EXPECT_EQ(version(), 74);
        expectSameSchema(newSchema_, catalogueSnapshot(conn()));

        // The backup was made once, beside the database, before anything changed.
        const fs::path zip = database().folder() / (database().path().stem().string() + ".zip");
        ASSERT_TRUE(fs::exists(zip));
        EXPECT_EQ(zip::listEntries(zip).size(), 1u);
        EXPECT_FALSE(fs::exists(TdmDbUpdate::StepSnapshotPath(database().path())));

        // The rows are still there and the new columns are usable.
        EXPECT_EQ(conn().scalar("SELECT VORNAMEEX2 FROM PERSONEN WHERE PERSONID = 5").asString(),
                  "Hans");
        EXPECT_EQ(conn().scalar("SELECT PASSNUMMER FROM PASSDATEN WHERE PERSONID = 5").asString(),
                  "11000001");
        EXPECT_EQ(
            conn().scalar("SELECT COUNT(*) FROM ARTIKEL WHERE ARTIKELID IN (-4, -5, -6)").asInt64(),
            3);
        EXPECT_EQ(
            conn().scalar("SELECT COUNT(*) FROM POOLPAKETE WHERE ZEITPUNKT IS NOT NULL").asInt64(),
            1);
        EXPECT_EQ(conn().scalar("SELECT SCHIESSSTAETTEID FROM SCHIESSSTAETTEN").asInt64(), 3);
        conn().execute("UPDATE BELEGE SET SEPAPAKETNR = 1");
        EXPECT_EQ(conn().scalar("SELECT NEWPASSNR FROM GETNEWPASSNR(1)").asInt64(), 11000001);
        if (from <= 68) {
            // Active passes without cost type count as settled from version 69 on.
            EXPECT_EQ(
                conn().scalar("SELECT COUNT(*) FROM PASSABRECHNUNG WHERE BELEGID = 0").asInt64(),
                1);
        }
        conn().close();
    }
}

TEST_F(DbUpdateTest, CurrentDatabaseNeedsNoQuestionAndNoBackup) {
    Recorder rec;
    TdmDbUpdate upd(conn(), rec.services("1.0.74.3"));
    EXPECT_TRUE(upd.UpdateDBToActualVersion());
    EXPECT_TRUE(rec.questions.empty());
    EXPECT_TRUE(rec.messages.empty());
    EXPECT_EQ(rec.flagSet, 0);
    EXPECT_FALSE(rec.terminated);
    for (const auto& e : fs::directory_iterator(database().folder()))
        EXPECT_NE(e.path().extension(), ".zip");
}

TEST_F(DbUpdateTest, NewerDatabaseIsRefused) {
    struct Case {
        const char* fileVersion;
        int required;
    };
    for (const Case& c : {Case{"1.0.73.0", 73}, Case{"1.0", 0}}) {
        Recorder rec;
        TdmDbUpdate upd(conn(), rec.services(c.fileVersion));
        // Refused, not failed: the program ends without the failure message.
        EXPECT_TRUE(upd.UpdateDBToActualVersion()) << c.fileVersion;
        EXPECT_TRUE(rec.terminated);
        EXPECT_TRUE(rec.questions.empty());
        ASSERT_EQ(rec.messages.size(), 1u);
        EXPECT_EQ(rec.messages[0],
                  "Die Datenbankstruktur ist neuer als die von der Anwendung verlangte "
                  "Datenbankstruktur.\r\nDie Anwendung wird beendet. Bitte fordern Sie eine "
                  "aktuelle Programmversion an.\r\nIhre Datenbank hat die Version 74\r\nDie "
                  "Anwendung verlangt jedoch eine Datenbankversion " +
                      std::to_string(c.required));
        EXPECT_EQ(version(), 74);
    }
}

TEST_F(DbUpdateTest, RequiredVersionIsTheThirdNumber) {
    EXPECT_EQ(RequiredDbVersion("1.110.74.0"), 74);
    EXPECT_EQ(RequiredDbVersion("1.0.63"), 63);
    EXPECT_EQ(RequiredDbVersion("1.0"), 0);
    EXPECT_EQ(RequiredDbVersion("1.0.x.1"), 0);
    EXPECT_EQ(RequiredDbVersion(""), 0);
}

TEST_F(DbUpdateTest, UnreadableVersionIsReportedWithoutUpdate) {
    conn().execute("UPDATE EINSTELLUNGEN SET DBVERSION = NULL");
    conn().close();
    Recorder rec;
    TdmDbUpdate upd(conn(), rec.services());
    EXPECT_FALSE(upd.UpdateDBToActualVersion());
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0], TdmDbUpdate::kNoVersion);
    EXPECT_TRUE(rec.questions.empty());
}

TEST_F(DbUpdateTest, DeclinedQuestionOrFailedBackupChangesNothing) {
    downgradeTo(conn(), 73);
    {
        Recorder rec;
        rec.answer = false;
        TdmDbUpdate upd(conn(), rec.services());
        EXPECT_FALSE(upd.UpdateDBToActualVersion());
        EXPECT_TRUE(rec.terminated);
        EXPECT_EQ(version(), 73);
    }
    {
        Recorder rec;
        auto s = rec.services();
        s.backupDatabase = [&](const std::string& suffix) {
            EXPECT_EQ(suffix, "");
            ++rec.backups;
            return false;
        };
        TdmDbUpdate upd(conn(), s);
        EXPECT_FALSE(upd.UpdateDBToActualVersion());
        EXPECT_EQ(rec.backups, 1);
        EXPECT_TRUE(rec.terminated);
        EXPECT_EQ(rec.flagSet, 0);
        EXPECT_EQ(version(), 73);
    }
}

TEST_F(DbUpdateTest, FailingStepLeavesTheVersionBeforeItAndSaysWhichStep) {
    downgradeTo(conn(), 72);
    // Something in the way of the step to 74 (it creates this generator).
    conn().execute("CREATE SEQUENCE GEN_SEPAPAKET_NR");
    conn().close();
    Recorder rec;
    TdmDbUpdate upd(conn(), rec.services());
    EXPECT_FALSE(upd.UpdateDBToActualVersion());
    EXPECT_TRUE(rec.terminated);
    ASSERT_EQ(rec.plain.size(), 1u);
    EXPECT_EQ(rec.plain[0], "Updateversuch von 73 auf 74 fehlgeschlagen");
    EXPECT_EQ(rec.flagSet, 0);
    // The step to 73 stays; nothing of the step to 74 is left.
    EXPECT_EQ(version(), 73);
    EXPECT_EQ(conn()
                  .scalar("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
                          "'BELEGE' AND RDB$FIELD_NAME = 'SEPAPAKETNR'")
                  .asInt64(),
              0);
    conn().close();
    EXPECT_FALSE(fs::exists(TdmDbUpdate::StepSnapshotPath(database().path())));

    // Once the obstacle is gone the next start goes on from there.
    conn().execute("DROP SEQUENCE GEN_SEPAPAKET_NR");
    conn().close();
    Recorder again;
    TdmDbUpdate upd2(conn(), again.services());
    EXPECT_TRUE(upd2.UpdateDBToActualVersion());
    EXPECT_EQ(version(), 74);
    EXPECT_EQ(again.flagSet, 1);
}

TEST_F(DbUpdateTest, StepInterruptedByAStoppedProgramIsTakenBackOnTheNextStart) {
    downgradeTo(conn(), 73);
    UpdateStepCopy(database().path()).take(73, 74, "17.12.2026 10:00:00");
    // Half of the step to 74, as a program stopped in the middle leaves it.
    conn().execute("ALTER TABLE BELEGE ADD SEPAPAKETNR AN_INT");
    conn().close();
    Recorder rec;
    TdmDbUpdate upd(conn(), rec.services());
    EXPECT_TRUE(upd.UpdateDBToActualVersion()) << ::testing::PrintToString(rec.plain);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0],
              "Die Aktualisierung der Datenbank von Version 73 auf 74 wurde unterbrochen und "
              "ist rückgängig gemacht worden.\r\nDie Datenbank hat wieder den Stand vom "
              "17.12.2026 10:00:00 (Version 73).");
    EXPECT_EQ(version(), 74);
    expectSameSchema(newSchema_, catalogueSnapshot(conn()));
}

// A version-74 database made by another program, without the history of the billing
// marks (its table, generator and the triggers that fill it, or only the triggers):
// opening it adds what is missing, so that taking a document package back gives the
// membership its earlier mark again.
TEST_F(DbUpdateTest, Version74WithoutTheBillingMarkHistoryGetsItWhenOpened) {
    struct Fall {
        const char* was;
        std::vector<const char*> entfernen;
    };
    const std::vector<Fall> faelle = {
        {"table, generator and triggers",
         {"DROP TRIGGER MITABRECHNUNG_AIU", "DROP TRIGGER KVQABRECHNUNG_AIU",
          "DROP TABLE ABRECHNUNGSVERLAUF", "DROP SEQUENCE GEN_ABRECHNUNGSVERLAUF_ID"}},
        {"the triggers that fill it",
         {"DROP TRIGGER MITABRECHNUNG_AIU", "DROP TRIGGER KVQABRECHNUNG_AIU"}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        TearDown();
        SetUp();
        for (const char* sql : f.entfernen)
            conn().execute(sql);
        conn().close();
        const std::int64_t m =
            conn().scalar("SELECT MITGLIEDSCHAFTID FROM MITGLIEDSCHAFTEN").asInt64();
        conn().close();

        Recorder rec;
        TdmDbUpdate upd(conn(), rec.services());
        ASSERT_TRUE(upd.UpdateDBToActualVersion()) << ::testing::PrintToString(rec.messages);
        EXPECT_FALSE(rec.terminated);
        EXPECT_TRUE(rec.questions.empty());
        EXPECT_TRUE(rec.messages.empty());
        EXPECT_EQ(version(), 74);
        expectSameSchema(newSchema_, catalogueSnapshot(conn()));
        conn().close();

        // Billed 2023 by package 5, then 2024 by package 6; package 6 taken back.
        conn().execute(
            "INSERT INTO MITABRECHNUNG (MITGLIEDSCHAFTID, ABGERECHNETAM, BELEGPAKETNR) VALUES "
            "(:M, '2023-01-15', 5)",
            {{"M", m}});
        conn().execute(
            "UPDATE MITABRECHNUNG SET ABGERECHNETAM = '2024-01-20', BELEGPAKETNR = 6 WHERE "
            "MITGLIEDSCHAFTID = :M",
            {{"M", m}});
        db::inTransaction(conn(), [&] { belege::belegPaketZuruecknehmen(conn(), 6); });
        EXPECT_EQ(conn().scalar("SELECT ABGERECHNETAM FROM MITABRECHNUNG WHERE MITGLIEDSCHAFTID "
                                "= :M",
                                {{"M", m}}),
                  db::Value(db::Date{2023, 1, 15}));
        EXPECT_EQ(conn().scalar("SELECT BELEGPAKETNR FROM MITABRECHNUNG WHERE MITGLIEDSCHAFTID "
                                "= :M",
                                {{"M", m}}),
                  db::Value(5));
        conn().close();
    }
}

// The pieces are added in one transaction: when one of them cannot be created (an
// index of another table already has the name), nothing of them stays and the
// program ends with the reason.
TEST_F(DbUpdateTest, BillingMarkHistoryThatCannotBeAddedLeavesNothingAndEndsTheStart) {
    for (const char* sql :
         {"DROP TRIGGER MITABRECHNUNG_AIU", "DROP TRIGGER KVQABRECHNUNG_AIU",
          "DROP TABLE ABRECHNUNGSVERLAUF", "DROP SEQUENCE GEN_ABRECHNUNGSVERLAUF_ID",
          "CREATE TABLE FREMD (A INTEGER)",
          "CREATE UNIQUE INDEX ABRECHNUNGSVERLAUF_IDX1 ON FREMD (A)"})
        conn().execute(sql);
    conn().close();
    const auto vorher = catalogueSnapshot(conn());
    conn().close();
    Recorder rec;
    TdmDbUpdate upd(conn(), rec.services());
    EXPECT_FALSE(upd.UpdateDBToActualVersion());
    EXPECT_TRUE(rec.terminated);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].rfind("Die Datenbank konnte nicht um den Verlauf der "
                                    "Abrechnungsmarken ergänzt werden.\r\n",
                                    0),
              0u)
        << rec.messages[0];
    EXPECT_EQ(catalogueSnapshot(conn()), vorher);
    conn().close();
}

TEST_F(DbUpdateTest, BackupZipsBesideTheDatabaseUnderAFreeName) {
    std::vector<std::string> shown;
    auto show = [&](const std::string& m) { shown.push_back(m); };
    auto first = BackupDatabase(conn(), "_x", show);
    auto second = BackupDatabase(conn(), "_x", show);
    ASSERT_TRUE(first && second);
    const std::string stem = database().path().stem().string();
    EXPECT_EQ(first->filename().string(), stem + "_x.zip");
    EXPECT_EQ(second->filename().string(), stem + "_x(1).zip");
    EXPECT_EQ(zip::readEntry(*first, database().path().filename().string()).size(),
              fs::file_size(database().path()));
    EXPECT_FALSE(conn().isOpen());

    db::Connection missing(
        db::ConnectionParams::embedded((database().folder() / "fehlt.fdb").string()));
    EXPECT_FALSE(BackupDatabase(missing, "", show));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Es konnte kein Backup der Datenbank durchgeführt werden. \r\nDatenbank: " +
                            (database().folder() / "fehlt.fdb").string() + " nicht gefunden.");
}

}  // namespace
}  // namespace ymo::client::test
