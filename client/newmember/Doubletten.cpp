#include "client/newmember/Doubletten.h"

#include "platform/db/Statement.h"

namespace ymo::client::neumitglied {

TAbweichungen Vergleiche(const TDoublettenRec& e, const TDoublette& t) {
    TAbweichungen a;
    a.Vorname = e.Vorname != t.Vorname;
    a.Namen = e.Namen != t.Namen;
    a.Geburtsdatum = e.Geburtsdatum != t.Geburtsdatum;
    a.Geschlecht = e.Geschlecht != t.Geschlecht;
    a.Strasse = e.Strasse != t.Strasse;
    a.PLZOrt = e.PLZ != t.PLZ || e.Ort != t.Ort;
    return a;
}

std::vector<TDoublette> TDoublettenSuche::suche(const TDoublettenRec& rec) {
    // The two fixed statements stand for the procedure macro: a club searches its own
    // members (present and past), every other level the whole local database.
    const bool verein = ebene_ == ltVerein;
    if (!suche_)
        suche_ = std::make_unique<db::Statement>(
            conn_, verein
                       ? "SELECT DISTINCT PERSONID, NAMEN, VORNAME, GEBURTSDATUM, GESCHLECHT, "
                         "STRASSE, PLZ, ORT, VEREINNR, VEREINNAME FROM DOUBLETTEN_VEREIN(:NAMEN, "
                         ":VORNAME, :GEBURTSDATUM, :GESCHLECHT, :PLZ, :VEREINID)"
                       : "SELECT DISTINCT PERSONID, NAMEN, VORNAME, GEBURTSDATUM, GESCHLECHT, "
                         "STRASSE, PLZ, ORT, VEREINNR, VEREINNAME FROM DOUBLETTEN_DLG_ERW2(:NAMEN, "
                         ":VORNAME, :GEBURTSDATUM, :GESCHLECHT, :PLZ)");
    db::Statement& q = *suche_;
    q.set("NAMEN", rec.Namen);
    q.set("VORNAME", rec.Vorname);
    q.set("GEBURTSDATUM", rec.Geburtsdatum);
    q.set("GESCHLECHT", rec.Geschlecht ? 1 : 0);
    q.set("PLZ", rec.PLZ);
    if (verein)
        q.set("VEREINID", vereinID_);
    std::vector<TDoublette> r;
    try {
        q.execute();
        while (q.fetch()) {
            TDoublette d;
            d.PersonID = q.value(0).asInt64();
            d.Namen = q.value(1).asStringOr("");
            d.Vorname = q.value(2).asStringOr("");
            d.Geburtsdatum = q.value(3).asDate();
            d.Geschlecht = q.value(4).asInt64Or(0) == 1;
            d.Strasse = q.value(5).asStringOr("");
            d.PLZ = q.value(6).asStringOr("");
            d.Ort = q.value(7).asStringOr("");
            d.VereinNr = static_cast<int>(q.value(8).asInt64Or(0));
            d.Vereinname = q.value(9).asStringOr("");
            r.push_back(std::move(d));
        }
        q.close();
    } catch (...) {
        // A failed search leaves no half-read cursor or open transaction behind.
        suche_.reset();
        throw;
    }
    return r;
}

std::vector<TMitgliedschaftImVerein> TDoublettenSuche::MitgliedschaftenImVerein(
    std::int64_t personID) {
    db::Statement q(conn_,
                    "SELECT MITGLIEDSCHAFTID, EINTRITTVEREIN, AUSTRITTVEREIN FROM MITGLIEDSCHAFTEN "
                    "WHERE VEREINID = :V AND PERSONID = :P AND MITGLIEDSTYPID = 0 ORDER BY "
                    "EINTRITTVEREIN DESC");
    q.set("V", vereinID_);
    q.set("P", personID);
    q.execute();
    std::vector<TMitgliedschaftImVerein> r;
    while (q.fetch()) {
        TMitgliedschaftImVerein m;
        m.MitgliedschaftID = q.value(0).asInt64();
        if (!q.value(1).isNull())
            m.Eintritt = q.value(1).asDate();
        if (!q.value(2).isNull())
            m.Austritt = q.value(2).asDate();
        r.push_back(m);
    }
    q.close();
    return r;
}

bool TDoublettenSuche::NurBeendeteMitgliedschaften(std::int64_t personID) {
    db::Statement q(conn_,
                    "SELECT COUNT(*), COUNT(AUSTRITTVEREIN) FROM MITGLIEDSCHAFTEN WHERE PERSONID "
                    "= :P");
    q.set("P", personID);
    q.execute();
    q.fetch();
    const auto alle = q.value(0).asInt64(), beendet = q.value(1).asInt64();
    q.close();
    return alle > 0 && alle == beendet;
}

}  // namespace ymo::client::neumitglied
