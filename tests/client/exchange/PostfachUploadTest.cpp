// The postbox upload against a real YmoCommServer with its demo federation: a club
// (2051) and a district (205), each provisioned by a top-down download into a real
// local database, send their marked changes up. Packages are read back from the
// server (by the district that receives them), archives with 7z and the password.

#include <gtest/gtest.h>
#include <signal.h>

#include <QGuiApplication>
#include <map>
#include <regex>
#include <set>

#include "client/exchange/GlobalProjectTools.h"
#include "client/exchange/TdmComm.h"
#include "platform/db/JsonRows.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Text.h"
#include "tests/client/exchange/ExchangeInstallation.h"
#include "tests/standins/commserver/CommServerHarness.h"

using namespace ymo::exchange;
namespace db = ymo::db;
namespace fs = std::filesystem;
using ymo::test::ChildProcess;
using ymo::test::CommServerProcess;
using ymo::test::Installation;

namespace {

QGuiApplication& guiApp() {
    static int argc = 1;
    static char name[] = "PostfachUploadTest";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* a = new QGuiApplication(argc, argv);
    return *a;
}

struct Upload {
    bool ok = false;
    int p0 = 0, p1 = 0, p2 = 0;
    std::vector<int> ip;
};

Upload upload(Installation& i, const std::function<void(const std::string&)>& onLog = {}) {
    guiApp();
    auto c = i.comm();
    if (onLog)
        c->OnCommLogEvent = [&](const std::string& m) {
            i.log.push_back(m);
            onLog(m);
        };
    Upload u;
    u.ok = c->SendAllData(u.p0, u.p1, u.p2, u.ip);
    return u;
}

// A club or district with its scope downloaded from the server; nothing marked.
std::unique_ptr<Installation> provisioned(CommServerProcess& p, int lizenzId) {
    std::string lizenz = lizenzId == 205 ? "205;0;205;2" : "2051;2051;205;2";
    auto i = std::make_unique<Installation>(p.port(), lizenzId, p.password(lizenzId), lizenz);
    fs::create_directories(i->dir / "frReports");
    fs::copy_file(fs::path(YMO_SOURCE_DIR) / "client/frReports/prSendePaketProtokoll.xml",
                  i->dir / "frReports/prSendePaketProtokoll.xml");
    if (!i->comm()->DownloadAllDataVonObenNachUnten(0))
        throw std::runtime_error("Download fehlgeschlagen");
    i->log.clear();
    return i;
}

const std::vector<std::string>& flachTables() {
    static std::vector<std::string> t = [] {
        std::vector<std::string> v;
        for (int i = 0; i < ExportTablesFlachCount; ++i)
            v.push_back(ExportTablesFlachEnumToStr(static_cast<TExportTablesFlachEnum>(i)));
        return v;
    }();
    return t;
}

long long markedRows(Installation& i) {
    long long n = 0;
    for (const auto& t : flachTables())
        n += i.count("SELECT COUNT(*) FROM " + t + " WHERE UEBERTRAGEN = 1");
    return n;
}

// Club members with a current first-club membership.
std::vector<long long> currentMembers(Installation& i, int n) {
    db::Statement s(i.conn(),
                    "SELECT FIRST " + std::to_string(n) +
                        " P.PERSONID FROM PERSONEN P WHERE P.ERSTVEREINID = 2051 AND EXISTS "
                        "(SELECT 1 FROM MITGLIEDSCHAFTEN M WHERE M.PERSONID = P.PERSONID AND "
                        "M.MITGLIEDSTYPID = 0 AND M.AUSTRITTVEREIN IS NULL) ORDER BY P.PERSONID");
    s.execute();
    std::vector<long long> ids;
    while (s.fetch())
        ids.push_back(s.getInt64(0));
    return ids;
}

std::vector<nlohmann::json> rowsOf(CommServerProcess& p, const std::string& what) {
    auto j = p.inspect()[what]["rows"];
    return {j.begin(), j.end()};
}

std::set<std::string> tablesOf(CommServerProcess& p, int pid) {
    std::set<std::string> t;
    for (const auto& r : rowsOf(p, "tables"))
        if (r[0] == pid)
            t.insert(r[2].get<std::string>());
    return t;
}

bool complete(CommServerProcess& p, int pid) {
    for (const auto& r : rowsOf(p, "packages"))
        if (r[0] == pid)
            return r[4] == 1;
    return false;
}

// The key column of a table in a package, as the district receives it.
std::set<long long> keysSentUp(CommServerProcess& p, int pid, const std::string& table,
                               const std::string& key) {
    ymo::test::ServerClient district(p, 205);
    std::string text;
    district.server.SendPostfachTabelleToClient(pid, table, text);
    auto rows = db::parseJsonRows(text);
    size_t k = 0;
    while (rows.fields[k].name != key)
        ++k;
    std::set<long long> ids;
    for (const auto& r : rows.rows)
        ids.insert(r[k].asInt64());
    return ids;
}

// The archive opens with the password of the server account (kept in clear here).
std::string archivePassword(Installation& i) {
    ymo::IniFile ini(i.dir / "YmoClient.ini");
    return ini.value("ConnectionParams", "DSAuthenticationPassword").value_or("");
}

fs::path monthDir(Installation& i) {
    return i.dir / "Archiv" / "Export" / "2026_12";
}

int run7z(Installation& i, const std::vector<std::string>& args, std::string* out = nullptr) {
    ChildProcess z("/usr/bin/7z", args, i.dir.path(), i.dir.path());
    int rc = z.wait(std::chrono::seconds(120));
    if (out)
        *out = z.stdoutText();
    return rc;
}

// The entries of a zip, opened with the installation's archive password.
std::set<std::string> zipEntries(Installation& i, const fs::path& zip) {
    std::string out;
    EXPECT_EQ(run7z(i, {"l", "-slt", "-p" + archivePassword(i), zip.string()}, &out), 0) << out;
    std::set<std::string> names;
    bool entries = false;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("----------", 0) == 0)
            entries = true;
        else if (entries && line.rfind("Path = ", 0) == 0)
            names.insert(line.substr(7));
    }
    return names;
}

std::set<std::string> asJsonFiles(const std::set<std::string>& tables) {
    std::set<std::string> files;
    for (const auto& t : tables)
        files.insert(t + ".JSON");
    return files;
}

// Every zip under its final name opens with the password and holds exactly the
// tables its package has on the server; nothing else is left in the month's folder.
void expectArchiveMatchesServer(Installation& i, CommServerProcess& p) {
    for (const auto& e : fs::directory_iterator(monthDir(i))) {
        std::string name = e.path().filename().string();
        ASSERT_EQ(e.path().extension(), ".zip") << name;
        int pid = std::stoi(name);
        EXPECT_EQ(run7z(i, {"t", "-p" + archivePassword(i), e.path().string()}), 0) << name;
        EXPECT_EQ(zipEntries(i, e.path()), asJsonFiles(tablesOf(p, pid))) << name;
    }
}

// A zip under its final name is never half written: it opens and tests whole.
void expectFinalZipsWhole(Installation& i) {
    for (const auto& e : fs::directory_iterator(monthDir(i))) {
        bool finalZip = e.path().extension() == ".zip" && e.path().filename().string()[0] != '.';
        if (finalZip) {
            EXPECT_EQ(run7z(i, {"t", "-p" + archivePassword(i), e.path().string()}), 0) << e.path();
        }
    }
}

void expectNoDataLines(const Installation& i, std::set<std::string> kinds) {
    for (std::string k : {"Höher", "Flach", "YMO", "HöherIP"}) {
        bool line = i.logged("Für Pakettyp \"" + k + "\" gibt es keine Daten zum Exportieren");
        EXPECT_EQ(line, kinds.count(k) == 1) << k;
    }
}

}  // namespace

TEST(PostfachUpload, ClubPackagesByKindWithArchiveAndProtocol) {
    CommServerProcess p;
    auto club = provisioned(p, 2051);
    Installation& c = *club;
    ASSERT_EQ(markedRows(c), 0);
    auto members = currentMembers(c, 3);
    ASSERT_EQ(members.size(), 3u);
    const long long ended = members[2];

    struct Case {
        std::string name;
        std::function<void()> mark;
        bool p0, p1, p2;
        std::set<std::string> noData;
        std::function<void(const Upload&)> check;
    };
    std::vector<Case> cases = {
        {"nur ZUSATZFELDER",
         [&] {
             c.conn().execute(
                 "INSERT INTO ZUSATZFELDTYPEN (ZUSATZFELDTYPID, ZUSATZFELDNAME, UEBERTRAGEN) "
                 "VALUES (9001, 'Schuhgröße', 0)");
             c.conn().execute(
                 "INSERT INTO ZUSATZFELDER (ZUSATZFELDID, ZUSATZFELDTYPID, MITGLIEDSCHAFTID, "
                 "ZUSATZFELD, UEBERTRAGEN) SELECT 1, 9001, MIN(MITGLIEDSCHAFTID), '44', 1 FROM "
                 "MITGLIEDSCHAFTEN");
         },
         false,
         true,
         false,
         {"Höher", "YMO", "HöherIP"},
         [&](const Upload& u) {
             EXPECT_EQ(tablesOf(p, u.p1), std::set<std::string>{"ZUSATZFELDER"});
         }},
        {"nur VEREINE",
         [&] {
             c.conn().execute(
                 "UPDATE VEREINE SET VEREINNAMEKURZ = 'SG W.', UEBERTRAGEN = 1 "
                 "WHERE VEREINID = 2051");
         },
         false,
         false,
         true,
         {"Höher", "Flach", "HöherIP"},
         [&](const Upload& u) {
             EXPECT_EQ(tablesOf(p, u.p2), std::set<std::string>{"VEREINE"});
             long long t = p.inspect()["transferId"];
             EXPECT_GT(t, 1001);
             EXPECT_EQ(c.count("SELECT TRANSFERID FROM VEREINE WHERE VEREINID = 2051"), t);
             EXPECT_TRUE(c.logged("TransferID " + std::to_string(t) +
                                  " wurde in der Tabelle VEREINE gesetzt"));
         }},
        {"Mitgliedschaft im Vorjahr beendet",
         [&] {
             c.conn().execute(
                 "UPDATE MITGLIEDSCHAFTEN SET AUSTRITTVEREIN = '2025-06-30' "
                 "WHERE PERSONID = :P",
                 {{"P", ended}});
             c.conn().execute(
                 "UPDATE PERSONEN SET ORT = 'Weinberg', UEBERTRAGEN = 1 "
                 "WHERE PERSONID = :P",
                 {{"P", ended}});
         },
         false,
         true,
         false,
         {"Höher", "YMO", "HöherIP"},
         [&](const Upload& u) { EXPECT_EQ(tablesOf(p, u.p1), std::set<std::string>{"PERSONEN"}); }},
        {"Mitglied mit Pass und Kontakt",
         [&] {
             c.conn().execute(
                 "UPDATE PERSONEN SET NAMEN = 'Übermuth', UEBERTRAGEN = 1 "
                 "WHERE PERSONID = :P",
                 {{"P", members[0]}});
             c.conn().execute("UPDATE PASSDATEN SET UEBERTRAGEN = 1 WHERE PERSONID = :P",
                              {{"P", members[1]}});
             c.conn().execute(
                 "INSERT INTO KONTAKTE (KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT) "
                 "VALUES (205100000001, :P, 1, 'uebermuth@example.org')",
                 {{"P", members[0]}});
         },
         true,
         true,
         false,
         {"YMO", "HöherIP"},
         [&](const Upload& u) {
             EXPECT_EQ(tablesOf(p, u.p0),
                       (std::set<std::string>{"PERSONEN", "KONTAKTE", "PASSDATEN"}));
             EXPECT_EQ(tablesOf(p, u.p1),
                       (std::set<std::string>{"PERSONEN", "KONTAKTE", "PASSDATEN"}));
             // The person with the changed pass goes up with the pass.
             EXPECT_EQ(keysSentUp(p, u.p0, "PERSONEN", "PERSONID"),
                       (std::set<long long>{members[0], members[1]}));
             // The send protocol names the person.
             auto pdf = c.dir / "Archiv/Export/Protokolle/2026_12" /
                        ("Sendepaket_" + std::to_string(u.p0) + "_" +
                         std::to_string(c.count("SELECT VEREINNR FROM VEREINE WHERE VEREINID = "
                                                "2051")) +
                         ".pdf");
             ASSERT_TRUE(fs::exists(pdf)) << pdf;
             ChildProcess t("/usr/bin/pdftotext", {pdf.string(), "-"}, c.dir.path(), c.dir.path());
             ASSERT_EQ(t.wait(std::chrono::seconds(60)), 0);
             EXPECT_NE(t.stdoutText().find("Übermuth"), std::string::npos) << t.stdoutText();
             EXPECT_NE(t.stdoutText().find("Sendeprotokoll Postfachpaket " + std::to_string(u.p0)),
                       std::string::npos);
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        c.log.clear();
        k.mark();
        auto u = upload(c);
        EXPECT_TRUE(u.ok);
        EXPECT_EQ(u.p0 > 0, k.p0);
        EXPECT_EQ(u.p1 > 0, k.p1);
        EXPECT_EQ(u.p2 > 0, k.p2);
        EXPECT_TRUE(u.ip.empty());
        for (int pid : {u.p0, u.p1, u.p2}) {
            if (pid > 0) {
                EXPECT_TRUE(complete(p, pid)) << pid;
            }
        }
        expectNoDataLines(c, k.noData);
        // A package of kind 0 or 1 resets each of the eleven kind-1 tables in turn,
        // whether or not it had rows in the package.
        std::vector<std::string> reset, eleven;
        for (const auto& line : c.log)
            if (line.rfind("MarkAsTransfered", 0) == 0)
                reset.push_back(line);
        for (int t = 0; (k.p0 || k.p1) && t < ExportTablesFlachCount; ++t)
            eleven.push_back("MarkAsTransfered für Tabelle " +
                             ExportTablesFlachEnumToStr(static_cast<TExportTablesFlachEnum>(t)));
        EXPECT_EQ(reset, eleven);
        k.check(u);
        EXPECT_EQ(markedRows(c), 0);
        EXPECT_EQ(c.count("SELECT COUNT(*) FROM VEREINE WHERE UEBERTRAGEN = 1"), 0);
        EXPECT_EQ(c.log.back(), "ComServer getrennt");
    }
    // Several uploads in one month: each zip holds its own package's tables only.
    EXPECT_FALSE(archivePassword(c).empty());
    expectArchiveMatchesServer(c, p);
    // Nothing left to send.
    c.log.clear();
    EXPECT_FALSE(upload(c).ok);
    EXPECT_EQ(c.log, std::vector<std::string>{"Es gibt nichts zum exportieren"});
}

TEST(PostfachUpload, DistrictPassesPoolRowsOnPerPoolPackage) {
    CommServerProcess p;
    auto district = provisioned(p, 205);
    Installation& d = *district;
    auto& c = d.conn();
    std::vector<long long> pools;
    for (int i = 0; i < 2; ++i) {
        pools.push_back(c.genId("GEN_POOLPAKETE_ID"));
        c.execute(
            "INSERT INTO POOLPAKETE (POOLPAKETID, POSTFACHPAKETID, ZEITPUNKT, ABSENDERTYP, "
            "ABSENDERNR, ABSENDERNAME) VALUES (:P, :P, '2026-12-01', 0, 2051, 'SG')",
            {{"P", pools.back()}});
    }
    auto person = [&](int ip, long long pool, int weiter) {
        c.execute(
            "INSERT INTO IPPERSONEN (IPPERSONID, POOLPAKETID, PERSONID, NAMEN, VORNAME, "
            "GESCHLECHT, GEBURTSDATUM, WEITERREICHEN) VALUES (:I, :P, :I, 'Pool', 'Anna', "
            "0, '1990-01-01', :W)",
            {{"I", ip}, {"P", pool}, {"W", weiter}});
    };
    person(11, pools[0], 1);
    person(12, pools[0], 0);
    person(21, pools[1], 1);

    auto u = upload(d);
    EXPECT_TRUE(u.ok) << testing::PrintToString(d.log);
    // The kind-0 test counts the pool tables: a package without tables is opened.
    EXPECT_GT(u.p0, 0);
    EXPECT_TRUE(tablesOf(p, u.p0).empty());
    EXPECT_TRUE(complete(p, u.p0));
    EXPECT_EQ(u.p1, 0);
    EXPECT_EQ(u.p2, 0);
    ASSERT_EQ(u.ip.size(), 2u);
    for (int pid : u.ip) {
        EXPECT_EQ(tablesOf(p, pid), std::set<std::string>{"IPPERSONEN"});
        EXPECT_TRUE(complete(p, pid));
    }
    expectNoDataLines(d, {"Flach", "YMO"});
    EXPECT_TRUE(d.logged("ExportHoeherIP IPPERSONEN"));
    // The passed-on rows left the pool with their split-off packages; the rest stays.
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM IPPERSONEN WHERE WEITERREICHEN = 1"), 0);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM IPPERSONEN WHERE IPPERSONID = 12"), 1);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM POOLPAKETE"), 2);
    expectArchiveMatchesServer(d, p);
}

TEST(PostfachUpload, FailedPackagesReturnFalseAndKeepEveryMark) {
    CommServerProcess p;
    auto club = provisioned(p, 2051);
    Installation& c = *club;
    auto members = currentMembers(c, 2);
    struct Case {
        std::string name;
        nlohmann::json fault;
        std::string line;
    } cases[] = {
        {"Prüfsumme falsch",
         {{"wrongChecksum", true}},
         "[FEHLER] Unterschied bei MD5 vergleich für Tabelle PERSONEN"},
        {"Paketnummer 0", {{"packageIdZero", true}}, "[FEHLER] Die PostfachPaketID ist 0"},
        {"Tabelle abgelehnt",
         {{"failTable", "KONTAKTE"}},
         "[FEHLER] Der Export wurde abgebrochen: "},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        c.log.clear();
        for (long long m : members)
            c.conn().execute("UPDATE PERSONEN SET UEBERTRAGEN = 1 WHERE PERSONID = :P", {{"P", m}});
        c.conn().execute(
            "INSERT INTO KONTAKTE (KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT) "
            "VALUES (GEN_ID(GEN_KONTAKTE_ID, 1) + 205200000000, :P, 1, 'x@example.org')",
            {{"P", members[0]}});
        const long long marked = markedRows(c);
        p.admin("/admin/fault", k.fault);
        auto u = upload(c);
        EXPECT_FALSE(u.ok);
        EXPECT_TRUE(c.logged(k.line));
        EXPECT_EQ(markedRows(c), marked);
        p.admin("/admin/fault", nlohmann::json::object());
        // Sent again in full once the server is well.
        u = upload(c);
        EXPECT_TRUE(u.ok);
        EXPECT_EQ(keysSentUp(p, u.p0, "PERSONEN", "PERSONID"),
                  (std::set<long long>{members[0], members[1]}));
        EXPECT_EQ(markedRows(c), 0);
    }
    // Tables whose checksum did not match never reach the archive.
    expectArchiveMatchesServer(c, p);
}

TEST(PostfachUpload, RowChangedDuringTheUploadKeepsItsMark) {
    CommServerProcess p;
    auto club = provisioned(p, 2051);
    Installation& c = *club;
    auto members = currentMembers(c, 2);
    for (long long m : members)
        c.conn().execute("UPDATE PERSONEN SET UEBERTRAGEN = 1 WHERE PERSONID = :P", {{"P", m}});
    for (long long k : {205300000001LL, 205300000002LL})
        c.conn().execute(
            "INSERT INTO KONTAKTE (KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT) "
            "VALUES (:K, :P, 1, 'alt@example.org')",
            {{"K", k}, {"P", members[0]}});
    // While the flat package goes out, after its persons and contacts were sent, the
    // user edits one person and one contact and enters a new contact.
    db::Connection user(c.db.params());
    auto u = upload(c, [&](const std::string& line) {
        if (line != "ExportFlach MITGLIEDSTYPEN")
            return;
        user.execute("UPDATE PERSONEN SET VORNAME = 'Neu' WHERE PERSONID = :P",
                     {{"P", members[1]}});
        user.execute(
            "UPDATE KONTAKTE SET KONTAKT = 'neu@example.org' WHERE KONTAKTID = "
            "205300000002");
        user.execute(
            "INSERT INTO KONTAKTE (KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT) "
            "VALUES (205300000003, :P, 1, 'dazu@example.org')",
            {{"P", members[1]}});
    });
    EXPECT_TRUE(u.ok) << testing::PrintToString(c.log);
    auto mark = [&](const std::string& table, const std::string& key, long long id) {
        return c.count("SELECT UEBERTRAGEN FROM " + table + " WHERE " + key + " = :K", {{"K", id}});
    };
    EXPECT_EQ(mark("PERSONEN", "PERSONID", members[0]), 0);
    EXPECT_EQ(mark("PERSONEN", "PERSONID", members[1]), 1);
    EXPECT_EQ(mark("KONTAKTE", "KONTAKTID", 205300000001), 0);
    EXPECT_EQ(mark("KONTAKTE", "KONTAKTID", 205300000002), 1);
    EXPECT_EQ(mark("KONTAKTE", "KONTAKTID", 205300000003), 1);
    // The next upload carries the edits.
    u = upload(c);
    EXPECT_TRUE(u.ok);
    EXPECT_EQ(keysSentUp(p, u.p0, "PERSONEN", "PERSONID"), std::set<long long>{members[1]});
    EXPECT_EQ(keysSentUp(p, u.p0, "KONTAKTE", "KONTAKTID"),
              (std::set<long long>{205300000002, 205300000003}));
    EXPECT_EQ(markedRows(c), 0);
}

TEST(PostfachUpload, ServerKilledMidPackageLosesNoChange) {
    std::set<long long> marked;
    auto p = std::make_unique<CommServerProcess>();
    auto club = provisioned(*p, 2051);
    Installation& c = *club;
    for (long long m : currentMembers(c, 5)) {
        c.conn().execute("UPDATE PERSONEN SET UEBERTRAGEN = 1 WHERE PERSONID = :P", {{"P", m}});
        marked.insert(m);
    }
    const long long before = markedRows(c);
    auto u = upload(c, [&](const std::string& line) {
        if (line == "JASON Object erzeugt für Tabelle PERSONEN")
            p->process().kill();
    });
    EXPECT_FALSE(u.ok);
    EXPECT_EQ(markedRows(c), before);
    EXPECT_TRUE(c.logged("[FEHLER] Der Export wurde abgebrochen: "));
    // No archive under a final name, no plain table left behind.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(monthDir(c), ec))
        ADD_FAILURE() << e.path();

    // A new server: the next upload sends every change.
    p = std::make_unique<CommServerProcess>();
    c.pointTo(p->port(), p->password(2051));
    u = upload(c);
    EXPECT_TRUE(u.ok);
    EXPECT_EQ(keysSentUp(*p, u.p0, "PERSONEN", "PERSONID"), marked);
    EXPECT_EQ(markedRows(c), 0);
}

TEST(PostfachUpload, KilledClientLosesNoChangeAndLeavesNoHalfZip) {
    CommServerProcess p;
    auto club = provisioned(p, 2051);
    Installation& c = *club;
    std::set<long long> marked, contacts;
    for (long long m : currentMembers(c, 8)) {
        c.conn().execute("UPDATE PERSONEN SET UEBERTRAGEN = 1 WHERE PERSONID = :P", {{"P", m}});
        c.conn().execute("UPDATE PASSDATEN SET UEBERTRAGEN = 1 WHERE PERSONID = :P", {{"P", m}});
        long long k = 205400000000 + m % 100000;
        c.conn().execute(
            "INSERT INTO KONTAKTE (KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT) "
            "VALUES (:K, :P, 1, 'k@example.org')",
            {{"K", k}, {"P", m}});
        marked.insert(m);
        contacts.insert(k);
    }
    const fs::path child = fs::path(YMO_BUILD_DIR) / "tests/upload_child";
    // Killed at moments inside and between the packages, then at moments in time.
    std::vector<std::string> moments = {
        "ExportHoeher KONTAKTE",
        "SetPaketEmpfaenger nach erfolgreicher Übertragung für PostfachPaketID",
        "JASON Object erzeugt für Tabelle PASSDATEN",
        "ExportFlach BANKDATEN",
        "MarkAsTransfered für Tabelle PERSONEN",
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m);
        ChildProcess k(child, {c.dir.path().string(), m}, c.dir.path(), c.dir.path());
        k.wait(std::chrono::seconds(300));
        EXPECT_NE(k.stdoutText().find(m), std::string::npos) << k.stdoutText();
        EXPECT_EQ(k.stdoutText().find("ERGEBNIS"), std::string::npos);
        expectFinalZipsWhole(c);
    }
    // Killed at moments in time after the upload connected.
    for (int ms : {0, 60, 200, 500}) {
        ChildProcess k(child, {c.dir.path().string(), ""}, c.dir.path(), c.dir.path());
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (k.running() && k.stdoutText().find("ComServer verbunden") == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        k.kill();
        expectFinalZipsWhole(c);
    }
    // A timed kill may come after a child finished its upload; then nothing is left to send.
    c.log.clear();
    auto u = upload(c);
    EXPECT_TRUE(u.ok || c.logged("Es gibt nichts zum exportieren")) << c.journal();
    EXPECT_EQ(markedRows(c), 0);
    // Every change reached the district in some completed package.
    std::set<long long> persons, sentContacts;
    for (const auto& r : rowsOf(p, "packages")) {
        int pid = r[0];
        if (r[1] != 2051 || r[2] != 0 || r[4] != 1)
            continue;
        auto tables = tablesOf(p, pid);
        if (tables.count("PERSONEN"))
            for (long long id : keysSentUp(p, pid, "PERSONEN", "PERSONID"))
                persons.insert(id);
        if (tables.count("KONTAKTE"))
            for (long long id : keysSentUp(p, pid, "KONTAKTE", "KONTAKTID"))
                sentContacts.insert(id);
    }
    for (long long m : marked)
        EXPECT_EQ(persons.count(m), 1u) << m;
    for (long long k : contacts)
        EXPECT_EQ(sentContacts.count(k), 1u) << k;
    // Leftovers of the killed uploads are gone; every zip is whole and matches.
    expectArchiveMatchesServer(c, p);
}

// A server that stops answering in the middle of an upload (stopped, its connection
// left open): the call ends after the answer bound with a text that names the server
// and what was being sent, no mark is reset that the server did not confirm, a
// package completed before stays done, and once the server runs again the next upload
// sends the rest exactly once.
TEST(PostfachUpload, SilentServerEndsTheUploadWithinItsBoundAndNothingTravelsTwice) {
    CommServerProcess p;
    auto club = provisioned(p, 2051);
    Installation& c = *club;
    c.pointTo(p.port(), p.password(2051), "Antworttimeout=2\r\nVerbindungstimeout=2\r\n");
    auto members = currentMembers(c, 3);
    const ymo::test::WeiterLaufen weiter{p.process().pid()};
    struct Case {
        const char* name;
        const char* stopAt;  // the log line after which the server stops
        const char* table;   // the table in hand when it stops
        int packagesDone;    // packages completed before it stops
    } cases[] = {
        {"im ersten Paket", "JASON Object erzeugt für Tabelle KONTAKTE", "KONTAKTE", 0},
        {"nach dem flachen Paket", "ExportYMO BEZIRKE", "VEREINE", 2},
    };
    int kontakt = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::set<long long> before;
        for (const auto& r : rowsOf(p, "packages"))
            before.insert(r[0].get<long long>());
        for (long long m : members)
            c.conn().execute(
                "UPDATE PERSONEN SET ORT = 'Neustadt', UEBERTRAGEN = 1 "
                "WHERE PERSONID = :P",
                {{"P", m}});
        c.conn().execute(
            "INSERT INTO KONTAKTE (KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT) "
            "VALUES (:K, :P, 1, 'still@example.org')",
            {{"K", 205400000000LL + ++kontakt}, {"P", members[0]}});
        c.conn().execute(
            "UPDATE VEREINE SET VEREINNAMEKURZ = :N, UEBERTRAGEN = 1 "
            "WHERE VEREINID = 2051",
            {{"N", "SG " + std::to_string(kontakt)}});
        const long long marked = markedRows(c);

        c.log.clear();
        auto comm = c.comm();
        auto wache = std::make_shared<ServerWache>();
        comm->setWache(wache);
        std::chrono::steady_clock::time_point stopped{};
        comm->OnCommLogEvent = [&](const std::string& line) {
            c.log.push_back(line);
            if (line == k.stopAt && stopped == std::chrono::steady_clock::time_point{}) {
                ::kill(p.process().pid(), SIGSTOP);
                stopped = std::chrono::steady_clock::now();
            }
        };
        Upload u;
        u.ok = comm->SendAllData(u.p0, u.p1, u.p2, u.ip);
        const auto waited = std::chrono::steady_clock::now() - stopped;
        comm.reset();
        ::kill(p.process().pid(), SIGCONT);
        ASSERT_NE(stopped, std::chrono::steady_clock::time_point{}) << c.journal();
        EXPECT_FALSE(u.ok);
        // The bound is 2 s; the stop must never again mean minutes of silence.
        EXPECT_LT(waited, std::chrono::seconds(12));
        const std::regex text("Der ComServer 127\\.0\\.0\\.1:" + std::to_string(p.port()) +
                              " hat beim Senden der Tabelle " + k.table +
                              " in Postfachpaket [0-9]+ 2 Sekunden lang nicht geantwortet\\.");
        EXPECT_TRUE(std::regex_match(wache->ausfall, text)) << wache->ausfall;
        EXPECT_TRUE(c.logged("[FEHLER] Der Export wurde abgebrochen: " + wache->ausfall))
            << c.journal();
        // Only what a completed package carried lost its mark.
        EXPECT_EQ(markedRows(c), k.packagesDone > 0 ? 0 : marked);
        EXPECT_EQ(c.count("SELECT UEBERTRAGEN FROM VEREINE WHERE VEREINID = 2051"), 1);

        // The server runs again; it finishes what it still held, and the next upload
        // sends what is left.
        u = upload(c);
        EXPECT_TRUE(u.ok) << c.journal();
        EXPECT_EQ(markedRows(c), 0);
        EXPECT_EQ(c.count("SELECT UEBERTRAGEN FROM VEREINE WHERE VEREINID = 2051"), 0);
        std::map<int, int> complete;  // kind -> completed packages of this case
        for (const auto& r : rowsOf(p, "packages")) {
            if (before.count(r[0].get<long long>()) || r[1] != 2051)
                continue;
            if (r[4] == 1)
                ++complete[r[2].get<int>()];
            else  // the package in hand when the server stopped reaches nobody
                for (const auto& e : rowsOf(p, "receivers"))
                    EXPECT_NE(e[0], r[0]) << "incomplete package " << r[0] << " has receivers";
        }
        EXPECT_EQ(complete, (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}}));
        if (k.packagesDone == 0)
            EXPECT_EQ(keysSentUp(p, u.p0, "PERSONEN", "PERSONID"),
                      std::set<long long>(members.begin(), members.end()));
        else
            EXPECT_EQ(u.p0 + u.p1, 0);  // the person packages were not sent again
    }
}
