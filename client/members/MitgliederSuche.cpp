#include "client/members/MitgliederSuche.h"

#include <cctype>

#include "client/core/NameFolding.h"
#include "client/core/Phonetics.h"

namespace ymo::client::members {

namespace {

// The columns of both halves; the second half starts from the active pass.
constexpr const char* kSpalten =
    "P.PERSONID, P.TITEL, P.VORNAME, P.NAMEN, P.GEBURTSDATUM, P.ERSTVEREINID, "
    "P.ZVVORHANDEN, M.MITGLIEDSCHAFTID, M.MITGLIEDSTYPID, M.INTERESSEN, M.EINTRITTVEREIN, "
    "M.AUSTRITTVEREIN, M.NEUANLAGE, V.VEREINID, V.VEREINNR, V.VEREINNAME, "
    "EV.VEREINNR AS ERSTVEREINNR, PD.PASSNUMMER, PD.NAMEN AS PASSNAMEN, "
    "PD.VORNAME AS PASSVORNAME, MA.ABGERECHNETAM";

// The joins of a half by where it starts. Started from the person or the pass, the
// other tables are joined left and their presence is required in the where-clause,
// which gives the same rows as the inner joins while the engine keeps the order.
constexpr const char* kMitgliedFrei =
    " FROM PERSONEN P"
    " JOIN MITGLIEDSCHAFTEN M ON M.PERSONID = P.PERSONID"
    " JOIN VEREINE V ON V.VEREINID = M.VEREINID"
    " JOIN GAUE G ON G.GAUID = V.GAUID"
    " JOIN BEZIRKE B ON B.BEZIRKID = G.BEZIRKID"
    " LEFT JOIN VEREINE EV ON EV.VEREINID = P.ERSTVEREINID"
    " LEFT JOIN PASSDATEN PD ON PD.PERSONID = P.PERSONID AND PD.PASSSTATUS = 1"
    " LEFT JOIN MITABRECHNUNG MA ON MA.MITGLIEDSCHAFTID = M.MITGLIEDSCHAFTID";

constexpr const char* kMitgliedAbPerson =
    " FROM PERSONEN P"
    " LEFT JOIN MITGLIEDSCHAFTEN M ON M.PERSONID = P.PERSONID"
    " LEFT JOIN VEREINE V ON V.VEREINID = M.VEREINID"
    " LEFT JOIN GAUE G ON G.GAUID = V.GAUID"
    " LEFT JOIN BEZIRKE B ON B.BEZIRKID = G.BEZIRKID"
    " LEFT JOIN VEREINE EV ON EV.VEREINID = P.ERSTVEREINID"
    " LEFT JOIN PASSDATEN PD ON PD.PERSONID = P.PERSONID AND PD.PASSSTATUS = 1"
    " LEFT JOIN MITABRECHNUNG MA ON MA.MITGLIEDSCHAFTID = M.MITGLIEDSCHAFTID"
    " WHERE M.MITGLIEDSCHAFTID IS NOT NULL AND B.BEZIRKID IS NOT NULL";

constexpr const char* kPassFrei =
    " FROM PASSDATEN PD"
    " JOIN PERSONEN P ON P.PERSONID = PD.PERSONID"
    " JOIN MITGLIEDSCHAFTEN M ON M.PERSONID = P.PERSONID"
    " JOIN VEREINE V ON V.VEREINID = M.VEREINID"
    " JOIN GAUE G ON G.GAUID = V.GAUID"
    " JOIN BEZIRKE B ON B.BEZIRKID = G.BEZIRKID"
    " LEFT JOIN VEREINE EV ON EV.VEREINID = P.ERSTVEREINID"
    " LEFT JOIN MITABRECHNUNG MA ON MA.MITGLIEDSCHAFTID = M.MITGLIEDSCHAFTID"
    " WHERE PD.PASSSTATUS = 1";

constexpr const char* kPassAbPass =
    " FROM PASSDATEN PD"
    " LEFT JOIN PERSONEN P ON P.PERSONID = PD.PERSONID"
    " LEFT JOIN MITGLIEDSCHAFTEN M ON M.PERSONID = P.PERSONID"
    " LEFT JOIN VEREINE V ON V.VEREINID = M.VEREINID"
    " LEFT JOIN GAUE G ON G.GAUID = V.GAUID"
    " LEFT JOIN BEZIRKE B ON B.BEZIRKID = G.BEZIRKID"
    " LEFT JOIN VEREINE EV ON EV.VEREINID = P.ERSTVEREINID"
    " LEFT JOIN MITABRECHNUNG MA ON MA.MITGLIEDSCHAFTID = M.MITGLIEDSCHAFTID"
    " WHERE PD.PASSSTATUS = 1 AND P.PERSONID IS NOT NULL AND M.MITGLIEDSCHAFTID IS NOT NULL"
    " AND B.BEZIRKID IS NOT NULL";

constexpr const char* kPassAbPerson =
    " FROM PERSONEN P"
    " LEFT JOIN PASSDATEN PD ON PD.PERSONID = P.PERSONID AND PD.PASSSTATUS = 1"
    " LEFT JOIN MITGLIEDSCHAFTEN M ON M.PERSONID = P.PERSONID"
    " LEFT JOIN VEREINE V ON V.VEREINID = M.VEREINID"
    " LEFT JOIN GAUE G ON G.GAUID = V.GAUID"
    " LEFT JOIN BEZIRKE B ON B.BEZIRKID = G.BEZIRKID"
    " LEFT JOIN VEREINE EV ON EV.VEREINID = P.ERSTVEREINID"
    " LEFT JOIN MITABRECHNUNG MA ON MA.MITGLIEDSCHAFTID = M.MITGLIEDSCHAFTID"
    " WHERE PD.PASSDATENID IS NOT NULL AND M.MITGLIEDSCHAFTID IS NOT NULL"
    " AND B.BEZIRKID IS NOT NULL";

// One comparison of a (fixed) column with a parameter by the search option.
std::string vergleich(const char* spalte, const char* param, TSuchOption o) {
    std::string s(spalte), p = std::string(":") + param;
    switch (o) {
        case TSuchOption::BeginntMit:
            return s + " STARTING WITH " + p;
        case TSuchOption::Phonetisch:
            // The code of the search text comes bound (the client's twin of F_SOUNDEX):
            // written as F_SOUNDEX(:param) the engine would run the function again for
            // every row it checks.
            return "F_SOUNDEX(" + s + ") = " + p;
        case TSuchOption::Exakt:
            return s + " = " + p;
        case TSuchOption::Enthaelt:
            return s + " CONTAINING " + p;
    }
    return s + " = " + p;
}

std::string und(const std::vector<std::string>& teile) {
    std::string out;
    for (const auto& t : teile) {
        if (!out.empty())
            out += " AND ";
        out += t;
    }
    return out;
}

bool istZahl(const std::string& s) {
    if (s.empty() || s.size() > 18)
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

}  // namespace

bool SucheErlaubt(const TMitgliederFilter& f) {
    return f.BezirkID > 0 || f.GauID > 0 || f.VereinID > 0 || !f.Namen.empty() ||
           !f.Vorname.empty() || !f.Passnummer.empty() || f.Geburtsdatum.has_value();
}

std::string SuchText(const std::string& typed) {
    return foldName(typed);
}

TMitgliederAbfrage BaueMitgliederAbfrage(const TMitgliederFilter& f, TLizenzTyp level, int jahr) {
    TMitgliederAbfrage a;
    std::vector<std::string> mitglied;
    if (f.VereinID > 0) {
        mitglied.push_back("M.VEREINID = :VEREINID");
        a.params.emplace_back("VEREINID", f.VereinID);
    } else if (f.GauID > 0) {
        mitglied.push_back("V.GAUID = :GAUID");
        a.params.emplace_back("GAUID", f.GauID);
    } else if (f.BezirkID > 0) {
        mitglied.push_back("G.BEZIRKID = :BEZIRKID");
        a.params.emplace_back("BEZIRKID", f.BezirkID);
    }
    if (f.Geburtsdatum) {
        mitglied.push_back("P.GEBURTSDATUM = :GEBURTSDATUM");
        a.params.emplace_back("GEBURTSDATUM", *f.Geburtsdatum);
    }
    // The exit year against the current year, written as a date range so the
    // comparison needs no function on the column.
    if (f.Status == TStatusFilter::NurAktive) {
        mitglied.push_back("(M.AUSTRITTVEREIN IS NULL OR M.AUSTRITTVEREIN >= :JAHRESBEGINN)");
        a.params.emplace_back("JAHRESBEGINN", db::Date{jahr, 1, 1});
    } else if (f.Status == TStatusFilter::NurAusgetretene) {
        mitglied.push_back("M.AUSTRITTVEREIN < :JAHRESBEGINN");
        a.params.emplace_back("JAHRESBEGINN", db::Date{jahr, 1, 1});
    }
    if (level == ltVerein && f.MitgliedsTypID) {
        mitglied.push_back("M.MITGLIEDSTYPID = :MITGLIEDSTYPID");
        a.params.emplace_back("MITGLIEDSTYPID", *f.MitgliedsTypID);
    }
    // What a name is compared with: its folded form, or the phonetic code of that.
    const auto suchWert = [&](const std::string& typed) {
        return f.Option == TSuchOption::Phonetisch ? fSoundex(SuchText(typed)) : SuchText(typed);
    };
    if (!f.Vorname.empty()) {
        mitglied.push_back(vergleich("P.VORNAMEEX", "VORNAME", f.Option));
        a.params.emplace_back("VORNAME", suchWert(f.Vorname));
    }
    std::vector<std::string> pass = mitglied;
    if (!f.Namen.empty()) {
        pass.push_back(vergleich("PD.NAMENEX", "NAMEN", f.Option));
        mitglied.push_back(vergleich("P.NAMENEX", "NAMEN", f.Option));
        a.params.emplace_back("NAMEN", suchWert(f.Namen));
    }
    if (!f.Passnummer.empty()) {
        // Only persons found through the start of their active pass's number.
        pass.push_back("PD.PASSNUMMER STARTING WITH :PASSNUMMER");
        a.params.emplace_back("PASSNUMMER", f.Passnummer);
        mitglied.assign({"1 = 0"});
        a.nurPass = true;
    }
    const bool person = !f.Namen.empty() || !f.Vorname.empty() || f.Geburtsdatum.has_value();
    if (f.Passnummer.empty() && person)
        a.einstieg = TEinstieg::Person;
    if (!f.Passnummer.empty() || !f.Namen.empty())
        a.einstieg2 = TEinstieg::Pass;
    else if (person)
        a.einstieg2 = TEinstieg::Person;
    if (!mitglied.empty())
        a.dwhere = und(mitglied);
    if (!pass.empty())
        a.dwhere2 = und(pass);
    return a;
}

std::string MitgliederSql(const TMitgliederAbfrage& a) {
    std::string sql;
    if (a.nurPass) {
        // The member half matches nothing: it is left out rather than scanned.
    } else if (a.einstieg == TEinstieg::Person) {
        sql = std::string("SELECT ") + kSpalten;
        sql += kMitgliedAbPerson;
        if (!a.dwhere.empty())
            sql += " AND " + a.dwhere;
    } else {
        sql = std::string("SELECT ") + kSpalten + kMitgliedFrei;
        if (!a.dwhere.empty())
            sql += " WHERE " + a.dwhere;
    }
    // Alone, the pass half removes duplicate rows itself, as the union would.
    sql += std::string(sql.empty() ? "SELECT DISTINCT " : " UNION SELECT ") + kSpalten;
    sql += a.einstieg2 == TEinstieg::Pass     ? kPassAbPass
           : a.einstieg2 == TEinstieg::Person ? kPassAbPerson
                                              : kPassFrei;
    if (!a.dwhere2.empty())
        sql += " AND " + a.dwhere2;
    // VEREINNR, NAMEN, VORNAME by position: a union orders by its columns.
    sql += " ORDER BY 15, 4, 3";
    return sql;
}

std::optional<std::int64_t> ZahlAusEingabe(const std::string& text) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    if (istZahl(text))
        return std::stoll(text);
    std::string vorn = text.substr(0, text.find(' '));
    if (istZahl(vorn))
        return std::stoll(vorn);
    return -1;
}

TAuswahlAbfrage VereinSuche(const std::string& text, int gauID, int bezirkID) {
    TAuswahlAbfrage q;
    std::vector<std::string> w;
    if (gauID > 0) {
        w.push_back("V.GAUID = :GAUID");
        q.params.emplace_back("GAUID", gauID);
    }
    if (bezirkID > 0) {
        w.push_back("G.BEZIRKID = :BEZIRKID");
        q.params.emplace_back("BEZIRKID", bezirkID);
    }
    if (auto nr = ZahlAusEingabe(text)) {
        w.push_back("CAST(V.VEREINNR AS VARCHAR(20)) CONTAINING :NR");
        q.params.emplace_back("NR", std::to_string(*nr));
    } else {
        w.push_back("V.VEREINNAME CONTAINING :TEXT");
        q.params.emplace_back("TEXT", text);
    }
    q.sql =
        "SELECT V.VEREINID, V.VEREINNR, V.VEREINNAME FROM VEREINE V JOIN GAUE G ON G.GAUID = "
        "V.GAUID WHERE " +
        und(w) + " ORDER BY V.VEREINNR";
    return q;
}

TAuswahlAbfrage GauSuche(const std::string& text, int bezirkID) {
    TAuswahlAbfrage q;
    std::vector<std::string> w;
    if (bezirkID >= 0) {
        w.push_back("BEZIRKID = :BEZIRKID");
        q.params.emplace_back("BEZIRKID", bezirkID);
    }
    if (auto nr = ZahlAusEingabe(text)) {
        w.push_back("CAST(GAUNR AS VARCHAR(20)) CONTAINING :NR");
        q.params.emplace_back("NR", std::to_string(*nr));
    } else {
        w.push_back("GAUNAME CONTAINING :TEXT");
        q.params.emplace_back("TEXT", text);
    }
    q.sql = "SELECT GAUID, GAUNR, GAUNAME FROM GAUE WHERE " + und(w) + " ORDER BY GAUNR";
    return q;
}

TAuswahlAbfrage BezirkSuche(const std::string& text) {
    TAuswahlAbfrage q;
    std::string w;
    if (auto nr = ZahlAusEingabe(text)) {
        w = "CAST(BEZIRKNR AS VARCHAR(20)) STARTING WITH :NR";
        q.params.emplace_back("NR", std::to_string(*nr));
    } else {
        w = "BEZIRKNAME CONTAINING :TEXT";
        q.params.emplace_back("TEXT", text);
    }
    q.sql = "SELECT BEZIRKID, BEZIRKNR, BEZIRKNAME FROM BEZIRKE WHERE " + w + " ORDER BY BEZIRKNR";
    return q;
}

TAuswahlAbfrage VereinListe(int gauID, int bezirkID) {
    TAuswahlAbfrage q;
    std::vector<std::string> w;
    if (bezirkID > 0) {
        w.push_back("G.BEZIRKID = :BEZIRKID");
        q.params.emplace_back("BEZIRKID", bezirkID);
    }
    if (gauID > 0) {
        w.push_back("V.GAUID = :GAUID");
        q.params.emplace_back("GAUID", gauID);
    }
    std::string bedingung = w.empty() ? "" : "(" + und(w) + ") OR ";
    q.sql =
        "SELECT V.VEREINID, V.VEREINNR, V.VEREINNAME FROM VEREINE V LEFT JOIN GAUE G ON G.GAUID "
        "= V.GAUID WHERE " +
        bedingung + "V.VEREINID = 0 ORDER BY V.VEREINNR";
    if (w.empty())
        q.sql = "SELECT V.VEREINID, V.VEREINNR, V.VEREINNAME FROM VEREINE V ORDER BY V.VEREINNR";
    return q;
}

TAuswahlAbfrage GauListe(int bezirkID) {
    TAuswahlAbfrage q;
    if (bezirkID >= 1) {
        q.sql =
            "SELECT GAUID, GAUNR, GAUNAME FROM GAUE WHERE GAUID = 0 OR BEZIRKID = :BEZIRKID "
            "ORDER BY GAUNR";
        q.params.emplace_back("BEZIRKID", bezirkID);
    } else {
        q.sql = "SELECT GAUID, GAUNR, GAUNAME FROM GAUE ORDER BY GAUNR";
    }
    return q;
}

TAuswahlAbfrage BezirkListe() {
    return {"SELECT BEZIRKID, BEZIRKNR, BEZIRKNAME FROM BEZIRKE ORDER BY BEZIRKNR", {}};
}

// ---- calculated columns ----------------------------------------------------------------

namespace {
std::string text(const db::Value& v) {
    return v.isNull() ? std::string() : v.asString();
}
bool gesetzt(const db::Value& v) {
    return !v.isNull() && !text(v).empty();
}
// A date the old program counted as "set": after its day zero, 30.12.1899.
bool positivesDatum(const db::Value& v) {
    return v.isDate() && v.asDate() > db::Date{1899, 12, 30};
}
}  // namespace

db::Value Erstmitgliedschaft(const TMitgliedZeile& z) {
    if (z.ERSTVEREINID.isNull() || z.ERSTVEREINID == z.VEREINID)
        return {};
    return z.ERSTVEREINNR;
}

std::string Zve(const TMitgliedZeile& z) {
    return !z.ZVVORHANDEN.isNull() && z.ZVVORHANDEN.asBool() ? "ZVE" : "";
}

std::string Passnummer2(const TMitgliedZeile& z, const std::string& zukunft) {
    if (!z.PASSNUMMER.isNull())
        return text(z.PASSNUMMER);
    return zukunft;
}

std::string Passname(const TMitgliedZeile& z) {
    if (gesetzt(z.PASSNAMEN) && text(z.PASSNAMEN) != text(z.NAMEN))
        return text(z.PASSNAMEN);
    return {};
}

std::string Passvorname2(const TMitgliedZeile& z) {
    if (gesetzt(z.PASSNAMEN) && text(z.PASSNAMEN) != text(z.NAMEN) && gesetzt(z.PASSVORNAME) &&
        text(z.PASSVORNAME) != text(z.VORNAME))
        return text(z.PASSVORNAME);
    return {};
}

bool MitglAbgerechnet(const TMitgliedZeile& z, TAbrechnungsMethode methode, int jahr) {
    if (methode == amOhne)
        return false;
    int abgerechnet = z.ABGERECHNETAM.isDate() ? z.ABGERECHNETAM.asDate().year : 1899;
    int eintritt = z.EINTRITTVEREIN.isDate() ? z.EINTRITTVEREIN.asDate().year : 1899;
    return abgerechnet < jahr && eintritt <= jahr;
}

db::Value EintrittVerein1(const TMitgliedZeile& z) {
    return positivesDatum(z.EINTRITTVEREIN) ? z.EINTRITTVEREIN : db::Value();
}

std::string KontaktTypText(std::int64_t typ) {
    static const char* const texte[] = {"Telefon (privat)",       "Mobil (privat)",
                                        "Fax (privat)",           "E-Mail (privat)",
                                        "Telefon (geschäftlich)", "Mobil (geschäftlich)",
                                        "Fax (geschäftlich)",     "E-Mail (geschäftlich)"};
    if (typ >= 1 && typ <= 8)
        return texte[typ - 1];
    return {};
}

}  // namespace ymo::client::members
