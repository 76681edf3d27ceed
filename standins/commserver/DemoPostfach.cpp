#include "standins/commserver/DemoPostfach.h"

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "client/exchange/GlobalProjectTools.h"
#include "platform/db/JsonRows.h"
#include "platform/db/Statement.h"
#include "standins/commserver/CommProtocol.h"

namespace ymo::commserver {

namespace {

namespace db = ymo::db;
namespace ex = ymo::exchange;
using json = nlohmann::json;

// Kept apart from the ids of the demo's members, so the new members are new to every
// installation and no id the federation office generates meets them.
constexpr long long kPersonBase = 7100000000LL;
constexpr long long kMitgliedschaftBase = 8100000000LL;
constexpr long long kPassBase = 9100000000LL;
constexpr int kNeuProVerein = 2;

struct Neu {
    const char* namen;
    const char* vorname;
    int geschlecht;  // 0 female, 1 male
    int alter;       // years at the seed: every fee class is met
};
// Names no demo member bears, so the federation office's duplicate search finds none.
constexpr std::array<Neu, 12> kNeue{{{"Quast", "Mira", 0, 34},
                                     {"Rautenberg", "Tobias", 1, 16},
                                     {"Sailer", "Nora", 0, 12},
                                     {"Thalhammer", "Paul", 1, 45},
                                     {"Uhlig", "Romy", 0, 19},
                                     {"Vollmer", "Sven", 1, 62},
                                     {"Wendl", "Tilda", 0, 28},
                                     {"Xander", "Ole", 1, 15},
                                     {"Ysker", "Ute", 0, 51},
                                     {"Zoller", "Vito", 1, 20},
                                     {"Amrein", "Wiebke", 0, 38},
                                     {"Bolz", "Yannik", 1, 13}}};

std::string tableText(db::Connection& c, const std::string& sql, int bezirk,
                      const std::string& table) {
    db::Statement st(c, sql);
    st.set("B", bezirk);
    st.execute();
    return db::toJson(st, table);
}

json call(CommStore& store, const Installation& from, const char* method, json params) {
    ParsedCall pc;
    pc.spec = FindMethod("TdmServerMethodsPostfach", method);
    if (pc.spec == nullptr)
        throw std::logic_error(std::string("unknown server method ") + method);
    pc.params = std::move(params);
    return store.call(from, pc);
}

// The new members of the clubs below region `bezirk`, as their districts hold them
// once they took each in: the person, the first-club membership with the club's and
// the district's capture dates, and the application for a first pass, still applied
// (status 0) and handled by club and district. All marked for upload.
void neueMitgliederEintragen(db::Connection& c, int bezirk) {
    db::Statement vereine(c,
                          "SELECT V.VEREINID FROM VEREINE V JOIN GAUE G ON G.GAUID = V.GAUID "
                          "WHERE G.BEZIRKID = :B ORDER BY V.VEREINID");
    vereine.set("B", bezirk);
    vereine.execute();
    std::vector<int> ids;
    while (vereine.fetch())
        ids.push_back(static_cast<int>(vereine.getInt64(0)));
    vereine.close();
    for (int verein : ids) {
        // The club's number places its new members in the list, so both regions'
        // packages together carry each name once.
        const int platz = static_cast<int>(
            c.scalar("SELECT COUNT(*) FROM VEREINE WHERE VEREINID < :V", {{"V", verein}})
                .asInt64());
        for (int k = 0; k < kNeuProVerein; ++k) {
            const size_t n = (static_cast<size_t>(platz) * kNeuProVerein + k) % kNeue.size();
            const Neu& p = kNeue[n];
            const long long nr = static_cast<long long>(platz) * kNeuProVerein + k;
            const db::Value person(kPersonBase + nr);
            c.execute(
                "INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, "
                "STRASSE, PLZ, ORT, ERSTVEREINID, UEBERTRAGEN) VALUES (:P, :N, :VN, :S, "
                "DATEADD(YEAR, -CAST(:A AS INTEGER), CURRENT_DATE - 40), 'Neue Gasse 2', "
                "'99998', 'Neudorf', :V, 1)",
                {{"P", person},
                 {"N", p.namen},
                 {"VN", p.vorname},
                 {"S", p.geschlecht},
                 {"A", p.alter},
                 {"V", verein}});
            c.execute(
                "INSERT INTO MITGLIEDSCHAFTEN (MITGLIEDSCHAFTID, VEREINID, PERSONID, "
                "MITGLIEDSTYPID, EINTRITTVEREIN, ERFASSUNGVEREIN, ERFASSUNGGAU, INTERESSEN, "
                "NEUANLAGE, UEBERTRAGEN) VALUES (:M, :V, :P, 0, CURRENT_DATE - 30, "
                "CURRENT_DATE - 28, CURRENT_DATE - 21, 1, 1, 1)",
                {{"M", kMitgliedschaftBase + nr}, {"V", verein}, {"P", person}});
            c.execute(
                "INSERT INTO PASSDATEN (PASSDATENID, PERSONID, ERSTVEREINID, NAMEN, VORNAME, "
                "GEBURTSDATUM, ANTRAGSTYP, PASSSTATUS, BEARBEITETVEREIN, BEARBEITETGAU, "
                "UEBERTRAGEN) SELECT :D, PERSONID, ERSTVEREINID, NAMEN, VORNAME, GEBURTSDATUM, "
                "1, 0, CURRENT_DATE - 28, CURRENT_DATE - 21, 1 FROM PERSONEN WHERE PERSONID = :P",
                {{"D", kPassBase + nr}, {"P", person}});
        }
    }
}

}  // namespace

void SeedDemoUpwardPackages(CommStore& store, const std::vector<DemoAccount>& accounts) {
    for (const auto& a : accounts) {
        const Installation& region = a.installation;
        if (region.level() != 2)
            continue;
        std::vector<std::pair<std::string, std::string>> tables;
        store.withConnection([&](db::Connection& c) {
            // The rows are made only to be sent as the district's upload selects them;
            // the server's own data stays as it was.
            db::Transaction t(c);
            neueMitgliederEintragen(c, region.bezirkId);
            const std::string personen =
                "SELECT P.PERSONID FROM PERSONEN P JOIN VEREINE V ON V.VEREINID = "
                "P.ERSTVEREINID JOIN GAUE G ON G.GAUID = V.GAUID WHERE G.BEZIRKID = :B AND "
                "P.UEBERTRAGEN = 1";
            tables.emplace_back(
                "PERSONEN",
                tableText(c,
                          "SELECT P.*, (SELECT FIRST 1 X.MITGLIEDSCHAFTID FROM MITGLIEDSCHAFTEN X "
                          "WHERE X.PERSONID = P.PERSONID AND X.MITGLIEDSTYPID = 0) AS "
                          "MITGLIEDSCHAFTID_ALT FROM PERSONEN P WHERE P.PERSONID IN (" +
                              personen + ") ORDER BY P.PERSONID",
                          region.bezirkId, "PERSONEN"));
            tables.emplace_back(
                "MITGLIEDSCHAFTEN",
                tableText(c,
                          "SELECT M.* FROM MITGLIEDSCHAFTEN M WHERE M.UEBERTRAGEN = 1 AND "
                          "M.MITGLIEDSTYPID = 0 AND M.PERSONID IN (" +
                              personen + ") ORDER BY M.MITGLIEDSCHAFTID",
                          region.bezirkId, "MITGLIEDSCHAFTEN"));
            tables.emplace_back(
                "PASSDATEN",
                tableText(
                    c,
                    "SELECT X.* FROM PASSDATEN X WHERE X.UEBERTRAGEN = 1 AND X.PERSONID IN (" +
                        personen + ") ORDER BY X.PASSDATENID",
                    region.bezirkId, "PASSDATEN"));
            t.rollback();
        });
        const int paket =
            call(store, region, "CreateNewPostfachPaketInDB",
                 json::array({region.lizenzId, static_cast<int>(ex::PostfachPaketTypHoeher),
                              "Neue Mitglieder " + region.name}))
                .at(0)
                .get<int>();
        if (paket <= 0)
            throw std::runtime_error("Das Demo-Postfachpaket konnte nicht angelegt werden.");
        for (const auto& [name, text] : tables)
            call(store, region, "SaveTableInPostfachPaketTabellen",
                 json::array({paket, name, text}));
        call(store, region, "SetPaketEmpfaenger",
             json::array({paket, region.lizenzId, static_cast<int>(ex::PostfachPaketTypHoeher)}));
    }
}

}  // namespace ymo::commserver
