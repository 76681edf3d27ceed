#include "client/documents/AbrechnungsGrpAuswahl.h"

#include "client/documents/SqlHilfen.h"
#include "platform/db/Statement.h"

namespace ymo::client::belege {

std::vector<AbrechnungsGrpAuswahl::Typ> AbrechnungsGrpAuswahl::mitgliedsTypen() {
    db::Statement s(c_, "SELECT MITGLIEDSTYPID, MITGLIEDSTYP FROM MITGLIEDSTYPEN ORDER BY 1");
    s.execute();
    std::vector<Typ> r;
    while (s.fetch())
        r.push_back({static_cast<int>(s.value(0).asInt64()), text(s.value(1))});
    return r;
}

std::vector<std::string> AbrechnungsGrpAuswahl::preislisten(const std::vector<int>& typen) {
    if (typen.empty())
        return {};
    SqlParameter p;
    std::string sql =
        "SELECT G.BEZEICHNUNG FROM MABRECHNUNGSGRP G WHERE G.AUSBLENDEN = 0 AND " +
        std::string("G.MITGLIEDSTYPID") + inListe(typen, "T", p) +
        " AND EXISTS (SELECT 1 FROM MABRECHNUNGSGRPZUORDNUNG Z WHERE Z.MABRECHNUNGSGRPID = "
        "G.MABRECHNUNGSGRPID) ORDER BY G.MABRECHNUNGSGRPID";
    db::Statement s(c_, sql);
    for (const auto& [n, v] : p)
        s.set(n, v);
    s.execute();
    std::vector<std::string> r;
    while (s.fetch())
        r.push_back(text(s.value(0)));
    return r;
}

std::vector<AbrechnungsGrpAuswahl::Mitglied> AbrechnungsGrpAuswahl::ohneZuordnung(
    const std::vector<int>& typen, int jahr, int vereinId) {
    if (typen.empty())
        return {};
    SqlParameter p{{"JAHR", jahr}};
    std::string sql =
        "SELECT M.MITGLIEDSCHAFTID, M.PERSONID, PE.VORNAME, PE.NAMEN, PE.GEBURTSDATUM FROM "
        "MITGLIEDSCHAFTEN M JOIN PERSONEN PE ON PE.PERSONID = M.PERSONID WHERE " +
        std::string("M.MITGLIEDSTYPID") + inListe(typen, "T", p) +
        " AND EXTRACT(YEAR FROM M.EINTRITTVEREIN) <= :JAHR AND (M.AUSTRITTVEREIN IS NULL OR "
        "EXTRACT(YEAR FROM M.AUSTRITTVEREIN) >= :JAHR) AND NOT EXISTS (SELECT 1 FROM "
        // "+ 0": the price list's index would be read whole for every membership.
        "MABRECHNUNGSGRPZUORDNUNG Z JOIN MABRECHNUNGSGRP G ON G.MABRECHNUNGSGRPID = "
        "Z.MABRECHNUNGSGRPID + 0 WHERE Z.MITGLIEDSCHAFTID = M.MITGLIEDSCHAFTID AND " +
        std::string("G.MITGLIEDSTYPID") + inListe(typen, "T", p) + ")";
    if (vereinId > 0) {
        sql += " AND M.VEREINID = :VEREIN";
        p.emplace_back("VEREIN", vereinId);
    }
    sql += " ORDER BY PE.NAMEN, PE.VORNAME";
    db::Statement s(c_, sql);
    for (const auto& [n, v] : p)
        s.set(n, v);
    s.execute();
    std::vector<Mitglied> r;
    while (s.fetch()) {
        Mitglied m;
        m.mitgliedschaftId = s.value(0).asInt64();
        m.personId = s.value(1).asInt64();
        m.vorname = text(s.value(2));
        m.namen = text(s.value(3));
        if (!s.value(4).isNull())
            m.geburtsdatum = s.value(4).asDate();
        r.push_back(std::move(m));
    }
    return r;
}

int AbrechnungsGrpAuswahl::jahr(const std::string& eingabe, int aktuell) {
    return ganzeZahl(eingabe).value_or(aktuell);
}

std::string AbrechnungsGrpAuswahl::typListe(const std::vector<int>& typen) {
    std::string s;
    for (int t : typen)
        s += (s.empty() ? "" : ",") + std::to_string(t);
    return s;
}

std::string AbrechnungsGrpAuswahl::bezeichnung(const std::vector<std::string>& preislisten) {
    std::string s;
    for (const auto& p : preislisten)
        s += (s.empty() ? "" : ", ") + p;
    return s;
}

}  // namespace ymo::client::belege
