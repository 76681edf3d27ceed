// The services of the shared data module against real database files: look-ups and
// their "not found" values, counters, messages, documents, folders, layouts, backup.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "client/core/Tdm1.h"
#include "platform/crypto/CredentialCipher.h"
#include "platform/db/Services.h"
#include "platform/ini/IniFile.h"
#include "platform/zip/Zip.h"
#include "tests/client/core/tdm1/Tdm1Harness.h"

using namespace ymo::client;
using namespace ymo::client::test;
using ymo::db::Date;
using ymo::db::Decimal;
using ymo::db::Value;
namespace fs = std::filesystem;

TEST(Tdm1Lookups, AnswersAndTheirNotFoundValues) {
    Installation in;
    auto dm = in.start();

    // Outputs hold leftovers of an earlier call: a miss must overwrite them.
    int nr = 4711;
    std::string name = "alt";
    EXPECT_TRUE(dm->getVereinInfoByID(2, nr, name));
    EXPECT_EQ(nr, 205003);
    EXPECT_EQ(name, "SV Tell");
    EXPECT_FALSE(dm->getVereinInfoByID(99, nr, name));
    EXPECT_EQ(nr, -1);
    EXPECT_EQ(name, "");

    int id = 4711;
    name = "alt";
    EXPECT_TRUE(dm->getVereinInfoByNr(110001, id, name));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(name, "SG Isartal");
    EXPECT_FALSE(dm->getVereinInfoByNr(1, id, name));
    EXPECT_EQ(id, -1);
    EXPECT_EQ(name, "");

    nr = 4711;
    name = "alt";
    EXPECT_TRUE(dm->getGauInfoByID(2, nr, name));
    EXPECT_EQ(nr, 205);
    EXPECT_EQ(name, "Loisachgau");
    EXPECT_FALSE(dm->getGauInfoByID(9, nr, name));
    EXPECT_EQ(nr, -1);
    EXPECT_EQ(name, "");

    nr = 4711;
    name = "alt";
    EXPECT_TRUE(dm->getBezirkInfo(1, nr, name));
    EXPECT_EQ(nr, 3);
    EXPECT_EQ(name, "Oberbayern");
    EXPECT_FALSE(dm->getBezirkInfo(9, nr, name));
    EXPECT_EQ(nr, -1);
    EXPECT_EQ(name, "");

    struct Case {
        const char* what;
        int got;
        int want;
    } cases[] = {
        {"getGauIdByVereinID", dm->getGauIdByVereinID(2), 2},
        {"getGauIdByVereinID miss", dm->getGauIdByVereinID(99), -1},
        {"getGauIdByGauNr", dm->getGauIdByGauNr(205), 2},
        {"getGauIdByGauNr miss", dm->getGauIdByGauNr(999), -1},
        {"getGauNrByGauID", dm->getGauNrByGauID(1), 110},
        {"getGauNrByGauID miss", dm->getGauNrByGauID(999), 0},
        {"getBezirkIdByGauID", dm->getBezirkIdByGauID(2), 1},
        {"getBezirkIdByGauID miss", dm->getBezirkIdByGauID(9), -1},
        {"getBezirkIdByVereinID", dm->getBezirkIdByVereinID(2), 1},
        {"getBezirkIdByVereinID miss", dm->getBezirkIdByVereinID(99), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(dm->getMitgliedsTypByID(1), "Zweitmitglied");
    EXPECT_EQ(dm->getMitgliedsTypByID(7), "");
}

TEST(Tdm1Lookups, ChangesAreSeenAtOnce) {
    Installation in;
    auto dm = in.start();
    int nr = 0;
    std::string name;
    ASSERT_TRUE(dm->getVereinInfoByID(1, nr, name));
    EXPECT_EQ(name, "SG Isartal");

    // Renamed through the shared connection, as an editor does ...
    dm->FDConnection1().execute(
        "UPDATE VEREINE SET VEREINNAME = 'SG Isartal 1890' WHERE VEREINID = 1");
    dm->getVereinInfoByID(1, nr, name);
    EXPECT_EQ(name, "SG Isartal 1890");
    // ... and through another connection, as the exchange does.
    in.exec(
        "UPDATE VEREINE SET VEREINNAME = 'SG Isartal e.V.', VEREINNR = 110002 WHERE VEREINID = 1");
    dm->getVereinInfoByID(1, nr, name);
    EXPECT_EQ(name, "SG Isartal e.V.");
    EXPECT_EQ(nr, 110002);
    EXPECT_EQ(dm->LizenzLang(), "110002 SG Isartal e.V.");

    in.exec("DELETE FROM VEREINE WHERE VEREINID = 2");
    EXPECT_EQ(dm->getGauIdByVereinID(2), -1);
}

TEST(Tdm1Lookups, PersonsPassesAndMemberships) {
    Installation in;
    auto dm = in.start();
    const std::int64_t p = in.person("Huber", "Anna", "1980-03-04", 0);
    const std::int64_t q = in.person("Maier", "Max");
    in.exec(
        "INSERT INTO PASSDATEN (PERSONID, ERSTVEREINID, NAMEN, VORNAME, GEBURTSDATUM, "
        "PASSNUMMER, PASSSTATUS) VALUES (:P, 1, 'Huber', 'Anna', '1980-03-04', '11000017', 1)",
        {{"P", static_cast<long long>(p)}});
    in.exec(
        "INSERT INTO PASSDATEN (PERSONID, ERSTVEREINID, NAMEN, VORNAME, GEBURTSDATUM, "
        "PASSNUMMER, PASSSTATUS) VALUES (:P, 1, 'Maier', 'Max', '1970-02-01', '11000018', 2)",
        {{"P", static_cast<long long>(q)}});
    const std::int64_t pass =
        in.scalar("SELECT PASSDATENID FROM PASSDATEN WHERE PASSNUMMER = '11000017'").asInt64();

    EXPECT_EQ(dm->getPassnummerByPersonID(p), "11000017");
    EXPECT_EQ(dm->getPassnummerByPersonID(q), "");  // no valid pass
    EXPECT_EQ(dm->getPassdatenIDByPersonID(p), pass);
    EXPECT_EQ(dm->getPassdatenIDByPersonID(q), 0);
    EXPECT_EQ(dm->getPersonIdByPassNr("11000018"), q);
    EXPECT_EQ(dm->getPersonIdByPassNr("99999999"), 0);

    EXPECT_TRUE(dm->existsPersonID(p));
    EXPECT_FALSE(dm->existsPersonID(p + 1000));
    EXPECT_FALSE(dm->existsPersonID(0));
    EXPECT_TRUE(dm->existsPersonIdentical(p, "Anna", "Huber", Date{1980, 3, 4}, false));
    EXPECT_FALSE(dm->existsPersonIdentical(p, "Anna", "Huber", Date{1980, 3, 5}, false));
    EXPECT_FALSE(dm->existsPersonIdentical(p, "Anna", "Huber", Date{1980, 3, 4}, true));
    EXPECT_FALSE(dm->existsPersonIdentical(-1, "Anna", "Huber", Date{1980, 3, 4}, false));

    EXPECT_FALSE(dm->existsMitgliedschaft(p, 1));
    Tdm1::TNeueMitgliedschaft m;
    m.VereinID = 1;
    m.PersonID = p;
    m.EintrittVerein = Date{2020, 1, 1};
    m.Neuanlage = true;
    m.Interessen = 5;
    const std::int64_t mid = dm->cmInsMitgl(m);
    EXPECT_GT(mid, 0);
    EXPECT_EQ(in.scalar("SELECT INTERESSEN FROM MITGLIEDSCHAFTEN WHERE MITGLIEDSCHAFTID = :M AND "
                        "NEUANLAGE = 1 AND EINTRITTVEREIN = '2020-01-01' AND ERFASSUNGGAU IS NULL",
                        {{"M", static_cast<long long>(mid)}})
                  .asInt64Or(-1),
              5);
    EXPECT_TRUE(dm->existsMitgliedschaft(p, 1));
    EXPECT_FALSE(dm->existsMitgliedschaft(p, 2));
    // A left membership and a second-club membership do not count.
    in.exec("UPDATE MITGLIEDSCHAFTEN SET AUSTRITTVEREIN = '2023-12-31' WHERE MITGLIEDSCHAFTID = :M",
            {{"M", static_cast<long long>(mid)}});
    EXPECT_FALSE(dm->existsMitgliedschaft(p, 1));
    m.MitgliedsTypID = 1;
    dm->cmInsMitgl(m);
    EXPECT_FALSE(dm->existsMitgliedschaft(p, 1));
}

TEST(Tdm1Identity, LongNameAndNumberPerLevel) {
    struct Case {
        const char* lizenz;
        TLizenzTyp typ;
        const char* lang;
        const char* nr;
    } cases[] = {
        {"7;1;1;1", ltVerein, "110001 SG Isartal", "110001"},
        {"7;0;2;1", ltGau, "205 Loisachgau", "205"},
        {"7;15;0;1", ltBezirk, "3 Oberbayern", "1"},  // the region's id, not its number
        {"7;1;1;0", ltDORV, "DORV", "DORV"},
        {"7;77;1;1", ltVerein, "-1 ", "-1"},  // the club's row is missing
    };
    for (const Case& c : cases) {
        Installation in(c.lizenz);
        auto dm = in.start();
        EXPECT_EQ(dm->LizenzTyp(), c.typ) << c.lizenz;
        EXPECT_EQ(dm->LizenzLang(), c.lang) << c.lizenz;
        EXPECT_EQ(dm->LizenzNr(), c.nr) << c.lizenz;
    }
}

TEST(Tdm1Counters, DocumentPackageNumbers) {
    Installation in;
    auto dm = in.start();
    EXPECT_EQ(dm->getCurBelegPaketNr(), 0);
    EXPECT_EQ(dm->getNextBelegPaketNr(), 1);
    EXPECT_EQ(dm->getNextBelegPaketNr(), 2);
    EXPECT_EQ(dm->getCurBelegPaketNr(), 2);
    EXPECT_EQ(dm->getCurBelegPaketNr(), 2);
    // The number is the database's, not the module's.
    EXPECT_EQ(in.scalar("SELECT GEN_ID(GEN_BELEGPAKET_NR, 0) FROM RDB$DATABASE").asInt64(), 2);
}

TEST(Tdm1Counters, PassNumbersOnlyAtFederationLevel) {
    for (const char* lizenz : {"7;1;1;1", "7;0;1;1", "7;0;0;1"}) {
        Installation in(lizenz);
        auto dm = in.start();
        EXPECT_EQ(dm->GetNewPassNr(1), 0) << lizenz;
        EXPECT_EQ(in.scalar("SELECT PASSNRZAEHLER FROM GAUE WHERE GAUID = 1").asInt64(), 0)
            << lizenz;
    }
    Installation in("7;0;0;0");
    auto dm = in.start();
    in.exec("UPDATE GAUE SET PASSNRZAEHLER = 16 WHERE GAUID = 2");
    EXPECT_EQ(dm->GetNewPassNr(2), 20500017);
    EXPECT_EQ(dm->GetNewPassNr(2), 20500018);
    EXPECT_EQ(in.scalar("SELECT PASSNRZAEHLER FROM GAUE WHERE GAUID = 2").asInt64(), 18);
}

TEST(Tdm1Counters, DataWaitingForUpload) {
    Installation in;
    auto dm = in.start();
    EXPECT_FALSE(dm->DatenZumSenden());  // the seed rows are not pending
    in.person("Huber", "Anna");
    in.exec("UPDATE PERSONEN SET UEBERTRAGEN = 1");
    EXPECT_TRUE(dm->DatenZumSenden());
}

TEST(Tdm1Commands, MessagesAreQueued) {
    Installation in;
    auto dm = in.start();
    dm->sendeNachricht("Bitte Pass 11000017 prüfen.\r\nDanke", 110);
    dm->sendeNachricht("Zweite", 205);
    auto c = in.side();
    ymo::db::Statement q(*c,
                         "SELECT EMPFAENGERNR, NACHRICHT FROM NACHRICHTEN ORDER BY NACHRICHTID");
    q.execute();
    ASSERT_TRUE(q.fetch());
    EXPECT_EQ(q.value(0).asInt64(), 110);
    EXPECT_EQ(q.value(1).asString(), "Bitte Pass 11000017 prüfen.\r\nDanke");
    ASSERT_TRUE(q.fetch());
    EXPECT_EQ(q.value(0).asInt64(), 205);
    EXPECT_FALSE(q.fetch());
}

namespace {
void beleg(Installation& in, int id, int typ, const char* gesamt) {
    in.exec(
        "INSERT INTO BELEGE (BELEGID, BELEGTYP, BELEGDATUM, VORNAME, NAMEN, STRASSE, PLZ, ORT, "
        "GESAMTBETRAG) VALUES (:I, :T, '2024-01-10', 'A', 'B', 'C', '1', 'D', :G)",
        {{"I", id}, {"T", typ}, {"G", Decimal::parse(gesamt)}});
}
void gruppe(Installation& in, int grp, int belegId) {
    in.exec("INSERT INTO BELEGGRP (BELEGGRPID, BELEGID) VALUES (:G, :B)",
            {{"G", grp}, {"B", belegId}});
}
void position(Installation& in, int grp, double anzahl, const char* preis) {
    in.exec(
        "INSERT INTO BELEGPOS (BELEGGRPID, ANZAHL, PREIS, MWSTSATZ, ARTIKELNR, BEZEICHNUNG) "
        "VALUES (:G, :A, :P, 19, 'X', 'Y')",
        {{"G", grp}, {"A", anzahl}, {"P", Decimal::parse(preis)}});
}
// The line's total as billing writes it (fees less the district's share plus the
// insurance quota) is what the invoice sums; the columns it came from are not.
void mitglPosition(Installation& in, int belegId, const char* beitraege, int aKvq, const char* pKvq,
                   const char* positionGesamt) {
    in.exec(
        "INSERT INTO BELEGPOSMITGL (BELEGID, GAUID, VEREINID, BEZEICHNUNG, A_S, A_JUN, A_J, "
        "A_SCH, A_S_HALB, A_JUN_HALB, A_J_HALB, A_SCH_HALB, A_EM, A_ZM, A_D, A_SCHJ27, A_KVQ, "
        "P_S, P_JUN, P_J, P_SCH, P_S_HALB, P_JUN_HALB, P_J_HALB, P_SCH_HALB, P_KVQ, M_MITGLBEI, "
        "M_KVQ, GAT_S, GAT_JUN, GAT_J, GAT_SCH, GAT_S_HALB, GAT_JUN_HALB, GAT_J_HALB, "
        "GAT_SCH_HALB, BEITRAEGE, GAUANTEIL, POSITIONGESAMT, KORREKTUR, BELEGPAKETNR) VALUES "
        "(:B, 1, 1, 'Verein', 0,0,0,0,0,0,0,0,0,0,0,0, :AK, 0,0,0,0,0,0,0,0, :PK, 0, 0, "
        "0,0,0,0,0,0,0,0, :BEI, 0, :PG, 0, 1)",
        {{"B", belegId},
         {"AK", aKvq},
         {"PK", Decimal::parse(pKvq)},
         {"BEI", Decimal::parse(beitraege)},
         {"PG", Decimal::parse(positionGesamt)}});
}
}  // namespace

TEST(Tdm1Commands, CalcBelegeSumsEveryDocumentFromItsOwnRows) {
    Installation in;
    auto dm = in.start();
    // An invoice over two position groups; quantities are FLOAT columns.
    beleg(in, 1, btRechnung, "0");
    gruppe(in, 10, 1);
    gruppe(in, 11, 1);
    position(in, 10, 2.3, "10.00");
    position(in, 10, 1, "0.05");
    position(in, 11, 0.5, "0.05");  // exact 23,075, rounded once: 23,08
    // A federation member invoice: the sum of its lines' totals.
    beleg(in, 2, btDORVRechnungMitgl, "1.00");
    mitglPosition(in, 2, "100.00", 3, "1.50", "104.50");
    mitglPosition(in, 2, "20.10", 0, "9.99", "20.10");
    // Positions of the kind the other type would use are not counted.
    gruppe(in, 12, 2);
    position(in, 12, 5, "1000.00");
    // Without rows: 0.
    beleg(in, 3, btGutschrift, "99.99");
    beleg(in, 4, btDORVRechnungMitgl, "5.00");

    dm->calcBelege();

    auto total = [&](int id) {
        return in.scalar("SELECT GESAMTBETRAG FROM BELEGE WHERE BELEGID = :I", {{"I", id}})
            .asDecimal()
            .toString();
    };
    EXPECT_EQ(total(1), "23.08");
    EXPECT_EQ(total(2), "124.60");
    EXPECT_EQ(total(3), "0.00");
    EXPECT_EQ(total(4), "0.00");
}

TEST(Tdm1Files, ArchiveFolderOfTheMonth) {
    Installation in;
    auto dm = in.start();
    const std::string dir = dm->getArchivDir("Protokolle");
    EXPECT_EQ(dir, (in.dir / "Archiv/Protokolle/2024_05").string() + "/");
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(dm->getArchivDir("Belege\\Rechnungen"),
              (in.dir / "Archiv/Belege/Rechnungen/2024_05").string() + "/");
    EXPECT_THROW(dm->getArchivDir("..\\..\\etc"), std::invalid_argument);
    EXPECT_THROW(dm->getArchivDir("/tmp"), std::invalid_argument);
}

TEST(Tdm1Files, LogoOfTheInstallationElseTheGeneralOne) {
    ymo::test::TempDir dir;
    EXPECT_EQ(GetLogoFileName(dir.path(), "110001"), "");  // no Media folder
    fs::create_directories(dir / "Media");
    ymo::text::writeFileBytes(dir / "Media/Logo.png", "x");
    ymo::text::writeFileBytes(dir / "Media/LOGO110001.jpg", "x");
    ymo::text::writeFileBytes(dir / "Media/LOGO1100011.jpg", "x");
    EXPECT_EQ(GetLogoFileName(dir.path(), "110001"), (dir / "Media/LOGO110001.jpg").string());
    EXPECT_EQ(GetLogoFileName(dir.path(), "205"), (dir / "Media/Logo.png").string());
    fs::remove(dir / "Media/Logo.png");
    EXPECT_EQ(GetLogoFileName(dir.path(), "205"), "");

    Installation in;  // club 110001
    fs::create_directories(in.dir / "Media");
    ymo::text::writeFileBytes(in.dir / "Media/logo110001.PNG", "x");
    auto dm = in.start();
    EXPECT_EQ(dm->GetLogoFileName(), (in.dir / "Media/logo110001.PNG").string());
}

TEST(Tdm1Files, ResetLayoutErasesExactlyTheGridsSections) {
    Installation in;
    auto dm = in.start();
    ymo::text::writeFileBytes(in.dir / "Layout_PLATZ1.ini",
                              "[TfrMitglieder.grMitglieder]\r\nSortKeys=NAMEN ASC\r\n"
                              "[TfrMitglieder.grMitglieder/NAMEN]\r\nWidth=140\r\n"
                              "[tfrmitglieder.grmitglieder/VORNAME]\r\nWidth=90\r\n"
                              "[TfrMitglieder.grMitgliederAlt]\r\nSortKeys=\r\n"
                              "[TfrMitglieder.grMitgliederAlt/NAMEN]\r\nWidth=10\r\n"
                              "[TfrMitglieder]\r\nLeft=5\r\n");
    dm->resetLayout("TfrMitglieder.grMitglieder");
    ymo::IniFile ini(in.dir / "Layout_PLATZ1.ini");
    EXPECT_EQ(ini.sections(),
              (std::vector<std::string>{"TfrMitglieder.grMitgliederAlt",
                                        "TfrMitglieder.grMitgliederAlt/NAMEN", "TfrMitglieder"}));
    EXPECT_EQ(in.messages, std::vector<std::string>{Tdm1::kLayoutReset});
    EXPECT_EQ(std::string(Tdm1::kLayoutReset),
              "Layout zurückgesetzt.\r\nBitte schließen und öffen sie diese Formular, damit die "
              "Änderungen aktiv werden.");

    // Nothing stored: the file is not created.
    fs::remove(in.dir / "Layout_PLATZ1.ini");
    dm->resetLayout("TfrMitglieder.grMitglieder");
    EXPECT_FALSE(fs::exists(in.dir / "Layout_PLATZ1.ini"));
}

TEST(Tdm1Backup, ZipBesideTheDatabaseNeverOverwritesAnEarlierOne) {
    Installation in;
    auto dm = in.start();
    EXPECT_EQ(dm->getGauNrByGauID(1), 110);  // the connection is open now
    const fs::path base = in.db.path().parent_path() / in.db.path().stem();
    const std::string first = base.string() + "_vor_V75.zip";
    const std::string second = base.string() + "_vor_V75(1).zip";

    ASSERT_TRUE(dm->BackupDatabase("_vor_V75"));
    EXPECT_FALSE(dm->FDConnection1().isOpen());
    ASSERT_TRUE(dm->BackupDatabase("_vor_V75"));
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    EXPECT_TRUE(in.messages.empty());

    // One entry: the database file itself, byte for byte.
    auto entries = ymo::zip::listEntries(second);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, in.db.path().filename().string());
    EXPECT_EQ(ymo::zip::readEntry(second, entries[0].name), ymo::text::readFileBytes(in.db.path()));
    // The next query opens the connection again.
    EXPECT_EQ(dm->getGauNrByGauID(1), 110);
}

TEST(Tdm1Backup, MissingDatabaseFileIsReported) {
    Installation in;
    const std::string path = (in.dir / "Datenbank/FEHLT.FDB").string();
    Tdm1 dm(in.app, in.services);
    dm.FDConnection1().setParams(ymo::db::ConnectionParams::embedded(path));
    EXPECT_FALSE(dm.BackupDatabase("_x"));
    EXPECT_EQ(in.messages, std::vector<std::string>{
                               "Es konnte kein Backup der Datenbank durchgeführt werden. \r\n"
                               "Datenbank: " +
                               path + " nicht gefunden."});
    EXPECT_FALSE(fs::exists(in.dir / "Datenbank"));  // no archive of nothing
}

TEST(Tdm1Backup, ServerDatabaseGoesThroughTheEnginesService) {
    Installation in;
    const ymo::db::ConnectionParams server({{"DriverID", "FB"},
                                            {"Server", "dbserver"},
                                            {"Port", "3050"},
                                            {"Database", "C:\\Daten\\YMO.FDB"},
                                            {"User_Name", "SYSDBA"},
                                            {"Password", "pw"}});
    std::vector<std::pair<std::string, std::string>> calls;
    in.services.backupService = [&](const ymo::db::ConnectionParams& p, const std::string& file) {
        calls.emplace_back(p.connectString(), file);
    };
    {
        Tdm1 dm(in.app, in.services);
        dm.FDConnection1().setParams(server);
        EXPECT_TRUE(dm.BackupDatabase("_vor_V75"));
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "dbserver/3050:C:\\Daten\\YMO.FDB");
    EXPECT_EQ(calls[0].second, "C:\\Daten\\YMO_vor_V75_2024-05-17_10-30-15.fbk");
    EXPECT_TRUE(in.messages.empty());

    // A failing service is reported, never taken for a backup.
    in.services.backupService = [](const ymo::db::ConnectionParams&, const std::string&) {
        throw ymo::db::DbError("Die Datensicherung ist fehlgeschlagen\nI/O error");
    };
    Tdm1 dm(in.app, in.services);
    dm.FDConnection1().setParams(server);
    EXPECT_FALSE(dm.BackupDatabase("_x"));
    EXPECT_EQ(in.messages, std::vector<std::string>{
                               "Es konnte kein Backup der Datenbank durchgeführt werden. \r\n"
                               "Die Datensicherung ist fehlgeschlagen\nI/O error"});
}

TEST(Tdm1Backup, ServerBackupNames) {
    const ymo::db::Timestamp t{{2024, 1, 2}, {3, 4, 5, 0}};
    EXPECT_EQ(BackupFileOnServer("/srv/fb/ymo.fdb", "_S", t),
              "/srv/fb/ymo_S_2024-01-02_03-04-05.fbk");
    EXPECT_EQ(BackupFileOnServer("D:\\fb.daten\\YMO", "", t),
              "D:\\fb.daten\\YMO_2024-01-02_03-04-05.fbk");
    // The engine's service writes a backup that restores (the same call a server gets).
    Installation in;
    const fs::path fbk = in.dir / "sicherung.fbk";
    ymo::db::backupDatabase(in.db.params(), fbk);
    ymo::db::ConnectionParams restored =
        ymo::db::ConnectionParams::embedded((in.dir / "zurueck.fdb").string());
    ymo::db::restoreDatabase(restored, fbk);
    ymo::db::Connection c(restored);
    EXPECT_EQ(c.scalar("SELECT VEREINNAME FROM VEREINE WHERE VEREINID = 2").asString(), "SV Tell");
}

TEST(Tdm1Addresses, OfficeHolderOfToday) {
    Installation in;
    auto dm = in.start();
    const std::int64_t p = in.person("Muster", "Max");
    const std::int64_t q = in.person("Alt", "Otto");
    in.exec(
        "INSERT INTO VEREINFUNKTTYPEN (VEREINFUNKTTYPID, VEREINFUNKTNAME, VEREINFUNKTNAMEW) "
        "VALUES (4, 'Kassier', 'Kassiererin')");
    in.exec(
        "INSERT INTO GAUFUNKTTYPEN (GAUFUNKTTYPID, GAUFUNKTNAME, GAUFUNKTNAMEW) VALUES (4, "
        "'Gauschützenmeister', 'Gauschützenmeisterin')");
    // Otto's term ended yesterday; Max holds the district office since today.
    in.exec(
        "INSERT INTO VEREINFUNKTIONAERE (VEREINID, VEREINFUNKTTYPID, PERSONID, VON, BIS) "
        "VALUES (1, 4, :P, '2020-01-01', '2024-05-16')",
        {{"P", static_cast<long long>(q)}});
    in.exec(
        "INSERT INTO GAUFUNKTIONAERE (GAUID, GAUFUNKTTYPID, PERSONID, VON) VALUES (2, 4, :P, "
        "'2024-05-17')",
        {{"P", static_cast<long long>(p)}});

    std::string line = "alt";
    // Without a current holder nothing is left: no lone separators.
    dm->getAbsZeileFunkt(ltVerein, 1, 4, line);
    EXPECT_EQ(line, "");
    dm->getAbsZeileFunkt(ltGau, 2, 4, line);
    EXPECT_EQ(line, "Dr. Max Muster, Weg 1, 80331 München");
    dm->getAbsZeileFunkt(ltBezirk, 1, 4, line);
    EXPECT_EQ(line, "");

    in.exec("UPDATE VEREINFUNKTIONAERE SET BIS = '2024-05-17'");
    dm->getAbsZeileFunkt(ltVerein, 1, 4, line);
    EXPECT_EQ(line, "Dr. Otto Alt, Weg 1, 80331 München");

    dm->getAbsZeileFunkt(ltDORV, 0, 0, line);
    EXPECT_EQ(line, "");
    in.exec(
        "INSERT INTO DORV (DORVID, NAMEN, STRASSE, PLZ, ORT) VALUES (1, 'Schützenbund', "
        "'Am Stand 2', '80999', 'München')");
    dm->getAbsZeileFunkt(ltDORV, 0, 0, line);
    EXPECT_EQ(line, "Schützenbund, Am Stand 2, 80999 München");
    Tdm1::TFunktAdr adr;
    adr.Titel = "x";
    dm->getFunktAdr(ltDORV, 0, 0, adr);
    EXPECT_EQ(adr.Titel, "");
    EXPECT_EQ(adr.Vorname, "");
    EXPECT_EQ(adr.Namen, "Schützenbund");
    EXPECT_EQ(adr.Ort, "München");

    EXPECT_EQ(AddBlankIfNotEmpty("Dr."), "Dr. ");
    EXPECT_EQ(AddBlankIfNotEmpty(""), "");

    // A head without street or postcode: only what is there, each separator once.
    in.exec("UPDATE DORV SET STRASSE = NULL, PLZ = ''");
    dm->getAbsZeileFunkt(ltDORV, 0, 0, line);
    EXPECT_EQ(line, "Schützenbund, München");
    in.exec("UPDATE PERSONEN SET TITEL = NULL, STRASSE = '  ', ORT = NULL");
    dm->getAbsZeileFunkt(ltGau, 2, 4, line);
    EXPECT_EQ(line, "Max Muster, 80331");
}

namespace {
struct ComboRecorder : Tdm1::PlzOrtTarget {
    std::vector<std::pair<std::string, int>> items;
    std::string text;
    int clears = 0;
    bool droppedDown = false;
    void clearItems() override {
        ++clears;
        items.clear();
    }
    void addItem(const std::string& ort, int plz) override { items.emplace_back(ort, plz); }
    void setText(const std::string& ort) override { text = ort; }
    void focusAndDropDown() override { droppedDown = true; }
};
struct ListRecorder : Tdm1::CheckListTarget {
    std::vector<std::tuple<std::string, int, bool>> items;
    void addItem(const std::string& t, int bit, bool enabled) override {
        items.emplace_back(t, bit, enabled);
    }
};
}  // namespace

TEST(Tdm1Fillers, TownsOfAPostcode) {
    Installation in;
    auto dm = in.start();
    int id = 1;
    for (auto [plz, ort, sort] :
         std::vector<std::tuple<const char*, const char*, int>>{{"80331", "München", 0},
                                                                {"80333", "München", 0},
                                                                {"80336", "München", 1},
                                                                {"80336", "Au", 2},
                                                                {"803X1", "Irgendwo", 0},
                                                                {"81000", "Anderswo", 0}})
        in.exec("INSERT INTO PLZORT (PLZORTID, PLZ, ORT, SORTIERUNG) VALUES (:I, :P, :O, :S)",
                {{"I", id++}, {"P", plz}, {"O", ort}, {"S", sort}});

    ComboRecorder cb;
    cb.items = {{"alt", 1}};
    dm->fillPLZOrtComboBox("80", cb);
    EXPECT_EQ(cb.clears, 1);
    EXPECT_TRUE(cb.items.empty());
    EXPECT_FALSE(cb.droppedDown);

    ComboRecorder one;
    dm->fillPLZOrtComboBox("8033", one);
    EXPECT_EQ(one.items,
              (std::vector<std::pair<std::string, int>>{
                  {"München", 80331}, {"München", 80333}, {"München", 80336}, {"Au", 80336}}));
    EXPECT_TRUE(one.droppedDown);

    ComboRecorder exact;
    dm->fillPLZOrtComboBox("80331", exact);
    EXPECT_EQ(exact.items.size(), 1u);
    EXPECT_EQ(exact.text, "München");
    EXPECT_FALSE(exact.droppedDown);

    ComboRecorder skipped;
    dm->fillPLZOrtComboBox("803X", skipped);  // no number: not offered
    EXPECT_TRUE(skipped.items.empty());

    // Foreign postcodes longer than the list's column: no look-up, no database
    // error, and the next look-up works as before.
    for (const char* foreign : {"1234 AB", "SW1A 1AA", "803310"}) {
        ComboRecorder none;
        none.items = {{"alt", 1}};
        EXPECT_NO_THROW(dm->fillPLZOrtComboBox(foreign, none)) << foreign;
        EXPECT_TRUE(none.items.empty()) << foreign;
        EXPECT_EQ(none.clears, 1);
    }
    ComboRecorder again;
    dm->fillPLZOrtComboBox("80331", again);
    EXPECT_EQ(again.items.size(), 1u);
}

TEST(Tdm1Fillers, InterestsInTheOrderOfTheirBits) {
    Installation in;
    auto dm = in.start();
    in.exec(
        "INSERT INTO INTERESSENTYPEN (INTERESSENTYPID, BITMASKE, BEZEICHNUNG) VALUES (1, 4, "
        "'Bogen')");
    in.exec(
        "INSERT INTO INTERESSENTYPEN (INTERESSENTYPID, BITMASKE, BEZEICHNUNG) VALUES (2, 1, "
        "'Gewehr')");
    in.exec(
        "INSERT INTO INTERESSENTYPEN (INTERESSENTYPID, BITMASKE, BEZEICHNUNG) VALUES (3, 2, '')");
    ListRecorder list;
    list.items.emplace_back("schon da", 0, true);
    dm->fillCbCheckBoxItemList(list);
    EXPECT_EQ(list.items,
              (std::vector<std::tuple<std::string, int, bool>>{
                  {"schon da", 0, true}, {"Gewehr", 1, true}, {"", 2, false}, {"Bogen", 4, true}}));
}

TEST(Tdm1Settings, SettingsRowAndSettingsFile) {
    Installation in;
    in.exec(
        "UPDATE EINSTELLUNGEN SET WERBETEXT = 'Schießen macht Spaß', ABSENDER = 'SG Isartal, "
        "Weg 1', RECHNUNGSNRMITGL = 12, LOGOTEXT = 'Zeile 1' || ASCII_CHAR(13) || ASCII_CHAR(10) "
        "|| 'Zeile 2', "
        "OFFENERECHNUNGENVERWENDEN = 0");
    auto dm = in.start();
    EXPECT_EQ(dm->WerbeText(), "Schießen macht Spaß");
    EXPECT_EQ(dm->getAbsender(), "SG Isartal, Weg 1");
    EXPECT_EQ(dm->LogoText(), "Zeile 1\r\nZeile 2");
    EXPECT_FALSE(dm->offeneRechnungVerwenden());
    EXPECT_EQ(dm->RechnungsNrMitgl(), 12);
    EXPECT_EQ(dm->RechnungsNrPass(), -1);
    EXPECT_EQ(dm->DORVRechnungsNr(), 0);  // NULL in a new database

    // The settings dialog posts through the query: the accessors see it at once.
    auto& q = dm->qrEinstellungen();
    q.edit();
    q.setValue("WERBETEXT", Value("Neu"));
    q.post();
    EXPECT_EQ(dm->WerbeText(), "Neu");
    EXPECT_EQ(in.scalar("SELECT WERBETEXT FROM EINSTELLUNGEN").asString(), "Neu");

    // The anonymiser writes the column elsewhere, then sets the property.
    EXPECT_FALSE(dm->AnonymisierteDB());
    in.exec("UPDATE EINSTELLUNGEN SET ANONYMISIERTEDB = 1, DORVRECHNUNGSNR = 5000");
    EXPECT_EQ(dm->DORVRechnungsNr(), 0);  // not yet read again
    dm->setAnonymisierteDB(false);        // the value given does not matter
    EXPECT_TRUE(dm->AnonymisierteDB());
    EXPECT_EQ(dm->DORVRechnungsNr(), 5000);

    dm->setShowHintGroupBox(false);
    dm->setAbrechnungsMethode(amNurSepaExport);
    ymo::IniFile ini(in.dir / "YmoClient.ini");
    EXPECT_EQ(ini.readString("Einstellungen", "HilfeBox"), "0");
    EXPECT_EQ(ini.readString("Einstellungen", "AbrechnungsMethode"), "4");
    EXPECT_EQ(ini.readString("DORV_YmoClient", "Database"), in.db.path().string());
    EXPECT_FALSE(dm->ShowHintGroupBox());
}

TEST(Tdm1Settings, SkinAndCredentialsCipher) {
    Installation in;
    auto dm = in.start();
    dm->saveCurrentSkinNameToIni("");
    ymo::IniFile ini(in.dir / "YmoClient.ini");
    EXPECT_TRUE(ini.valueExists("Skin", "Skin"));
    EXPECT_EQ(ini.readString("Skin", "Skin", "Black"), "");
    dm->saveCurrentSkinNameToIni("Blue");
    EXPECT_EQ(ymo::IniFile(in.dir / "YmoClient.ini").readString("Skin", "Skin"), "Blue");

    // Without the installation's key file nothing is enciphered.
    EXPECT_THROW(dm->EncryptString("SYSDBA"), ymo::CipherError);
    ymo::createKeyFile(in.dir / "YmoClient.key");
    const std::string stored = dm->EncryptString("Passw\xC3\xB6rter");
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(dm->DecryptString(stored), "Passw\xC3\xB6rter");
}

TEST(Tdm1Helpers, AgeInWholeYears) {
    struct Case {
        Date born, today;
        int age;
    } cases[] = {
        {{1980, 5, 17}, {2024, 5, 17}, 44},  // birthday today
        {{1980, 5, 18}, {2024, 5, 17}, 43},  // tomorrow
        {{1980, 6, 1}, {2024, 5, 31}, 43},   // next month
        {{1980, 4, 30}, {2024, 5, 1}, 44},
        {{2000, 2, 29}, {2023, 2, 28}, 22},  // leap day not yet reached
        {{2000, 2, 29}, {2023, 3, 1}, 23},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetAge(c.born, c.today), c.age) << c.born.toIso();
}
