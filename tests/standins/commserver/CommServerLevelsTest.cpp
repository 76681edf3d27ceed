// The real client's provisioning and top-down download at each level against a real
// YmoCommServer with the demo federation: what each flow fetched, table by table, is
// counted from the client's own log lines, so a scope rule of the server that took
// away a row any level needs (or added one) shows here.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "tests/client/exchange/ProvisioningFixture.h"
#include "tests/standins/commserver/CommServerHarness.h"

using ymo::test::CommServerProcess;

namespace {

// "Importiere Tabelle: %s   %d" lines, summed per table.
std::map<std::string, int> fetched(const std::vector<std::string>& log) {
    const std::string head = "Importiere Tabelle: ";
    std::map<std::string, int> n;
    for (const auto& line : log)
        if (line.rfind(head, 0) == 0) {
            auto gap = line.find("   ", head.size());
            n[line.substr(head.size(), gap - head.size())] += std::stoi(line.substr(gap + 3));
        }
    return n;
}

std::string text(const std::map<std::string, int>& n) {
    std::string s;
    for (const auto& [table, count] : n)
        if (count > 0)
            s += table + "=" + std::to_string(count) + " ";
    return s;
}

std::vector<std::string> errors(const std::vector<std::string>& log) {
    std::vector<std::string> e;
    for (const auto& line : log)
        if (line.find("[FEHLER]") != std::string::npos)
            e.push_back(line);
    return e;
}

// The rows an installation's real client fetches: by its provisioning, and by a
// whole top-down download from transfer ID 0 afterwards (non-empty tables).
std::pair<std::string, std::string> fetchedBy(CommServerProcess& p, int lizenzId) {
    ymo::test::TempDir dir;
    ymo::test::ProvisioningFolder f(dir.path(), p.port(), lizenzId, p.password(lizenzId));
    std::vector<std::string> log, notices;
    EXPECT_TRUE(f.comm(log, notices)->CreateErstausstattung(lizenzId, "", 0, [] { return true; }))
        << testing::PrintToString(log);
    EXPECT_TRUE(notices.empty()) << testing::PrintToString(notices);
    EXPECT_TRUE(errors(log).empty()) << testing::PrintToString(errors(log));
    const std::string provisioned = text(fetched(log));

    // The whole top-down download again, from transfer ID 0 on both sides.
    ymo::test::ServerClient(p, lizenzId).server.SetLastTransfertID(lizenzId, 0);
    log.clear();
    auto services = ymo::test::ProvisioningServices(
        f.dir, [&notices](const std::string& m) { notices.push_back(m); });
    services.provisioning = false;
    ymo::exchange::TdmComm comm(services);
    comm.OnCommLogEvent = [&log](const std::string& m) { log.push_back(m); };
    EXPECT_TRUE(comm.DownloadAllDataVonObenNachUnten(0)) << testing::PrintToString(log);
    EXPECT_TRUE(notices.empty()) << testing::PrintToString(notices);
    EXPECT_TRUE(errors(log).empty()) << testing::PrintToString(errors(log));
    return {provisioned, text(fetched(log))};
}

// "TABLE=n ..." with the counts of `more` added.
std::string plus(const std::string& tables, const std::map<std::string, int>& more) {
    std::map<std::string, int> n;
    std::istringstream in(tables);
    std::string item;
    while (in >> item)
        n[item.substr(0, item.find('='))] = std::stoi(item.substr(item.find('=') + 1));
    for (const auto& [table, k] : more)
        n[table] += k;
    return text(n);
}

}  // namespace

TEST(CommServerLevels, ProvisioningAndDownloadFetchWhatEachLevelNeeds) {
    CommServerProcess p;
    // Counted with the server as it was before the scope rules: every level must
    // fetch exactly this. Master data with the federation office's own row (every
    // level), the billing tables (only the provisioning), and the person, officials
    // and bank-data flows (club, district; the federation office the officials of
    // every region and district and these persons only).
    const std::string master =
        "BEITRAGSKLASSEN=4 BEZIRKE=2 BEZIRKFUNKTTYPEN=3 DORV=1 DORVFUNKTTYPEN=3 GAUE=3 "
        "GAUFUNKTTYPEN=3 INTERESSENTYPEN=4 MITGLIEDSTYPEN=2 VEREINE=6 VEREINFUNKTTYPEN=3 ";
    const std::string club =
        "BANKDATENVEREIN=1 BEITRAGSKLASSEN=4 BEZIRKE=2 BEZIRKFUNKTIONAERE=1 BEZIRKFUNKTTYPEN=3 "
        "DORV=1 DORVFUNKTIONAERE=1 DORVFUNKTTYPEN=3 GAUE=3 GAUFUNKTIONAERE=2 GAUFUNKTTYPEN=3 "
        "INTERESSENTYPEN=4 KONTAKTE=14 MITGLIEDSCHAFTEN=50 MITGLIEDSTYPEN=2 PASSDATEN=50 "
        "PERSONEN=53 VEREINE=6 VEREINFUNKTIONAERE=6 VEREINFUNKTTYPEN=3 ";
    const std::string district =
        "BANKDATENGAU=1 BANKDATENVEREIN=2 BEITRAGSKLASSEN=4 BEZIRKE=2 BEZIRKFUNKTIONAERE=1 "
        "BEZIRKFUNKTTYPEN=3 DORV=1 DORVFUNKTIONAERE=1 DORVFUNKTTYPEN=3 GAUE=3 "
        "GAUFUNKTIONAERE=2 GAUFUNKTTYPEN=3 INTERESSENTYPEN=4 KONTAKTE=25 MITGLIEDSCHAFTEN=100 "
        "MITGLIEDSTYPEN=2 PASSDATEN=100 PERSONEN=100 VEREINE=6 VEREINFUNKTIONAERE=6 "
        "VEREINFUNKTTYPEN=3 ";
    // Two offices in each of three districts, one in each of two regions, one of the
    // office itself, held by four persons.
    const std::string federation = plus(master, {{"BEZIRKFUNKTIONAERE", 2},
                                                 {"DORVFUNKTIONAERE", 1},
                                                 {"GAUFUNKTIONAERE", 6},
                                                 {"PERSONEN", 4}});
    // With the club fee list of the demo: two age classes, one list, three positions.
    const std::string billing =
        "ARTIKEL=6 ARTIKELGRUPPEN=2 MABRECHNUNGSGRP=1 MABRECHNUNGSKLASSEN=2 MABRECHNUNGSPOS=3 ";
    const std::string vat = "MWSTSAETZE=3 ";
    // The provisioning's text in table order: the billing tables sort in among them.
    auto withBilling = [&](const std::string& tables) { return plus(tables + billing + vat, {}); };
    struct Case {
        int lizenzId;
        std::string provisioned;  // rows fetched by the provisioning, non-empty tables
        std::string downloaded;   // rows fetched by a download from transfer ID 0
    } cases[] = {
        {1051, withBilling(club), club},
        {105, withBilling(district), district},
        {11, withBilling(master), master},
        {1, withBilling(federation), federation},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.lizenzId);
        auto [provisioned, downloaded] = fetchedBy(p, k.lizenzId);
        EXPECT_EQ(provisioned, k.provisioned);
        EXPECT_EQ(downloaded, k.downloaded);
    }

    // District 105 sends a new member of club 1051 it took over in a Flach package (his
    // person, membership and pass application): the club and its district fetch exactly
    // these three rows more, the region and the federation office nothing more.
    ymo::test::ServerClient sender(p, 105);
    const int id =
        sender.server.CreateNewPostfachPaketInDB(105, ymo::exchange::PostfachPaketTypFlach, "");
    auto table = [](const std::string& fields, const std::string& row) {
        return "{\"fields\":[" + fields + "],\"rows\":[[" + row + "]]}";
    };
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"PERSONEN",
         table(
             R"({"name":"PERSONID","type":"BIGINT"},{"name":"NAMEN","type":"VARCHAR","length":50},)"
             R"({"name":"VORNAME","type":"VARCHAR","length":50},{"name":"GESCHLECHT","type":"SMALLINT"},)"
             R"({"name":"GEBURTSDATUM","type":"DATE"},{"name":"ERSTVEREINID","type":"INTEGER"})",
             R"(1051000000001,"Amberger","Zenzi",0,"2001-04-12",1051)")},
        {"MITGLIEDSCHAFTEN",
         table(
             R"({"name":"MITGLIEDSCHAFTID","type":"BIGINT"},{"name":"VEREINID","type":"INTEGER"},)"
             R"({"name":"PERSONID","type":"BIGINT"},{"name":"MITGLIEDSTYPID","type":"INTEGER"},)"
             R"({"name":"INTERESSEN","type":"INTEGER"})",
             "1051000000002,1051,1051000000001,0,1")},
        {"PASSDATEN",
         table(
             R"({"name":"PASSDATENID","type":"BIGINT"},{"name":"PERSONID","type":"BIGINT"},)"
             R"({"name":"ERSTVEREINID","type":"INTEGER"},{"name":"NAMEN","type":"VARCHAR","length":50},)"
             R"({"name":"VORNAME","type":"VARCHAR","length":50},{"name":"GEBURTSDATUM","type":"DATE"},)"
             R"({"name":"ANTRAGSTYP","type":"INTEGER"},{"name":"PASSSTATUS","type":"INTEGER"})",
             R"(1051000000003,1051000000001,1051,"Amberger","Zenzi","2001-04-12",1,0)")},
    };
    for (const auto& [name, t] : tables)
        sender.server.SaveTableInPostfachPaketTabellen(id, name, t);
    sender.server.SetPaketEmpfaenger(id, 105, ymo::exchange::PostfachPaketTypFlach);
    const std::map<std::string, int> newMember{
        {"PERSONEN", 1}, {"MITGLIEDSCHAFTEN", 1}, {"PASSDATEN", 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE("after the Flach package: " + std::to_string(k.lizenzId));
        const bool inScope = k.lizenzId == 1051 || k.lizenzId == 105;
        auto [provisioned, downloaded] = fetchedBy(p, k.lizenzId);
        EXPECT_EQ(provisioned,
                  plus(k.provisioned, inScope ? newMember : std::map<std::string, int>{}));
        EXPECT_EQ(downloaded,
                  plus(k.downloaded, inScope ? newMember : std::map<std::string, int>{}));
    }
}

// The federation office finds in its postbox what its regions would have sent about
// their clubs' new first members, as a district takes them in: each person with one
// first-club membership captured by club and district but not yet by the federation,
// and one first-pass application still applied, without number or release. Nobody
// else has a package, and the server's own data holds none of them.
TEST(CommServerLevels, TheFederationOfficesPostboxHoldsItsRegionsNewFirstMembers) {
    CommServerProcess p;
    for (int other : {11, 12, 105, 205, 206, 1051, 2062})
        EXPECT_TRUE(ymo::test::ServerClient(p, other)
                        .server.GetPostfachPaketeIdsForDownload(other)
                        ->rows.empty())
            << other;
    ymo::test::ServerClient dorv(p, 1);
    auto ids = dorv.server.GetPostfachPaketeIdsForDownload(1);
    ASSERT_TRUE(ids.has_value());
    ASSERT_EQ(ids->rows.size(), 2u);

    const std::map<int, size_t> erwartet{{1, 4}, {2, 8}};  // by region: two per club
    std::map<int, size_t> gesehen;
    std::set<long long> personen;
    for (size_t i = 0; i < ids->rows.size(); ++i) {
        const int pid = static_cast<int>(ids->rows[i][0].asInt64());
        std::string liste, absName, note;
        int absTyp = -1, absId = 0;
        ymo::db::Timestamp when;
        ASSERT_TRUE(
            dorv.server.SendPostfachHeaderToClient(pid, liste, absTyp, absId, absName, note, when));
        SCOPED_TRACE(absName);
        EXPECT_EQ(absTyp, 2);  // a region
        EXPECT_EQ(liste, "PERSONEN;MITGLIEDSCHAFTEN;PASSDATEN");
        auto tabelle = [&](const char* name) {
            std::string text;
            dorv.server.SendPostfachTabelleToClient(pid, name, text);
            const nlohmann::json t = nlohmann::json::parse(text);
            std::vector<std::map<std::string, nlohmann::json>> rows;
            for (const auto& r : t["rows"]) {
                std::map<std::string, nlohmann::json> row;
                for (size_t c = 0; c < t["fields"].size(); ++c)
                    row[t["fields"][c]["name"].get<std::string>()] = r[c];
                rows.push_back(std::move(row));
            }
            return rows;
        };
        const auto pers = tabelle("PERSONEN");
        const auto mitgl = tabelle("MITGLIEDSCHAFTEN");
        const auto pass = tabelle("PASSDATEN");
        gesehen[absId] = pers.size();
        ASSERT_EQ(mitgl.size(), pers.size());
        ASSERT_EQ(pass.size(), pers.size());
        for (size_t r = 0; r < pers.size(); ++r) {
            const long long person = pers[r].at("PERSONID").get<long long>();
            EXPECT_TRUE(personen.insert(person).second) << person;
            EXPECT_EQ(pers[r].at("MITGLIEDSCHAFTID_ALT"), mitgl[r].at("MITGLIEDSCHAFTID"));
            EXPECT_EQ(mitgl[r].at("PERSONID").get<long long>(), person);
            EXPECT_EQ(mitgl[r].at("VEREINID"), pers[r].at("ERSTVEREINID"));
            EXPECT_EQ(mitgl[r].at("MITGLIEDSTYPID").get<int>(), 0);
            EXPECT_FALSE(mitgl[r].at("EINTRITTVEREIN").is_null());
            EXPECT_FALSE(mitgl[r].at("ERFASSUNGGAU").is_null());
            EXPECT_TRUE(mitgl[r].at("ERFASSUNGDORV").is_null());
            EXPECT_EQ(pass[r].at("PERSONID").get<long long>(), person);
            EXPECT_EQ(pass[r].at("ANTRAGSTYP").get<int>(), 1);  // first issue
            EXPECT_EQ(pass[r].at("PASSSTATUS").get<int>(), 0);  // applied
            EXPECT_TRUE(pass[r].at("PASSNUMMER").is_null());
            EXPECT_TRUE(pass[r].at("FREIGABEDATUM").is_null());
            EXPECT_TRUE(pass[r].at("BEARBEITETDORV").is_null());
            EXPECT_FALSE(pass[r].at("BEARBEITETGAU").is_null());
        }
    }
    EXPECT_EQ(gesehen, erwartet);

    // The central data did not keep them: a district's own download has none.
    int n = 0;
    auto personenGau = ymo::test::ServerClient(p, 105).server.GetGauPERSONEN(105, 1, 0, n);
    ASSERT_TRUE(personenGau.has_value());
    for (size_t r = 0; r < personenGau->rows.size(); ++r)
        EXPECT_EQ(personen.count(personenGau->rows[r][0].asInt64()), 0u);
}
