// Changes that installations send reach the central data within their scope, and no
// row of a package widens what an installation reaches: a real YmoCommServer with the
// demo federation, accounts of club 1051 (district 105), club 2051, district 105 and
// the federation office. Persons 7000000000 + n, 50 per club in the order 1051, 1052,
// 2051, 2052, 2061, ...; the first of each club is its chairman; each member has the
// pass 9000000000 + n.

#include <gtest/gtest.h>

#include "client/exchange/GlobalProjectTools.h"
#include "platform/db/JsonRows.h"
#include "tests/standins/commserver/CommServerHarness.h"

using namespace ymo::exchange;
using nlohmann::json;
using ymo::test::CommServerProcess;
namespace db = ymo::db;

namespace {

using Answer = ymo::test::WireAnswer;

Answer call(CommServerProcess& p, int lizenzId, const std::string& cls, const std::string& method,
            const json& params) {
    return ymo::test::wireCall(p, lizenzId, cls, method, params);
}

// A table text: columns (name, type) and rows.
std::string table(const std::vector<std::pair<std::string, db::FieldType>>& columns,
                  const std::vector<std::vector<db::Value>>& rows) {
    db::JsonRows t;
    for (const auto& [name, type] : columns)
        t.fields.push_back({name, "", "", type, 0, type == db::FieldType::VarChar ? 100 : 0});
    for (const auto& r : rows)
        t.rows.push_back(r);
    return db::toJson(t);
}

using T = db::FieldType;

// A complete package of `kind` with the given tables; answers its number and the
// status of SetPaketEmpfaenger (and of DirectImportIntoYMO for kind YMO).
std::pair<int, Answer> send(CommServerProcess& p, int lizenzId, int kind,
                            const std::vector<std::pair<std::string, std::string>>& tables) {
    const int id =
        call(p, lizenzId, kClassPostfach, "CreateNewPostfachPaketInDB", {lizenzId, kind, ""})
            .body["result"][0]
            .get<int>();
    for (const auto& [name, text] : tables)
        EXPECT_EQ(
            call(p, lizenzId, kClassPostfach, "SaveTableInPostfachPaketTabellen", {id, name, text})
                .status,
            200)
            << name;
    Answer a = call(p, lizenzId, kClassPostfach, "SetPaketEmpfaenger", {id, lizenzId, kind});
    if (kind == PostfachPaketTypYMO && a.status == 200)
        a = call(p, lizenzId, kClassPostfach, "DirectImportIntoYMO", {id});
    return {id, a};
}

// The rows a top-down method hands out, each as column -> value.
std::vector<std::map<std::string, json>> rowsOf(const Answer& a) {
    std::vector<std::map<std::string, json>> rows;
    const json& t = a.body["result"][1];
    for (const auto& r : t["rows"]) {
        std::map<std::string, json> row;
        for (size_t c = 0; c < t["fields"].size(); ++c)
            row[t["fields"][c]["name"].get<std::string>()] = r[c];
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string passNumber(CommServerProcess& p, long long passdatenId) {
    for (const auto& r : rowsOf(call(p, 1, kClassYMO, "GetVereinPASSDATEN", {1051, 0})))
        if (r.at("PASSDATENID").get<long long>() == passdatenId)
            return r.at("PASSNUMMER").is_null() ? "" : r.at("PASSNUMMER").get<std::string>();
    return "?";
}

}  // namespace

// The road of a new member through the central data: club 1051 sends him in a Flach
// package, district 105 draws his pass number and sends it the same way, and the
// club's next top-down download brings the number. A foreign club's Flach rows for the
// same pass and person are left out; the rest of its package goes in.
TEST(CommServerCentralData, FlachPackagesReachTheDownloadsOfEveryInstallationInScope) {
    CommServerProcess p;
    const long long person = 1051000000001LL, membership = 1051000000002LL, pass = 1051000000003LL;
    const int start = p.inspect()["transferId"].get<int>();
    const db::Date born{2001, 4, 12};
    // What the new-member wizard leaves in the club's tables; the district taken him
    // over in its import pool sends the same rows with his pass number.
    const auto newMember = [&](const db::Value& number) {
        return std::vector<std::pair<std::string, std::string>>{
            {"PERSONEN", table({{"PERSONID", T::BigInt},
                                {"NAMEN", T::VarChar},
                                {"VORNAME", T::VarChar},
                                {"GESCHLECHT", T::SmallInt},
                                {"GEBURTSDATUM", T::Date},
                                {"ERSTVEREINID", T::Integer}},
                               {{person, "Amberger", "Zenzi", 0, born, 1051}})},
            {"MITGLIEDSCHAFTEN", table({{"MITGLIEDSCHAFTID", T::BigInt},
                                        {"VEREINID", T::Integer},
                                        {"PERSONID", T::BigInt},
                                        {"MITGLIEDSTYPID", T::Integer},
                                        {"INTERESSEN", T::Integer}},
                                       {{membership, 1051, person, 0, 1}})},
            {"PASSDATEN", table({{"PASSDATENID", T::BigInt},
                                 {"PERSONID", T::BigInt},
                                 {"ERSTVEREINID", T::Integer},
                                 {"NAMEN", T::VarChar},
                                 {"VORNAME", T::VarChar},
                                 {"GEBURTSDATUM", T::Date},
                                 {"ANTRAGSTYP", T::Integer},
                                 {"PASSSTATUS", T::Integer},
                                 {"PASSNUMMER", T::VarChar}},
                                {{pass, person, 1051, "Amberger", "Zenzi", born, 1, 0, number}})}};
    };
    // The club's own Flach package: a new first member waits for his district.
    auto [clubPaket, clubSent] = send(p, 1051, PostfachPaketTypFlach, newMember(db::Value()));
    ASSERT_EQ(clubSent.status, 200) << clubSent.body.dump();
    EXPECT_EQ(p.inspect()["transferId"].get<int>(), start) << p.process().stderrText();
    for (const auto& r : rowsOf(call(p, 105, kClassYMO, "GetGauPERSONEN", {105, 1, start})))
        EXPECT_NE(r.at("PERSONID").get<long long>(), person);

    // The district takes him over, draws his number and sends.
    auto nr = call(p, 105, kClassYMO, "GetNewGauPassNr", {105});
    ASSERT_EQ(nr.status, 200);
    const std::string number = std::to_string(nr.body["result"][0].get<long long>());
    const auto passText = [&](const std::string& n, int club) {
        return table({{"PASSDATENID", T::BigInt},
                      {"PERSONID", T::BigInt},
                      {"ERSTVEREINID", T::Integer},
                      {"PASSNUMMER", T::VarChar}},
                     {{pass, person, club, n}});
    };
    auto [gauPaket, gauSent] = send(p, 105, PostfachPaketTypFlach, newMember(db::Value(number)));
    ASSERT_EQ(gauSent.status, 200) << gauSent.body.dump();
    EXPECT_EQ(p.inspect()["transferId"].get<int>(), start + 1) << p.process().stderrText();

    // The club's next download from its last transfer ID brings the number.
    std::string arrived;
    for (const auto& r : rowsOf(call(p, 1051, kClassYMO, "GetVereinPASSDATEN", {1051, start})))
        if (r.at("PASSDATENID").get<long long>() == pass)
            arrived = r.at("PASSNUMMER").get<std::string>();
    EXPECT_EQ(arrived, number) << p.process().stderrText();

    // Club 2051 claims the pass (as its own or as club 1051's) and renames the person,
    // and sends one change of its own member: only that one goes in.
    const int before = p.inspect()["transferId"].get<int>();
    auto [fremdPaket, fremdSent] =
        send(p, 2051, PostfachPaketTypFlach,
             {{"PERSONEN", table({{"PERSONID", T::BigInt}, {"NAMEN", T::VarChar}},
                                 {{person, "Fremd"}, {7000000110LL, "Eigen"}})},
              {"PASSDATEN", passText("20599999", 1051)}});
    EXPECT_EQ(fremdSent.status, 200) << fremdSent.body.dump();
    send(p, 2051, PostfachPaketTypFlach, {{"PASSDATEN", passText("20599998", 2051)}});
    EXPECT_EQ(passNumber(p, pass), number);
    std::map<long long, std::string> names;
    for (const auto& r : rowsOf(call(p, 1, kClassYMO, "GetVereinPERSONEN", {1051, 105, 1, 0})))
        names[r.at("PERSONID").get<long long>()] = r.at("NAMEN").get<std::string>();
    for (const auto& r : rowsOf(call(p, 1, kClassYMO, "GetVereinPERSONEN", {2051, 205, 2, 0})))
        names[r.at("PERSONID").get<long long>()] = r.at("NAMEN").get<std::string>();
    EXPECT_EQ(names[person], "Amberger");
    EXPECT_EQ(names[7000000110LL], "Eigen");
    EXPECT_EQ(p.inspect()["transferId"].get<int>(), before + 1);  // the one with a row taken
    // The server's log names what it left out.
    const std::string log = p.process().stderrText();
    EXPECT_NE(log.find("Das Flach-Paket " + std::to_string(fremdPaket) + ": die Zeile PERSONID " +
                       std::to_string(person) + " der Tabelle PERSONEN liegt außerhalb"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Zeile PASSDATENID " + std::to_string(pass) + " der Tabelle PASSDATEN"),
              std::string::npos)
        << log;

    // A Flach package still reaches the organisation's other installations (their
    // import pool takes packages of its own level).
    p.admin("/admin/account", {{"lizenzId", 1059},
                               {"vereinId", 1051},
                               {"gauId", 105},
                               {"bezirkId", 1},
                               {"orgNr", 1051},
                               {"name", "SG Birkenwald 2"},
                               {"user", "ymo1059"},
                               {"password", "geheim-1059"}});
    auto [flach, flachSent] =
        send(p, 1051, PostfachPaketTypFlach, {{"PASSDATEN", passText(number, 1051)}});
    bool delivered = false;
    const json state = p.inspect();  // named: its rows are walked inside it
    for (const auto& r : state["receivers"]["rows"])
        delivered = delivered || (r[0] == flach && r[1] == 1059);
    EXPECT_TRUE(delivered);
}

// A row of a YMO package may name only a person the sender reads; honours only its
// own members; office types only the federation office. Each refusal names table and
// key, and the central data stays as it was.
TEST(CommServerCentralData, RowsWidenNoScope) {
    CommServerProcess p;
    const long long foreignMember = 7000000100LL;  // club 2051
    const long long memberOf2061 = 7000000200LL;
    const long long chairman1052 = 7000000050LL;  // read by 1051 as an official nearby
    const auto official = [](const char* tableName, const char* orgColumn, int org, long long id,
                             long long personId) {
        return std::pair<std::string, std::string>{
            tableName,
            table({{std::string(tableName).substr(0, std::string(tableName).size() - 1) + "ID",
                    T::BigInt},
                   {orgColumn, T::Integer},
                   {std::string(tableName).substr(0, std::string(tableName).find("FUNK")) +
                        "FUNKTTYPID",
                    T::Integer},
                   {"PERSONID", T::BigInt},
                   {"VON", T::Date}},
                  {{id, org, 4, personId, db::Date{2020, 1, 1}}})};
    };
    const auto honour = [](long long id, long long personId) {
        return std::pair<std::string, std::string>{
            "EHRUNGENIMPORT", table({{"EHRUNGIMPORTID", T::BigInt},
                                     {"PERSONID", T::BigInt},
                                     {"EHRUNG", T::VarChar},
                                     {"EHRUNGSTEXT", T::VarChar},
                                     {"ERHALTENAM", T::Date}},
                                    {{id, personId, "EN25", "Ehrennadel", db::Date{2024, 5, 1}}})};
    };
    const auto officeType = [](const char* level, int id) {
        const std::string l = level;
        return std::pair<std::string, std::string>{
            l + "FUNKTTYPEN", table({{l + "FUNKTTYPID", T::Integer}, {l + "FUNKTNAME", T::VarChar}},
                                    {{id, "Umbenannt"}})};
    };
    struct Case {
        const char* name;
        int sender;
        std::pair<std::string, std::string> tableText;
        long status;
        std::string key;  // named in the refusal
    } cases[] = {
        {"club names a foreign member as its official", 1051,
         official("VEREINFUNKTIONAERE", "VEREINID", 1051, 1051000000010LL, foreignMember), 403,
         "VEREINFUNKTIONAERID 1051000000010"},
        {"district names a foreign member as its official", 105,
         official("GAUFUNKTIONAERE", "GAUID", 105, 105000000010LL, memberOf2061), 403,
         "GAUFUNKTIONAERID 105000000010"},
        {"club honours a neighbouring club's chairman", 1051, honour(1051000000011LL, chairman1052),
         403, "EHRUNGIMPORTID 1051000000011"},
        {"club renames a club office type", 1051, officeType("VEREIN", 1), 403,
         "VEREINFUNKTTYPID 1"},
        {"club renames a federation office type", 1051, officeType("DORV", 1), 403,
         "DORVFUNKTTYPID 1"},
        {"district renames a district office type", 105, officeType("GAU", 1), 403,
         "GAUFUNKTTYPID 1"},
        // What stays allowed.
        {"club names its own member as its official", 1051,
         official("VEREINFUNKTIONAERE", "VEREINID", 1051, 1051000000012LL, 7000000010LL), 200, ""},
        {"club honours its own member", 1051, honour(1051000000013LL, 7000000011LL), 200, ""},
        {"federation office renames an office type", 1, officeType("VEREIN", 4), 200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = p.inspect()["transferId"].get<int>();
        auto [id, a] = send(p, c.sender, PostfachPaketTypYMO, {c.tableText});
        EXPECT_EQ(a.status, c.status) << a.body.dump();
        if (c.status == 403) {
            EXPECT_NE(a.error().find("Tabelle " + c.tableText.first), std::string::npos)
                << a.error();
            EXPECT_NE(a.error().find(c.key), std::string::npos) << a.error();
            EXPECT_EQ(p.inspect()["transferId"].get<int>(), before);
        }
    }
    // Nothing of the foreign member reached club 1051.
    for (const char* method : {"GetVereinPERSONEN", "GetVereinKONTAKTE"})
        for (const auto& r : rowsOf(call(p, 1051, kClassYMO, method, {1051, 105, 1, 0})))
            EXPECT_NE(r.at("PERSONID").get<long long>(), foreignMember) << method;
    auto picture = call(p, 1051, kClassYMO, "GetPERSONBILD", {foreignMember});
    EXPECT_EQ(picture.status, 403);
    // Unknown and foreign person ids get the same answer.
    auto unknown = call(p, 1051, kClassYMO, "GetPERSONBILD", {1234567LL});
    EXPECT_EQ(unknown.status, picture.status);
    auto masked = [](std::string text, const std::string& id) {
        return text.replace(text.find(id), id.size(), "#");
    };
    EXPECT_EQ(masked(unknown.error(), "1234567"),
              masked(picture.error(), std::to_string(foreignMember)));
    for (const auto& r :
         rowsOf(call(p, 1051, kClassYMO, "StammdatenDownloadTable", {stVEREINFUNKTTYPEN, 0})))
        if (r.at("VEREINFUNKTTYPID").get<int>() == 1) {
            EXPECT_NE(r.at("VEREINFUNKTNAME"), "Umbenannt");
        }
}

// The duplicate search answers what the dialog and the client's cache need, without
// the picture; a person it handed out may then be named in the caller's packages.
TEST(CommServerCentralData, DuplicateSearchWithoutPictureHandsThePersonOut) {
    CommServerProcess p;
    const long long foreignMember = 7000000100LL;
    auto all = rowsOf(call(p, 1, kClassYMO, "GetVereinPERSONEN", {2051, 205, 2, 0}));
    std::map<std::string, json> him;
    for (const auto& r : all)
        if (r.at("PERSONID").get<long long>() == foreignMember)
            him = r;
    ASSERT_FALSE(him.empty());
    auto found = call(
        p, 1051, kClassYMO, "GetDoublettenDlgErw2",
        {him["NAMEN"], him["VORNAME"], him["GEBURTSDATUM"].get<std::string>() + "T00:00:00", true});
    ASSERT_EQ(found.status, 200) << found.body.dump();
    const json& t = found.body["result"][0];
    std::set<std::string> columns;
    for (const auto& f : t["fields"])
        columns.insert(f["name"].get<std::string>());
    EXPECT_EQ(columns.count("BILD"), 0u);
    for (const char* needed : {"PERSONID", "NAMEN", "VORNAME", "GEBURTSDATUM", "GESCHLECHT",
                               "STRASSE", "PLZ", "ORT", "ERSTVEREINID"})
        EXPECT_EQ(columns.count(needed), 1u) << needed;
    ASSERT_GE(t["rows"].size(), 1u);

    // Handed out: club 1051 may take him as its official now.
    auto [id, a] =
        send(p, 1051, PostfachPaketTypYMO,
             {{"VEREINFUNKTIONAERE",
               table({{"VEREINFUNKTIONAERID", T::BigInt},
                      {"VEREINID", T::Integer},
                      {"VEREINFUNKTTYPID", T::Integer},
                      {"PERSONID", T::BigInt},
                      {"VON", T::Date}},
                     {{1051000000020LL, 1051, 4, foreignMember, db::Date{2024, 1, 1}}})}});
    EXPECT_EQ(a.status, 200) << a.body.dump();
}
