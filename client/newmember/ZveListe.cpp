/*
 * Holds the second-club entries of one pass in memory, from loading through editing to saving. A
 * load method fills zeilen_ from the database; uebernehmen, entfernen and alleEntfernen then
 * change only that list, and nothing is written until speichern stores the pass, its entries and a
 * reminder in one transaction. setPassdaten has to run first, because loading after a change of
 * first club and the check in uebernehmen both compare with fVereinID. Edit mode decides whether
 * speichern rewrites the loaded pass or inserts a new one.
 */
#include "client/newmember/ZveListe.h"

#include <cctype>
#include <stdexcept>

#include "platform/db/Statement.h"

namespace ymo::client::neumitglied {

namespace {

// The cast matters for bytes above 127, as in umlauts: they may be negative as char, and isdigit
// is undefined for such values. An empty text counts as not starting with a digit.
bool beginntMitZiffer(const std::string& t) {
    return !t.empty() && std::isdigit(static_cast<unsigned char>(t[0]));
}

// Going through a day count carries over month and year ends: 20 January plus 14 days gives 3
// February.
db::Date plusTage(const db::Date& d, int tage) {
    return db::Date::fromFirebirdDays(d.toFirebirdDays() + tage);
}

// Rows of club, discipline, club number and name, discipline number and name; the
// entries for `ohneVerein` are left out.
void leseZeilen(db::Statement& q, std::vector<TZveZeile>& zeilen, int ohneVerein) {
    q.execute();
    while (q.fetch()) {
        TZveZeile z;
        z.VereinID = static_cast<int>(q.value(0).asInt64());
        // Callers that want to keep all entries pass -1 as ohneVerein.
        if (z.VereinID == ohneVerein)
            continue;
        z.DisziplinID = static_cast<int>(q.value(1).asInt64());
        z.VereinNr = static_cast<int>(q.value(2).asInt64());
        z.Verein = q.value(3).asStringOr("");
        z.DisziplinNr = q.value(4).asStringOr("");
        z.Disziplin = q.value(5).asStringOr("");
        zeilen.push_back(std::move(z));
    }
    q.close();
}

}  // namespace

TZveListe::TZveListe(Tdm1& dm) : dm_(dm) {}

void TZveListe::setPassdaten(const std::string& vorname, const std::string& nachname,
                             const db::Date& geburtsdatum, const std::string& passnummer,
                             std::int64_t personID, int vereinID) {
    fVorname = vorname;
    fNachname = nachname;
    fGeburtsdatum = geburtsdatum;
    fPassnummer = passnummer;
    fPersonID = personID;
    fVereinID = vereinID;
    int nr = -1;
    std::string name;
    dm_.getVereinInfoByID(vereinID, nr, name);
    fVerein = std::to_string(nr) + " " + name;
}

void TZveListe::ladeZeilen(std::int64_t passdatenID, int ohneVerein) {
    db::Statement q(dm_.FDConnection1(),
                    "SELECT Z.VEREINID, Z.DISZIPLINID, V.VEREINNR, V.VEREINNAME, D.DISZIPLINNR, "
                    "D.DISZIPLIN FROM PASSDATENZV Z JOIN VEREINE V ON V.VEREINID = Z.VEREINID "
                    "JOIN DISZIPLINEN D ON D.DISZIPLINID = Z.DISZIPLINID WHERE Z.PASSDATENID = "
                    ":P ORDER BY Z.PASSDATENZVID");
    q.set("P", passdatenID);
    leseZeilen(q, zeilen_, ohneVerein);
}

// Starts the list of a first issue with the undeleted default entries of clubs that share the
// given club's GAUID. Whatever the list held before is dropped.
void TZveListe::loadmtblZVE_LV(int vereinID) {
    zeilen_.clear();
    fAntragsTyp = atErstausstellung;
    db::Statement q(dm_.FDConnection1(),
                    "SELECT L.VEREINID, L.DISZIPLINID, V.VEREINNR, V.VEREINNAME, D.DISZIPLINNR, "
                    "D.DISZIPLIN FROM LEISTUNGSVDISZVORGABE L JOIN VEREINE V ON V.VEREINID = "
                    "L.VEREINID JOIN DISZIPLINEN D ON D.DISZIPLINID = L.DISZIPLINID WHERE "
                    "L.GELOESCHT = 0 AND V.GAUID = :G ORDER BY L.LEISTUNGSVDISZVORGABEID");
    q.set("G", dm_.getGauIdByVereinID(vereinID));
    leseZeilen(q, zeilen_, -1);
}

// After a change of first club, entries for the club in fVereinID are left out, since uebernehmen
// would refuse them too. The given id is only read from; it is not kept as the pass to save.
void TZveListe::fillmtblZVE(TAntragsTyp antragsTyp, std::int64_t passdatenID) {
    zeilen_.clear();
    fAntragsTyp = antragsTyp;
    ladeZeilen(passdatenID, antragsTyp == atErstvereinswechsel ? fVereinID : -1);
}

// Keeps the id and sets the edit flag, so speichern will overwrite this pass. The entries are
// loaded without exception, because the save deletes them all and writes back just what the list
// holds.
void TZveListe::fillmtblZVEeditMode(std::int64_t passdatenID) {
    zeilen_.clear();
    fEditMode = true;
    fPassdatenID = passdatenID;
    ladeZeilen(passdatenID, -1);
}

std::vector<TZveVerein> TZveListe::Vereine(const std::string& filter) {
    std::string sql =
        "SELECT V.VEREINID, V.VEREINNR, V.VEREINNAME FROM VEREINE V JOIN GAUE G ON G.GAUID = "
        "V.GAUID JOIN BEZIRKE B ON B.BEZIRKID = G.BEZIRKID WHERE V.AUSBLENDEN = 0 AND "
        "(B.BEZIRKNR BETWEEN 1 AND 8 OR G.GAUNR = 999)";
    // The first character decides: "30" matches club numbers that begin with 30, such as 301005,
    // while "SV 30" is looked for inside the name.
    if (beginntMitZiffer(filter))
        sql += " AND CAST(V.VEREINNR AS VARCHAR(20)) STARTING WITH :T";
    else if (!filter.empty())
        sql += " AND V.VEREINNAME CONTAINING :T";
    sql += " ORDER BY V.VEREINNR";
    db::Statement q(dm_.FDConnection1(), sql);
    if (!filter.empty())
        q.set("T", filter);
    q.execute();
    std::vector<TZveVerein> r;
    while (q.fetch())
        r.push_back({static_cast<int>(q.value(0).asInt64()), static_cast<int>(q.value(1).asInt64()),
                     q.value(2).asStringOr("")});
    q.close();
    return r;
}

std::vector<TZveDisziplin> TZveListe::Disziplinen(const std::string& filter) {
    std::string sql =
        "SELECT DISZIPLINID, DISZIPLINNR, DISZIPLIN FROM DISZIPLINEN WHERE "
        "AUSBLENDEN = 0";
    if (!filter.empty())
        sql += " AND (DISZIPLINNR CONTAINING :T OR DISZIPLIN CONTAINING :T)";
    sql += " ORDER BY DISZIPLINNR";
    db::Statement q(dm_.FDConnection1(), sql);
    if (!filter.empty())
        q.set("T", filter);
    q.execute();
    std::vector<TZveDisziplin> r;
    while (q.fetch())
        r.push_back({static_cast<int>(q.value(0).asInt64()), q.value(1).asStringOr(""),
                     q.value(2).asStringOr("")});
    q.close();
    return r;
}

// A discipline may occur only once in the list, whatever the club: with discipline 7 entered for
// club 5, discipline 7 for club 6 is refused. The first club is refused for every discipline.
std::optional<std::string> TZveListe::uebernehmen(const TZveVerein& v, const TZveDisziplin& d) {
    if (v.VereinID == fVereinID)
        return std::string(kZveErstverein);
    for (const auto& z : zeilen_)
        if (z.DisziplinID == d.DisziplinID)
            return std::string(kZveDoppelt);
    zeilen_.push_back(
        {v.VereinID, d.DisziplinID, v.VereinNr, v.Vereinname, d.DisziplinNr, d.Disziplin});
    return std::nullopt;
}

void TZveListe::entfernen(size_t index) {
    if (index < zeilen_.size())
        zeilen_.erase(zeilen_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TZveListe::alleEntfernen() {
    zeilen_.clear();
}

std::int64_t TZveListe::speichern(const db::Date& heute) {
    if (!aenderbar())
        throw std::logic_error("Der Passantrag ist bereits gespeichert.");
    auto& c = dm_.FDConnection1();
    db::Transaction tr(c);
    std::int64_t pass = fPassdatenID;
    if (fEditMode) {
        // The old entries go and the loop below writes the whole list again, which covers
        // additions and removals alike without comparing the two states.
        c.execute("DELETE FROM PASSDATENZV WHERE PASSDATENID = :P", {{"P", pass}});
        c.execute(
            "UPDATE PASSDATEN SET NAMEN = :N, VORNAME = :V, GEBURTSDATUM = :G WHERE PASSDATENID "
            "= :P",
            {{"N", fNachname}, {"V", fVorname}, {"G", fGeburtsdatum}, {"P", pass}});
    } else {
        // RETURNING delivers the new pass id, which the entries and the reminder below refer to.
        db::Statement st(c,
                         "INSERT INTO PASSDATEN (PERSONID, ERSTVEREINID, NAMEN, VORNAME, "
                         "GEBURTSDATUM, PASSNUMMER, GUELTIGVON, GUELTIGBIS, ANTRAGSTYP, "
                         "PASSSTATUS) VALUES (:P, :E, :N, :V, :G, :NR, NULL, NULL, :T, 0) "
                         "RETURNING PASSDATENID");
        st.set("P", fPersonID);
        st.set("E", fVereinID);
        st.set("N", fNachname);
        st.set("V", fVorname);
        st.set("G", fGeburtsdatum);
        st.set("NR", fPassnummer.empty() ? db::Value() : db::Value(fPassnummer));
        st.set("T", static_cast<int>(fAntragsTyp));
        st.execute();
        st.fetch();
        pass = st.value(0).asInt64();
        st.close();
    }
    for (const auto& z : zeilen_)
        c.execute(
            "INSERT INTO PASSDATENZV (PASSDATENID, VEREINID, DISZIPLINID) VALUES (:P, :V, :D)",
            {{"P", pass}, {"V", z.VereinID}, {"D", z.DisziplinID}});
    // Only a new pass with a type above 0 gets a reminder, due 14 days after heute. Saving changes
    // to an existing pass adds none.
    if (!fEditMode && fAntragsTyp > 0)
        c.execute(
            "INSERT INTO TODO (TODOTYP, TODOTEXT, ERSTELLTAM, WIEDERVORLAGEAM, REFERENZTYP, "
            "REFERENZID) VALUES (:T, :TEXT, :HEUTE, :WV, 2, :P)",
            {{"T", static_cast<int>(fAntragsTyp)},
             {"TEXT", fVorname + " " + fNachname + ": Passantrag nicht vergessen"},
             {"HEUTE", heute},
             {"WV", plusTage(heute, 14)},
             {"P", pass}});
    // The id is taken over only after the commit, so a failed save leaves fPassdatenID as it was.
    // The notice about the changed reminders also waits until the row is committed.
    tr.commit();
    fPassdatenID = pass;
    if (!fEditMode)
        dm_.ToDoGeaendert();
    return pass;
}

}  // namespace ymo::client::neumitglied
