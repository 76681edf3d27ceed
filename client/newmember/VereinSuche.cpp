#include "client/newmember/VereinSuche.h"

#include <cctype>

#include "platform/db/Statement.h"

namespace ymo::client::neumitglied {

namespace {

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    const auto b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// The text as a whole number above 0 in decimal without leading zeros; empty when
// it is none (or too long to be a club number at all).
std::string alsNummer(const std::string& t) {
    if (t.empty() || t.size() > 18)
        return {};
    for (char c : t)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return {};
    const auto n = std::stoll(t);
    return n > 0 ? std::to_string(n) : std::string();
}

}  // namespace

std::vector<TVereinTreffer> SucheVereine(db::Connection& conn, const std::string& text) {
    const std::string t = trim(text);
    const std::string nr = alsNummer(t);
    std::string sql =
        "SELECT VEREINID, VEREINNR, VEREINNAME, PLZ, ORT, STRASSE FROM VEREINE WHERE AUSBLENDEN "
        "= 0 AND VEREINID > 0";
    // The name column compares in the accent- and case-blind collation, so "schützen"
    // finds "SCHUTZENGILDE"; CONTAINING keeps % and _ of the text literal.
    if (!nr.empty())
        sql += " AND CAST(VEREINNR AS VARCHAR(20)) STARTING WITH :T";
    else if (!t.empty())
        sql += " AND VEREINNAME COLLATE UNICODE_CI_AI CONTAINING :T";
    sql += " ORDER BY VEREINNR";
    db::Statement q(conn, sql);
    if (!nr.empty())
        q.set("T", nr);
    else if (!t.empty())
        q.set("T", t);
    q.execute();
    std::vector<TVereinTreffer> r;
    while (q.fetch()) {
        TVereinTreffer v;
        v.VereinID = static_cast<int>(q.value(0).asInt64());
        v.VereinNr = static_cast<int>(q.value(1).asInt64());
        v.Vereinname = q.value(2).asStringOr("");
        v.PLZ = q.value(3).asStringOr("");
        v.Ort = q.value(4).asStringOr("");
        v.Strasse = q.value(5).asStringOr("");
        r.push_back(std::move(v));
    }
    q.close();
    return r;
}

}  // namespace ymo::client::neumitglied
