// The postbox download into the import pool against the real stand-in server with
// its demo federation: packages sent the way a club (2051) or a district (205) sends
// them, fetched into a real local database of the receiving installation, the receive
// protocol read back from its PDF, the server's record of fetched packages, and the
// download killed in a process of its own.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <set>
#include <thread>

#include "client/exchange/GlobalProjectTools.h"
#include "client/exchange/PostfachDownload.h"
#include "platform/db/JsonRows.h"
#include "tests/client/exchange/ExchangeInstallation.h"
#include "tests/standins/commserver/CommServerHarness.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GuiApp.h"

using namespace ymo::exchange;
using nlohmann::json;
using ymo::test::CommServerProcess;
using ymo::test::Installation;
using ymo::test::ServerClient;
namespace db = ymo::db;
namespace fs = std::filesystem;

namespace {

using F = db::FieldType;

db::FieldDef field(const std::string& name, F type, int length = 0) {
    return {name, "", "", type, 0, length};
}

std::string tableText(const std::string& table, std::vector<db::FieldDef> fields,
                      std::vector<std::vector<db::Value>> rows) {
    db::JsonRows r;
    r.table = table;
    r.fields = std::move(fields);
    r.rows = std::move(rows);
    return db::toJson(r);
}

// Persons of club 2051 (keys from 7000000100 on) as a club's upload carries them.
std::string personen(std::vector<std::vector<db::Value>> rows) {
    return tableText("PERSONEN",
                     {field("PERSONID", F::BigInt), field("NAMEN", F::VarChar, 50),
                      field("VORNAME", F::VarChar, 50), field("GESCHLECHT", F::SmallInt),
                      field("GEBURTSDATUM", F::Date), field("STRASSE", F::VarChar, 50),
                      field("PLZ", F::VarChar, 10), field("ORT", F::VarChar, 50),
                      field("ERSTVEREINID", F::Integer), field("UEBERTRAGEN", F::SmallInt)},
                     std::move(rows));
}
std::vector<db::Value> person(long long id, const std::string& namen, const std::string& vorname) {
    return {id,      namen,        vorname, 0, db::Date{1980, 5, 17}, "Kelterweg 3",
            "76829", "Weinheimen", 2051LL,  1};
}

std::string mitgliedschaften(std::vector<std::vector<db::Value>> rows) {
    return tableText("MITGLIEDSCHAFTEN",
                     {field("MITGLIEDSCHAFTID", F::BigInt), field("VEREINID", F::Integer),
                      field("PERSONID", F::BigInt), field("EINTRITTVEREIN", F::Date),
                      field("INTERESSEN", F::Integer), field("UEBERTRAGEN", F::SmallInt)},
                     std::move(rows));
}

// A pass row; `pool` adds the columns a district's pool row has besides.
std::string passdaten(const std::string& table, bool pool) {
    std::vector<db::FieldDef> f{
        field("PASSDATENID", F::BigInt),     field("PERSONID", F::BigInt),
        field("ERSTVEREINID", F::Integer),   field("NAMEN", F::VarChar, 50),
        field("VORNAME", F::VarChar, 50),    field("GEBURTSDATUM", F::Date),
        field("PASSNUMMER", F::VarChar, 30), field("PASSSTATUS", F::Integer),
        field("WEITERREICHEN", F::SmallInt)};
    std::vector<db::Value> row{7000000100LL,
                               7000000100LL,
                               2051LL,
                               "Ackermann",
                               "Anna",
                               db::Date{1980, 5, 17},
                               "20512345",
                               1,
                               1};
    if (pool) {
        f.push_back(field("BEARBEITUNGSSTATUS", F::Integer));
        f.push_back(field("WIEDERVORLAGEAM", F::Date));
        row.push_back(2);
        row.push_back(db::Date{2027, 1, 15});
    }
    return tableText(table, std::move(f), {row});
}

// Sends a package the way the sending installation does: opened, each table stored
// (the server's checksum compared), receivers set.
int sendPackage(CommServerProcess& p, int lizenzId, int kind,
                const std::vector<std::pair<std::string, std::string>>& tables,
                const std::string& note = "") {
    ServerClient from(p, lizenzId);
    const int id = from.server.CreateNewPostfachPaketInDB(lizenzId, kind, note);
    EXPECT_GT(id, 0);
    for (const auto& [name, text] : tables)
        EXPECT_EQ(from.server.SaveTableInPostfachPaketTabellen(id, name, text), GetMD5Hex(text));
    from.server.SetPaketEmpfaenger(id, lizenzId, kind);
    return id;
}

std::vector<std::pair<std::string, std::string>> clubTables(long long personId,
                                                            const std::string& namen) {
    return {{"PERSONEN", personen({person(personId, namen, "Anna")})},
            {"MITGLIEDSCHAFTEN",
             mitgliedschaften({{personId, 2051LL, personId, db::Date{2001, 3, 1}, 0, 1}})}};
}

// Whether the server records the package as fetched by the installation; nullopt when
// the package is not addressed to it.
std::optional<bool> fetched(CommServerProcess& p, int paketId, int lizenzId) {
    const json all = p.inspect();
    for (const auto& row : all["receivers"]["rows"])
        if (row[0] == paketId && row[1] == lizenzId)
            return !row[2].is_null();
    return std::nullopt;
}

// A receiving installation with the shipped receive protocol template.
struct Receiver : Installation {
    Receiver(int port, int lizenzId, const std::string& lizenz, const std::string& password)
        : Installation(port, lizenzId, password, lizenz) {
        fs::create_directories(dir / "frReports");
        fs::copy_file(fs::path(YMO_SOURCE_DIR) / "client/frReports/prEmpfangPaketProtokoll.xml",
                      dir / "frReports/prEmpfangPaketProtokoll.xml");
        ymo::test::guiApp();
    }
    long long poolRows(int paketId) {
        return count("SELECT COUNT(*) FROM POOLPAKETE WHERE POSTFACHPAKETID = :P",
                     {{"P", paketId}});
    }
    fs::path protocol(int paketId, int absenderNr) {
        return dir / "Archiv/Import/Protokolle/2026_12" /
               ("Empfangspaket_" + std::to_string(paketId) + "_" + std::to_string(absenderNr) +
                ".pdf");
    }
};

// A download without faults after whatever went before: each package of a club once in
// the pool (one person each), fetched, with its protocol.
void downloadCompletesAll(CommServerProcess& p, Receiver& d, const std::vector<int>& ids) {
    p.admin("/admin/fault", json::object());
    int count = 0;
    ASSERT_TRUE(d.comm()->DownloadAllData(count, true));
    for (int id : ids) {
        EXPECT_EQ(d.poolRows(id), 1);
        EXPECT_EQ(fetched(p, id, 205), std::optional<bool>(true));
        EXPECT_TRUE(fs::exists(d.protocol(id, 2051)));
    }
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM POOLPAKETE"), static_cast<long long>(ids.size()));
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM IPPERSONEN"), static_cast<long long>(ids.size()));
}

std::string pdfText(const fs::path& pdf, const fs::path& dir) {
    ymo::test::ChildProcess p("/usr/bin/pdftotext", {pdf.string(), "-"}, dir, dir);
    p.wait(std::chrono::seconds(120));
    return p.stdoutText();
}

}  // namespace

// The edge cases of one package: PERSONEN and MITGLIEDSCHAFTEN into one pool package,
// matching on (POOLPAKETID, key), the header in POOLPAKETE, the log lines in order, and
// the connection left open when asked.
TEST(PostfachDownload, PersonsAndMembershipsGoIntoOnePoolPackage) {
    CommServerProcess p;
    Receiver d(p.port(), 205, "205;0;205;2", p.password(205));
    // The same person twice in one table: the later row replaces the earlier one.
    const int id = sendPackage(
        p, 2051, PostfachPaketTypHoeher,
        {{"PERSONEN", personen({person(7000000100LL, "Erstfassung", "Anna"),
                                person(7000000101LL, "Brenner", "Bernd"),
                                person(7000000100LL, "Ackermann-Lämmle", "Anna")})},
         {"MITGLIEDSCHAFTEN",
          mitgliedschaften({{7000000100LL, 2051LL, 7000000100LL, db::Date{2001, 3, 1}, 0, 1}})}},
        "Bitte Namensänderung prüfen");
    // A copy of the package from a download that broke off before it was marked fetched.
    d.conn().execute(
        "INSERT INTO POOLPAKETE (POOLPAKETID, POSTFACHPAKETID, ZEITPUNKT, ABSENDERTYP, "
        "ABSENDERNR, ABSENDERNAME) VALUES (900, :P, CURRENT_TIMESTAMP, 0, 2051, 'alt')",
        {{"P", id}});
    d.conn().execute(
        "INSERT INTO IPPERSONEN (POOLPAKETID, PERSONID, NAMEN, VORNAME, GESCHLECHT, "
        "GEBURTSDATUM) VALUES (900, 7000000102, 'Altkopie', 'Anna', 0, '1980-05-17')");

    auto comm = d.comm();
    int count = -1;
    ASSERT_TRUE(comm->DownloadAllData(count, false));
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(d.notices.empty());
    EXPECT_TRUE(comm->isStarted());

    const long long pool =
        d.count("SELECT POOLPAKETID FROM POOLPAKETE WHERE POSTFACHPAKETID = :P", {{"P", id}});
    db::Statement h(d.conn(),
                    "SELECT ABSENDERTYP, ABSENDERNR, ABSENDERNAME, MITGLIEDSVERWALTERMITTEILUNG, "
                    "ZEITPUNKT FROM POOLPAKETE");
    h.execute();
    ASSERT_TRUE(h.fetch());
    EXPECT_EQ(h.value(0).asInt64(), 0);
    EXPECT_EQ(h.value(1).asInt64(), 2051);
    EXPECT_EQ(h.value(2).text(), "Schützengilde Weinberg");
    EXPECT_EQ(h.value(3).text(), "Bitte Namensänderung prüfen");
    EXPECT_FALSE(h.value(4).isNull());
    EXPECT_FALSE(h.fetch());
    h.close();
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM IPPERSONEN"), 2);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM IPPERSONEN WHERE POOLPAKETID = :P", {{"P", pool}}), 2);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM IPPERSONEN WHERE POOLPAKETID = :P AND PERSONID = "
                      "7000000100 AND NAMEN = 'Ackermann-Lämmle' AND ECHTEDOUBLETTE = 0 AND "
                      "WEITERREICHEN = 0 AND ERSTVEREINID = 2051",
                      {{"P", pool}}),
              1);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM IPMITGLIEDSCHAFTEN WHERE POOLPAKETID = :P AND "
                      "MITGLIEDSCHAFTID = 7000000100 AND PERSONID = 7000000100",
                      {{"P", pool}}),
              1);
    // Nothing reaches the installation's own tables.
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM PERSONEN"), 0);
    EXPECT_EQ(fetched(p, id, 205), std::optional<bool>(true));
    EXPECT_TRUE(fs::exists(d.protocol(id, 2051)));

    const std::string P = std::to_string(id), Q = std::to_string(pool);
    const std::vector<std::string> expected{
        "ComServer verbunden...",
        "Für die LizenzID 205 Es stehen 1 PostfachPakete zum Download bereit",
        "Rufe PostfachPaketID " + P + " ab",
        "Importiere PostfachPaketID " + P + " in den Pool",
        "Abrufen der Tabelle PERSONEN aus PostfachPaketID " + P + " in den Pool",
        "Importiere Tabelle PERSONEN PoolPaketID " + Q,
        "Abrufen der Tabelle MITGLIEDSCHAFTEN aus PostfachPaketID " + P + " in den Pool",
        "Importiere Tabelle MITGLIEDSCHAFTEN PoolPaketID " + Q,
        "WriteEmpfangPaketProtokoll für PoolPaketID " + Q,
        "Paket " + P + " wurde importiert"};
    EXPECT_EQ(d.log, expected);

    // Nothing waits any more; the open connection serves the next call.
    d.log.clear();
    ASSERT_TRUE(comm->DownloadAllData(count, true));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(d.log, (std::vector<std::string>{"Es liegen keine PostfachPakete zum Download bereit",
                                               "ComServer getrennt"}));
    EXPECT_FALSE(comm->isStarted());
}

// A pool row passed on by a district keeps WEITERREICHEN but never brings the district's
// own processing state; a base row never sets WEITERREICHEN.
TEST(PostfachDownload, PoolTwinsTakeOnlyTheirOwnColumns) {
    CommServerProcess p;
    const int fromDistrict = sendPackage(p, 205, PostfachPaketTypHoeherIP,
                                         {{"IPPASSDATEN", passdaten("IPPASSDATEN", true)}});
    const int fromClub = sendPackage(p, 2051, PostfachPaketTypHoeher,
                                     {{"PASSDATEN", passdaten("PASSDATEN", false)}});
    struct Case {
        int lizenzId;
        std::string lizenz;
        int paketId;
        int weiterreichen;
    } cases[] = {{12, "12;0;0;2", fromDistrict, 1}, {205, "205;0;205;2", fromClub, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.lizenz);
        Receiver r(p.port(), k.lizenzId, k.lizenz, p.password(k.lizenzId));
        int count = 0;
        ASSERT_TRUE(r.comm()->DownloadAllData(count, true));
        EXPECT_EQ(count, 1);
        db::Statement s(r.conn(),
                        "SELECT WEITERREICHEN, BEARBEITUNGSSTATUS, WIEDERVORLAGEAM, PASSNUMMER "
                        "FROM IPPASSDATEN I JOIN POOLPAKETE P ON P.POOLPAKETID = I.POOLPAKETID "
                        "WHERE P.POSTFACHPAKETID = :P");
        s.set("P", k.paketId);
        s.execute();
        ASSERT_TRUE(s.fetch());
        EXPECT_EQ(s.value(0).asInt64(), k.weiterreichen);
        EXPECT_EQ(s.value(1).asInt64(), 0);
        EXPECT_TRUE(s.value(2).isNull());
        EXPECT_EQ(s.value(3).text(), "20512345");
        EXPECT_FALSE(s.fetch());
    }
}

// Three packages, the second refused by the local database with pool key 0: the first
// is stored and fetched, the loop stops at the second with its message, the third
// waits. The next download takes the other two.
TEST(PostfachDownload, SecondOfThreeFailsWithPoolKeyZero) {
    CommServerProcess p;
    Receiver d(p.port(), 205, "205;0;205;2", p.password(205));
    int ids[3];
    for (int i = 0; i < 3; ++i)
        ids[i] = sendPackage(p, 2051, PostfachPaketTypHoeher,
                             clubTables(7000000100LL + i, "Paket" + std::to_string(i)));
    d.conn().execute(
        "CREATE TRIGGER T_NULLKEY FOR POOLPAKETE BEFORE INSERT POSITION 99 AS BEGIN "
        "IF (NEW.POSTFACHPAKETID = " +
        std::to_string(ids[1]) + ") THEN NEW.POOLPAKETID = 0; END");
    int count = 0;
    EXPECT_FALSE(d.comm()->DownloadAllData(count, true));
    EXPECT_EQ(count, 3);
    const std::string message = "Das Paket " + std::to_string(ids[1]) +
                                " konnte nicht abgerufen werden.\r\nVersuchen Sie es zu einem "
                                "späteren Zeitpunkt!";
    EXPECT_EQ(d.notices, std::vector<std::string>{message});
    EXPECT_TRUE(d.logged("[FEHLER] Die PoolPaketID ist 0"));
    EXPECT_TRUE(d.logged("[FEHLER] " + message));
    EXPECT_EQ(d.log.back(), "ComServer getrennt");
    EXPECT_EQ(d.poolRows(ids[0]), 1);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM POOLPAKETE"), 1);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM IPPERSONEN"), 1);
    EXPECT_EQ(fetched(p, ids[0], 205), std::optional<bool>(true));
    EXPECT_EQ(fetched(p, ids[1], 205), std::optional<bool>(false));
    EXPECT_EQ(fetched(p, ids[2], 205), std::optional<bool>(false));

    d.conn().execute("DROP TRIGGER T_NULLKEY");
    ASSERT_TRUE(d.comm()->DownloadAllData(count, true));
    EXPECT_EQ(count, 2);
    for (int id : ids) {
        EXPECT_EQ(d.poolRows(id), 1);
        EXPECT_EQ(fetched(p, id, 205), std::optional<bool>(true));
    }
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM IPPERSONEN"), 3);
}

// Table lists a client must not trust (delivered through the stand-in's admin fault):
// the package is refused before any SQL runs and stays in the postbox. An empty list
// is a package without tables.
TEST(PostfachDownload, HeaderTableListsOutsideThePoolAreRefused) {
    CommServerProcess p;
    Receiver d(p.port(), 205, "205;0;205;2", p.password(205));
    d.conn().execute("CREATE TABLE X (A INTEGER)");
    const long long generator = d.count("SELECT GEN_ID(GEN_POOLPAKETE_ID, 0) FROM RDB$DATABASE");
    std::string many, hundred;
    for (int i = 0; i < 100; ++i)
        hundred += (i ? ";" : "") + std::string("PERSONEN");
    many = hundred + ";MITGLIEDSCHAFTEN";
    struct Case {
        std::string liste, error;
    } refused[] = {
        {"PERSONEN; DROP TABLE X", "Die Tabelle \"DROP TABLE X\" gehört nicht in den Importpool."},
        {"PERSONEN;ZUSATZFELDER", "Die Tabelle \"ZUSATZFELDER\" gehört nicht in den Importpool."},
        {"personen", "Die Tabelle \"personen\" gehört nicht in den Importpool."},
        {"IPPERSONEN;;MITGLIEDSCHAFTEN", "Die Tabelle \"\" gehört nicht in den Importpool."},
        {many, "Das Paket nennt mehr als 100 Tabellen."},
    };
    const int id = sendPackage(p, 2051, PostfachPaketTypHoeher, clubTables(7000000100LL, "Neu"));
    for (const auto& k : refused) {
        SCOPED_TRACE(k.liste.substr(0, 40));
        p.admin("/admin/fault", {{"headerTables", k.liste}});
        d.log.clear();
        int count = 0;
        EXPECT_FALSE(d.comm()->DownloadAllData(count, true));
        EXPECT_EQ(count, 1);
        EXPECT_TRUE(d.logged("[FEHLER] PostfachPaketID " + std::to_string(id) + ": " + k.error));
        EXPECT_FALSE(d.logged("Importiere PostfachPaketID"));
        EXPECT_FALSE(d.logged("Abrufen der Tabelle"));
        EXPECT_EQ(d.count("SELECT COUNT(*) FROM POOLPAKETE"), 0);
        EXPECT_EQ(d.count("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'X'"), 1);
        EXPECT_EQ(d.count("SELECT GEN_ID(GEN_POOLPAKETE_ID, 0) FROM RDB$DATABASE"), generator);
        EXPECT_EQ(fetched(p, id, 205), std::optional<bool>(false));
    }

    // Exactly 100 names pass; the same table again only replaces its rows.
    p.admin("/admin/fault", {{"headerTables", hundred}});
    int count = 0;
    ASSERT_TRUE(d.comm()->DownloadAllData(count, true));
    EXPECT_EQ(d.poolRows(id), 1);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM IPPERSONEN"), 1);

    // An empty list: the header alone, no table requested.
    const int empty = sendPackage(p, 2051, PostfachPaketTypHoeher, {});
    p.admin("/admin/fault", json::object());
    d.log.clear();
    ASSERT_TRUE(d.comm()->DownloadAllData(count, true));
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(d.logged("Abrufen der Tabelle"));
    EXPECT_EQ(d.poolRows(empty), 1);
    EXPECT_EQ(fetched(p, empty, 205), std::optional<bool>(true));
}

// A package whose tables do not arrive intact is stored not at all, stays in the
// postbox, and the next download fetches it whole.
TEST(PostfachDownload, DamagedTransferKeepsThePackageWaiting) {
    CommServerProcess p;
    Receiver d(p.port(), 205, "205;0;205;2", p.password(205));
    const int id = sendPackage(p, 2051, PostfachPaketTypHoeher, clubTables(7000000100LL, "Neu"));
    struct Case {
        json fault;
        std::string line;
    } cases[] = {
        {{{"wrongChecksum", true}},
         "[FEHLER] MD5 Vergleich zwischen Server und Client war ungleich! PoolPaketID "},
        {{{"failTable", "MITGLIEDSCHAFTEN"}},
         "[FEHLER] Die Tabelle MITGLIEDSCHAFTEN konnte nicht gelesen werden."},
        {{{"headerFalse", true}}, "[FEHLER] Das Paket " + std::to_string(id)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.fault.dump());
        p.admin("/admin/fault", k.fault);
        d.log.clear();
        d.notices.clear();
        int count = 0;
        EXPECT_FALSE(d.comm()->DownloadAllData(count, true));
        EXPECT_TRUE(d.logged(k.line));
        EXPECT_EQ(d.notices.size(), 1u);
        EXPECT_EQ(d.count("SELECT COUNT(*) FROM POOLPAKETE"), 0);
        EXPECT_EQ(d.count("SELECT COUNT(*) FROM IPPERSONEN"), 0);
        EXPECT_EQ(fetched(p, id, 205), std::optional<bool>(false));
    }
    p.admin("/admin/fault", json::object());
    int count = 0;
    ASSERT_TRUE(d.comm()->DownloadAllData(count, true));
    EXPECT_EQ(d.poolRows(id), 1);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM IPMITGLIEDSCHAFTEN"), 1);
    EXPECT_EQ(fetched(p, id, 205), std::optional<bool>(true));
}

// A table whose rows lack the matching key cannot be stored: the package is refused
// whole and waits.
TEST(PostfachDownload, TableWithoutMatchingKeyRefusesThePackage) {
    CommServerProcess p;
    Receiver d(p.port(), 205, "205;0;205;2", p.password(205));
    const int id =
        sendPackage(p, 2051, PostfachPaketTypHoeher,
                    {clubTables(7000000100LL, "Neu")[0],
                     {"MITGLIEDSCHAFTEN",
                      tableText("MITGLIEDSCHAFTEN", {field("VEREINID", F::Integer)}, {{2051LL}})}});
    int count = 0;
    EXPECT_FALSE(d.comm()->DownloadAllData(count, true));
    EXPECT_TRUE(
        d.logged("[FEHLER] ImportPostafachPaketTabelleToPool kein PK für Tabelle "
                 "MITGLIEDSCHAFTEN in PoolPaketID "));
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM POOLPAKETE"), 0);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM IPPERSONEN"), 0);
    EXPECT_EQ(fetched(p, id, 205), std::optional<bool>(false));
}

// Without its template the protocol cannot be printed: the error reaches the caller and
// the package waits instead of being fetched with an empty protocol.
TEST(PostfachDownload, MissingProtocolTemplateKeepsThePackageWaiting) {
    CommServerProcess p;
    Receiver d(p.port(), 205, "205;0;205;2", p.password(205));
    fs::remove(d.dir / "frReports/prEmpfangPaketProtokoll.xml");
    const int id = sendPackage(p, 2051, PostfachPaketTypHoeher, clubTables(7000000100LL, "Neu"));
    int count = 0;
    auto comm = d.comm();
    try {
        comm->DownloadAllData(count, true);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Formular nicht gefunden:"), std::string::npos);
    }
    EXPECT_FALSE(comm->isStarted());
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM POOLPAKETE"), 0);
    EXPECT_EQ(fetched(p, id, 205), std::optional<bool>(false));
}

// In the protocol's design mode the template is shown instead of printed: no PDF; when
// the user declines, the PDF as always.
TEST(PostfachDownload, DesignModeOfTheReceiveProtocolWritesNoPdf) {
    CommServerProcess p;
    Receiver d(p.port(), 205, "205;0;205;2", p.password(205));
    const int id = sendPackage(p, 2051, PostfachPaketTypHoeher, clubTables(7000000100LL, "Neu"));
    int count = 0;
    ASSERT_TRUE(d.comm()->DownloadAllData(count, true));
    const int pool = static_cast<int>(d.count("SELECT POOLPAKETID FROM POOLPAKETE"));
    ASSERT_TRUE(fs::remove(d.protocol(id, 2051)));
    std::vector<std::string> formulare;
    for (bool entwerfen : {true, false}) {
        const fs::path file =
            PrintEmpfangPaketProtokoll(d.conn(), pool, d.dir.path(), {2026, 12, 17},
                                       [&](ymo::report::Report&, const std::string& formular) {
                                           formulare.push_back(formular);
                                           return entwerfen;
                                       });
        EXPECT_EQ(file.empty(), entwerfen);
        EXPECT_EQ(fs::exists(d.protocol(id, 2051)), !entwerfen);
    }
    EXPECT_EQ(formulare,
              (std::vector<std::string>{"prEmpfangPaketProtokoll", "prEmpfangPaketProtokoll"}));
}

// Road of one change: a district provisioned from the demo federation, a club's changed
// member name sent up as the club sends it, fetched into the district's pool; the
// receive protocol names the person, the server records the package as fetched.
TEST(PostfachDownload, ClubChangeArrivesAtItsDistrict) {
    CommServerProcess p;
    Receiver d(p.port(), 205, "205;0;205;2", p.password(205));
    auto comm = d.comm();
    ASSERT_TRUE(comm->DownloadAllDataVonObenNachUnten(0));
    ASSERT_EQ(comm->FailedTables(), 0);
    const long long personId = 7000000105LL;
    ASSERT_EQ(d.count("SELECT ERSTVEREINID FROM PERSONEN WHERE PERSONID = :P", {{"P", personId}}),
              2051);

    const int id = sendPackage(p, 2051, PostfachPaketTypHoeher,
                               clubTables(personId, "Überall-Neumaier"), "Heirat");
    int count = 0;
    ASSERT_TRUE(comm->DownloadAllData(count, true));
    EXPECT_EQ(count, 1);
    // One connection served both downloads.
    EXPECT_EQ(std::count(d.log.begin(), d.log.end(), "ComServer verbunden..."), 1);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM IPPERSONEN I JOIN POOLPAKETE P ON P.POOLPAKETID = "
                      "I.POOLPAKETID WHERE P.POSTFACHPAKETID = :ID AND I.PERSONID = :P AND "
                      "I.NAMEN = 'Überall-Neumaier'",
                      {{"ID", id}, {"P", personId}}),
              1);
    // The person's own row waits for the import pool.
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM PERSONEN WHERE NAMEN = 'Überall-Neumaier'"), 0);

    const fs::path pdf = d.protocol(id, 2051);
    ASSERT_TRUE(fs::exists(pdf));
    const std::string text = pdfText(pdf, d.dir.path());
    EXPECT_NE(text.find("Empfangsprotokoll"), std::string::npos) << text;
    EXPECT_NE(text.find("Postfachpaket Nr. " + std::to_string(id)), std::string::npos) << text;
    EXPECT_NE(text.find("Absender: 2051 Schützengilde Weinberg"), std::string::npos) << text;
    EXPECT_NE(text.find("Überall-Neumaier, Anna"), std::string::npos) << text;
    EXPECT_NE(text.find("17.05.1980"), std::string::npos) << text;
    EXPECT_NE(text.find("01.03.2001"), std::string::npos) << text;

    EXPECT_EQ(fetched(p, id, 205), std::optional<bool>(true));
    const json all = p.inspect();
    for (const auto& row : all["receivers"]["rows"])
        if (row[0] == id)
            EXPECT_EQ(row[1], 205) << "a club package goes to its district alone";
}

// The download killed in a process of its own at every step of a package: the package
// is in the pool whole or not at all, never marked fetched without being there, and
// the next download leaves exactly one pool copy, marked fetched.
TEST(PostfachDownload, KilledDownloadLosesAndDuplicatesNothing) {
    CommServerProcess p;
    Receiver d(p.port(), 205, "205;0;205;2", p.password(205));
    // Slow calls widen every window between two steps.
    p.admin("/admin/fault", {{"delayMs", 150}});
    struct Round {
        std::string marker;  // the log line after which the process dies
        int delayMs;
    };
    std::vector<Round> rounds{{"Rufe PostfachPaketID", 50},
                              {"Importiere PostfachPaketID", 0},
                              {"Abrufen der Tabelle MITGLIEDSCHAFTEN", 60},
                              {"Importiere Tabelle MITGLIEDSCHAFTEN", 0},
                              {"WriteEmpfangPaketProtokoll", 0},
                              {"WriteEmpfangPaketProtokoll", 40},
                              {"wurde importiert", 0},
                              {"wurde importiert", 100}};
    std::vector<int> ids;
    int killedInPool = 0, killedBefore = 0;
    for (size_t r = 0; r < rounds.size(); ++r) {
        SCOPED_TRACE(rounds[r].marker + " +" + std::to_string(rounds[r].delayMs));
        const int id = sendPackage(p, 2051, PostfachPaketTypHoeher,
                                   clubTables(7000000100LL + static_cast<long long>(r), "Neu"));
        ids.push_back(id);
        ymo::test::ChildProcess child(YMO_POOL_SESSION, {d.dir.path().string()}, d.dir.path(),
                                      d.dir.path());
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // The marker of this round's package: earlier packages that are still waiting
        // come first in the list.
        const std::string own = "Rufe PostfachPaketID " + std::to_string(id) + " ab";
        bool seen = false;
        while (!seen && child.running() && std::chrono::steady_clock::now() < until) {
            const std::string out = child.stdoutText();
            const size_t from = out.find(own);
            seen =
                from != std::string::npos && out.find(rounds[r].marker, from) != std::string::npos;
            if (!seen)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(seen) << child.stdoutText();
        std::this_thread::sleep_for(std::chrono::milliseconds(rounds[r].delayMs));
        ::kill(child.pid(), SIGKILL);
        child.wait(std::chrono::seconds(60));

        // Every package so far: whole in the pool or absent; fetched only when there.
        for (int each : ids) {
            const long long rows = d.poolRows(each);
            ASSERT_LE(rows, 1);
            const bool marked = fetched(p, each, 205).value();
            if (rows == 1) {
                EXPECT_EQ(d.count("SELECT COUNT(*) FROM IPPERSONEN I JOIN POOLPAKETE P ON "
                                  "P.POOLPAKETID = I.POOLPAKETID WHERE P.POSTFACHPAKETID = :P",
                                  {{"P", each}}) +
                              d.count("SELECT COUNT(*) FROM IPMITGLIEDSCHAFTEN I JOIN POOLPAKETE "
                                      "P ON P.POOLPAKETID = I.POOLPAKETID WHERE "
                                      "P.POSTFACHPAKETID = :P",
                                      {{"P", each}}),
                          2);
            } else {
                EXPECT_FALSE(marked) << "marked fetched but not in the pool";
            }
        }
        (d.poolRows(id) == 1 ? killedInPool : killedBefore)++;
    }
    // The kills hit both sides of the commit.
    EXPECT_GT(killedInPool, 0);
    EXPECT_GT(killedBefore, 0);

    downloadCompletesAll(p, d, ids);
    // Every protocol under its own name is complete.
    for (const auto& e : fs::directory_iterator(d.dir / "Archiv/Import/Protokolle/2026_12"))
        if (e.path().extension() == ".pdf")
            EXPECT_NE(ymo::text::readFileBytes(e.path()).rfind("%%EOF"), std::string::npos)
                << e.path();
}

// Two downloads of one installation at the same moment (two workstations on one
// database): every package ends up in the pool once.
TEST(PostfachDownload, ParallelDownloadsStoreEachPackageOnce) {
    CommServerProcess p;
    Receiver d(p.port(), 205, "205;0;205;2", p.password(205));
    std::vector<int> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(sendPackage(p, 2051, PostfachPaketTypHoeher,
                                  clubTables(7000000100LL + i, "Neu" + std::to_string(i))));
    p.admin("/admin/fault", {{"delayMs", 30}});
    std::vector<std::unique_ptr<ymo::test::ChildProcess>> runs;
    for (int i = 0; i < 2; ++i)
        runs.push_back(std::make_unique<ymo::test::ChildProcess>(
            YMO_POOL_SESSION, std::vector<std::string>{d.dir.path().string()}, d.dir.path(),
            d.dir.path()));
    for (auto& r : runs)
        r->wait(std::chrono::seconds(300));
    downloadCompletesAll(p, d, ids);
}

// A server that stops answering in the middle of a download (stopped, its connection
// left open): the download ends after the answer bound with a text naming the server
// and the package, what was stored before stays, and once the server runs again the
// next download stores every package exactly once.
TEST(PostfachDownload, SilentServerMidDownloadKeepsWhatCameAndStoresNothingTwice) {
    CommServerProcess p;
    Receiver d(p.port(), 205, "205;0;205;2", p.password(205));
    d.pointTo(p.port(), p.password(205), "Antworttimeout=2\r\nVerbindungstimeout=2\r\n");
    const ymo::test::WeiterLaufen weiter{p.process().pid()};
    struct Case {
        const char* name;
        std::string (*stopAt)(int second);  // the log line after which the server stops
        std::string (*was)(int second);     // what the silent call was doing
        bool secondStored;                  // the package in hand was in the pool already
    } cases[] = {
        {"mitten im Paket",
         [](int b) {
             return "Abrufen der Tabelle MITGLIEDSCHAFTEN aus PostfachPaketID " +
                    std::to_string(b) + " in den Pool";
         },
         [](int b) {
             return "beim Abrufen der Tabelle MITGLIEDSCHAFTEN aus Postfachpaket " +
                    std::to_string(b);
         },
         false},
        {"beim Quittieren",
         [](int b) { return "Paket " + std::to_string(b) + " wurde importiert"; },
         [](int b) { return "beim Quittieren von Postfachpaket " + std::to_string(b); }, true},
    };
    std::vector<int> all;
    long long person = 7000000300LL;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<int> ids;
        for (int i = 0; i < 3; ++i)
            ids.push_back(sendPackage(p, 2051, PostfachPaketTypHoeher,
                                      clubTables(++person, "Still" + std::to_string(i))));
        all.insert(all.end(), ids.begin(), ids.end());
        d.log.clear();
        d.notices.clear();
        auto comm = d.comm();
        auto wache = std::make_shared<ServerWache>();
        comm->setWache(wache);
        const std::string stopAt = k.stopAt(ids[1]);
        bool stopped = false;
        comm->OnCommLogEvent = [&](const std::string& line) {
            d.log.push_back(line);
            if (line == stopAt && !stopped) {
                ::kill(p.process().pid(), SIGSTOP);
                stopped = true;
            }
        };
        int count = 0;
        bool ok = true;
        try {
            ok = comm->DownloadAllData(count, true);
        } catch (const ServerError&) {
            ok = false;  // the acknowledgement of a stored package failed
        }
        comm.reset();
        ::kill(p.process().pid(), SIGCONT);
        ASSERT_TRUE(stopped) << d.journal();
        EXPECT_FALSE(ok);
        EXPECT_EQ(wache->ausfall, "Der ComServer 127.0.0.1:" + std::to_string(p.port()) + " hat " +
                                      k.was(ids[1]) + " 2 Sekunden lang nicht geantwortet.");
        EXPECT_TRUE(d.notices.empty()) << d.journal();  // the window says it once
        EXPECT_EQ(d.poolRows(ids[0]), 1);
        EXPECT_EQ(fetched(p, ids[0], 205), std::optional<bool>(true));
        EXPECT_EQ(d.poolRows(ids[1]), k.secondStored ? 1 : 0);
        EXPECT_EQ(d.poolRows(ids[2]), 0);

        ASSERT_TRUE(d.comm()->DownloadAllData(count, true)) << d.journal();
        for (int id : all) {
            EXPECT_EQ(d.poolRows(id), 1) << id;
            EXPECT_EQ(fetched(p, id, 205), std::optional<bool>(true)) << id;
        }
        EXPECT_EQ(d.count("SELECT COUNT(*) FROM IPPERSONEN"), static_cast<long long>(all.size()));
    }
}
