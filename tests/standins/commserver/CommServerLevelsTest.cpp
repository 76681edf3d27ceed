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

}  // namespace

TEST(CommServerLevels, ProvisioningAndDownloadFetchWhatEachLevelNeeds) {
    CommServerProcess p;
    // Counted with the server as it was before the scope rules: every level must
    // fetch exactly this. Master data (every level), the billing tables (only the
    // provisioning), and the person, officials and bank-data flows (club, district).
    const std::string master =
        "BEITRAGSKLASSEN=4 BEZIRKE=2 BEZIRKFUNKTTYPEN=3 DORVFUNKTTYPEN=3 GAUE=3 "
        "GAUFUNKTTYPEN=3 INTERESSENTYPEN=4 MITGLIEDSTYPEN=2 VEREINE=6 VEREINFUNKTTYPEN=3 ";
    const std::string club =
        "BANKDATENVEREIN=1 BEITRAGSKLASSEN=4 BEZIRKE=2 BEZIRKFUNKTIONAERE=1 BEZIRKFUNKTTYPEN=3 "
        "DORVFUNKTIONAERE=1 DORVFUNKTTYPEN=3 GAUE=3 GAUFUNKTIONAERE=2 GAUFUNKTTYPEN=3 "
        "INTERESSENTYPEN=4 KONTAKTE=14 MITGLIEDSCHAFTEN=50 MITGLIEDSTYPEN=2 PASSDATEN=50 "
        "PERSONEN=53 VEREINE=6 VEREINFUNKTIONAERE=6 VEREINFUNKTTYPEN=3 ";
    const std::string district =
        "BANKDATENGAU=1 BANKDATENVEREIN=2 BEITRAGSKLASSEN=4 BEZIRKE=2 BEZIRKFUNKTIONAERE=1 "
        "BEZIRKFUNKTTYPEN=3 DORVFUNKTIONAERE=1 DORVFUNKTTYPEN=3 GAUE=3 GAUFUNKTIONAERE=2 "
        "GAUFUNKTTYPEN=3 INTERESSENTYPEN=4 KONTAKTE=25 MITGLIEDSCHAFTEN=100 MITGLIEDSTYPEN=2 "
        "PASSDATEN=100 PERSONEN=100 VEREINE=6 VEREINFUNKTIONAERE=6 VEREINFUNKTTYPEN=3 ";
    // With the club fee list of the demo: two age classes, one list, three positions.
    const std::string billing =
        "ARTIKEL=6 ARTIKELGRUPPEN=2 MABRECHNUNGSGRP=1 MABRECHNUNGSKLASSEN=2 MABRECHNUNGSPOS=3 ";
    const std::string vat = "MWSTSAETZE=3 ";
    // The provisioning's text in table order: the billing tables sort in among them.
    auto withBilling = [&](const std::string& tables) {
        std::map<std::string, int> n;
        std::istringstream in(tables + billing + vat);
        std::string item;
        while (in >> item)
            n[item.substr(0, item.find('='))] = std::stoi(item.substr(item.find('=') + 1));
        return text(n);
    };
    struct Case {
        int lizenzId;
        std::string provisioned;  // rows fetched by the provisioning, non-empty tables
        std::string downloaded;   // rows fetched by a download from transfer ID 0
    } cases[] = {
        {1051, withBilling(club), club},
        {105, withBilling(district), district},
        {11, withBilling(master), master},
        {1, withBilling(master), master},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.lizenzId);
        ymo::test::TempDir dir;
        ymo::test::ProvisioningFolder f(dir.path(), p.port(), k.lizenzId, p.password(k.lizenzId));
        std::vector<std::string> log, notices;
        ASSERT_TRUE(f.comm(log, notices)->CreateErstausstattung(k.lizenzId, "", 0, [] {
            return true;
        })) << testing::PrintToString(log);
        EXPECT_TRUE(notices.empty()) << testing::PrintToString(notices);
        EXPECT_TRUE(errors(log).empty()) << testing::PrintToString(errors(log));
        const std::string provisioned = text(fetched(log));

        // The whole top-down download again, from transfer ID 0 on both sides.
        ymo::test::ServerClient(p, k.lizenzId).server.SetLastTransfertID(k.lizenzId, 0);
        log.clear();
        auto services = ymo::test::ProvisioningServices(
            f.dir, [&notices](const std::string& m) { notices.push_back(m); });
        services.provisioning = false;
        ymo::exchange::TdmComm comm(services);
        comm.OnCommLogEvent = [&log](const std::string& m) { log.push_back(m); };
        EXPECT_TRUE(comm.DownloadAllDataVonObenNachUnten(0)) << testing::PrintToString(log);
        EXPECT_TRUE(notices.empty()) << testing::PrintToString(notices);
        EXPECT_TRUE(errors(log).empty()) << testing::PrintToString(errors(log));
        const std::string downloaded = text(fetched(log));
        EXPECT_EQ(provisioned, k.provisioned);
        EXPECT_EQ(downloaded, k.downloaded);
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
