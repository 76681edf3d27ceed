/*
 * Bills club memberships for one year. A run is a row with a year and a list of membership types;
 * its entries pair memberships with price list positions and are rebuilt whenever the run is
 * refreshed. Preview, marking and invoicing draw their rows from one query, which leaves out
 * memberships whose billing mark already covers the year; setting that mark is what prevents
 * double billing. Operations that rebuild entries, set marks or write invoices first lock the
 * run's row, so two workstations cannot work on one run at the same time.
 */
#include "client/documents/Mitgliederabrechnung.h"

#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "client/core/Tdm1.h"
#include "client/documents/AbrechnungsRechnung.h"
#include "client/documents/BelegModell.h"
#include "client/documents/BelegSchreiber.h"
#include "client/documents/SqlHilfen.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"

namespace ymo::client::belege {

namespace {

// The conditions a membership M must meet in the run's year :JAHR.
constexpr const char* kAktiv =
    " AND EXTRACT(YEAR FROM M.EINTRITTVEREIN) <= :JAHR AND (M.AUSTRITTVEREIN IS NULL OR "
    "EXTRACT(YEAR FROM M.AUSTRITTVEREIN) >= :JAHR)";
// Compares years only: a mark dated in 2024 keeps the membership out of runs for 2024 and earlier,
// and lets it into the run for 2025. A row without a date does not count as billed.
constexpr const char* kUnabgerechnet =
    " AND NOT EXISTS (SELECT 1 FROM MITABRECHNUNG MA WHERE MA.MITGLIEDSCHAFTID = "
    "M.MITGLIEDSCHAFTID AND MA.ABGERECHNETAM IS NOT NULL AND EXTRACT(YEAR FROM "
    "MA.ABGERECHNETAM) >= :JAHR)";
// "Z.MABRECHNUNGSGRPID + 0": a club has few price lists, so nearly every assignment
// shares its list with thousands of others. Firebird would otherwise combine that
// index with the membership's one and read the whole list's entries for every row.
constexpr const char* kZugeordnet =
    " AND EXISTS (SELECT 1 FROM MABRECHNUNGSGRPZUORDNUNG Z JOIN MABRECHNUNGSGRP G ON "
    "G.MABRECHNUNGSGRPID = Z.MABRECHNUNGSGRPID + 0 WHERE Z.MITGLIEDSCHAFTID = "
    "M.MITGLIEDSCHAFTID AND G.MITGLIEDSTYPID = M.MITGLIEDSTYPID)";

// Keeps a NULL date apart from a real one; callers use the difference to decide whether a price
// can be prorated.
std::optional<db::Date> datum(const db::Value& v) {
    if (v.isNull())
        return std::nullopt;
    return v.asDate();
}

// The first `n` characters of a UTF-8 text.
std::string ersteZeichen(const std::string& s, size_t n) {
    // Counts characters but advances in bytes, reading each length from the lead byte. For "Jän"
    // and n = 2, J takes one byte and ä two, so the result is the first three bytes and no
    // character is split.
    size_t i = 0, zeichen = 0;
    while (i < s.size() && zeichen < n) {
        // Where plain char is signed, a lead byte such as 0xC3 would be negative and pass for a
        // one-byte character; the cast prevents that.
        auto c = static_cast<unsigned char>(s[i]);
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++zeichen;
    }
    // A text that breaks off inside its last character lets `i` run past the end, hence the limit.
    return s.substr(0, std::min(i, s.size()));
}

}  // namespace

Mitgliederabrechnung::Mitgliederabrechnung(Tdm1& dm) : dm_(dm), c_(dm.FDConnection1()) {}

// Reads the comma-separated type list back from the run's row: "0,3" gives 0 and 3. Parts that
// ganzeZahl() does not accept as a number are skipped, and an empty text gives an empty list.
std::vector<int> Mitgliederabrechnung::mitgliedstypen(const std::string& liste) {
    std::vector<int> ids;
    std::stringstream in(liste);
    std::string teil;
    while (std::getline(in, teil, ','))
        if (std::optional<int> id = ganzeZahl(teil))
            ids.push_back(*id);
    return ids;
}

// Reads the run afresh on each call instead of caching it, because another workstation may delete
// it at any time. That case ends in an AbrechnungsFehler with a message for the user.
Mitgliederabrechnung::Lauf Mitgliederabrechnung::lauf(int laufId) {
    db::Statement s(c_,
                    "SELECT ABRECHNUNGSJAHR, MITGLIEDSTYPEN, BEZEICHNUNG FROM MABRECHNUNGSERFGRP "
                    "WHERE MABRECHNUNGSERFGRPID = :ID");
    s.set("ID", laufId);
    s.execute();
    if (!s.fetch())
        throw AbrechnungsFehler("Die Abrechnungsgruppe ist nicht mehr vorhanden.");
    Lauf l{laufId, static_cast<int>(s.value(0).asInt64()), mitgliedstypen(text(s.value(1))),
           text(s.value(2))};
    s.close();
    return l;
}

// Must be called inside a transaction, as the row lock lasts until that transaction ends. The
// run's fields are read after the lock is held, so year and types cannot change under the work
// that follows.
Mitgliederabrechnung::Lauf Mitgliederabrechnung::laufSperren(int laufId) {
    try {
        // The lock is taken when the row is fetched.
        c_.scalar(
            "SELECT MABRECHNUNGSERFGRPID FROM MABRECHNUNGSERFGRP WHERE MABRECHNUNGSERFGRPID = :ID "
            "WITH LOCK",
            {{"ID", laufId}});
    } catch (const db::DbError& e) {
        // Only lock and update conflicts become the "run in use" message; any other database error
        // is passed on unchanged.
        if (istSperrKonflikt(e))
            throw AbrechnungsFehler(kLaufBelegt);
        throw;
    }
    return lauf(laufId);
}

// Creates the run, then fills its entries. A year can have one run only; a second one is refused
// with kJahrVorhanden before anything is inserted.
int Mitgliederabrechnung::neuerLauf(int jahr, const std::vector<int>& typen,
                                    const std::string& bezeichnung) {
    std::string liste;
    // Writes the form that mitgliedstypen() reads: types 0 and 3 become "0,3".
    for (int t : typen)
        liste += (liste.empty() ? "" : ",") + std::to_string(t);
    int id = db::inTransaction(c_, [&] {
        // Check and insert share one transaction, and the exception thrown from inside leaves it
        // without a new row.
        if (c_.scalar("SELECT COUNT(*) FROM MABRECHNUNGSERFGRP WHERE ABRECHNUNGSJAHR = :J",
                      {{"J", jahr}})
                .asInt64() > 0)
            throw AbrechnungsFehler(kJahrVorhanden);
        return static_cast<int>(
            c_.scalar("INSERT INTO MABRECHNUNGSERFGRP (ABRECHNUNGSJAHR, MITGLIEDSTYPEN, "
                      "BEZEICHNUNG) VALUES (:J, :T, :B) RETURNING MABRECHNUNGSERFGRPID",
                      {{"J", jahr}, {"T", liste}, {"B", ersteZeichen(bezeichnung, 255)}})
                .asInt64());
    });
    // The refresh finds the run by its id, locks it and reads its types again, so the row has to
    // be written first.
    erfassungAktualisieren(id);
    return id;
}

// The entries refer to the run and go first. Neither statement touches documents or billing marks,
// so what the run has billed stays billed.
void Mitgliederabrechnung::laufLoeschen(int laufId) {
    db::inTransaction(c_, [&] {
        c_.execute("DELETE FROM MABRECHNUNGSERFASSUNG WHERE MABRECHNUNGSERFGRPID = :ID",
                   {{"ID", laufId}});
        c_.execute("DELETE FROM MABRECHNUNGSERFGRP WHERE MABRECHNUNGSERFGRPID = :ID",
                   {{"ID", laufId}});
    });
}

// Works by mark and sweep: all entries of the run are flagged for deletion, the MERGE clears the
// flag on pairs that still apply and inserts new ones, and what is still flagged goes. Deleting
// and refilling instead would lose the quantities set through mengeAendern().
void Mitgliederabrechnung::erfassungAktualisieren(int laufId) {
    db::inTransaction(c_, [&] {
        // Taken before the first flag is set: two refreshes running together could otherwise flag
        // and delete each other's entries.
        Lauf l = laufSperren(laufId);
        // This flag has meaning only inside this transaction; after the final DELETE no entry of
        // the run carries it.
        c_.execute("UPDATE MABRECHNUNGSERFASSUNG SET LOESCHEN = 1 WHERE MABRECHNUNGSERFGRPID = :L",
                   {{"L", laufId}});
        SqlParameter p{{"L", laufId}, {"JAHR", l.jahr}};
        // inListe() is handed `p` as well, so it must run before the MERGE binds `p`. In the MERGE
        // a position without an age class applies to everyone. Otherwise the run's year minus the
        // birth year must lie within the class: someone born in November 2006 counts as 18 for all
        // of 2024. Without a birth date the comparison yields NULL and a position with a class
        // does not apply.
        std::string typen = std::string(" AND M.MITGLIEDSTYPID") + inListe(l.typen, "T", p);
        // A pair that applies keeps its entry and quantity; a new one gets the
        // position's quantity. One-off admission positions apply to new memberships.
        c_.execute(
            "MERGE INTO MABRECHNUNGSERFASSUNG E USING (SELECT DISTINCT M.MITGLIEDSCHAFTID, "
            "P.MABRECHNUNGSPOSID, P.MENGE FROM MITGLIEDSCHAFTEN M "
            "JOIN MABRECHNUNGSGRPZUORDNUNG Z ON Z.MITGLIEDSCHAFTID = M.MITGLIEDSCHAFTID "
            "JOIN MABRECHNUNGSGRP G ON G.MABRECHNUNGSGRPID = Z.MABRECHNUNGSGRPID + 0 AND "
            "G.MITGLIEDSTYPID = M.MITGLIEDSTYPID "
            "JOIN MABRECHNUNGSPOS P ON P.MABRECHNUNGSGRPID = G.MABRECHNUNGSGRPID "
            "JOIN PERSONEN PE ON PE.PERSONID = M.PERSONID "
            "LEFT JOIN MABRECHNUNGSKLASSEN K ON K.MABRECHNUNGSKLASSEID = P.MABRECHNUNGSKLASSEID "
            "WHERE P.AUSBLENDEN = 0" +
                typen + kAktiv + kUnabgerechnet +
                " AND (COALESCE(P.MABRECHNUNGSKLASSEID, 0) = 0 OR (:JAHR - EXTRACT(YEAR FROM "
                "PE.GEBURTSDATUM) BETWEEN K.ALTERVON AND K.ALTERBIS)) "
                "AND (P.EINMALIGNEUAUFNAHME = 0 OR M.NEUANLAGE = 1)) S "
                // Found by the membership alone: the run's and the position's indexes
                // hold thousands of entries each and would be read for every pair.
                "ON E.MABRECHNUNGSERFGRPID + 0 = :L AND E.MABRECHNUNGSPOSID + 0 = "
                "S.MABRECHNUNGSPOSID AND E.MITGLIEDSCHAFTID = S.MITGLIEDSCHAFTID "
                "WHEN MATCHED THEN UPDATE SET LOESCHEN = 0 "
                "WHEN NOT MATCHED THEN INSERT (MABRECHNUNGSERFGRPID, MABRECHNUNGSPOSID, "
                "MITGLIEDSCHAFTID, MENGE, LOESCHEN) VALUES (:L, S.MABRECHNUNGSPOSID, "
                "S.MITGLIEDSCHAFTID, S.MENGE, 0)",
            p);
        // Removes pairs that no longer apply, for instance after a change of type or price list or
        // because the membership has been billed meanwhile. A quantity entered for such a pair
        // goes with it.
        c_.execute(
            "DELETE FROM MABRECHNUNGSERFASSUNG WHERE MABRECHNUNGSERFGRPID = :L AND LOESCHEN = 1",
            {{"L", laufId}});
    });
}

// Lists whom the run can still bill in the licensed club: right type, active in the year, not yet
// marked and assigned to a price list of its own type. A person with two such memberships appears
// twice, since DISTINCT works on the membership id.
std::vector<MitgliedZeile> Mitgliederabrechnung::mitglieder(int laufId, const std::string& suche) {
    Lauf l = lauf(laufId);
    SqlParameter p{{"JAHR", l.jahr}, {"VEREIN", dm_.LizenzVereinID()}};
    std::string sql =
        "SELECT DISTINCT M.MITGLIEDSCHAFTID, PE.VORNAME, PE.NAMEN FROM MITGLIEDSCHAFTEN M "
        "JOIN PERSONEN PE ON PE.PERSONID = M.PERSONID WHERE M.VEREINID = :VEREIN" +
        std::string(" AND M.MITGLIEDSTYPID") + inListe(l.typen, "T", p) + kAktiv + kUnabgerechnet +
        kZugeordnet;
    if (!suche.empty()) {
        // The search matches the beginning of the surname; the text goes in as a parameter, so
        // quotes or wildcards in it have no effect on the SQL.
        sql += " AND PE.NAMEN STARTING WITH :SUCHE";
        p.emplace_back("SUCHE", suche);
    }
    // The numbers are positions in the select list, surname before first name; a column inserted
    // there would shift the order.
    sql += " ORDER BY 3, 2";
    db::Statement s(c_, sql);
    // The list holds the type parameters too, whose number depends on the run, so all are bound in
    // a loop.
    for (const auto& [n, v] : p)
        s.set(n, v);
    s.execute();
    std::vector<MitgliedZeile> r;
    while (s.fetch())
        r.push_back({s.value(0).asInt64(), text(s.value(1)), text(s.value(2))});
    return r;
}

// Shows the entries of one membership with the price and label they would get on an invoice, using
// the same proration call as zeilen(). The inner joins leave out an entry whose position or
// membership row is gone.
std::vector<EintragZeile> Mitgliederabrechnung::eintraege(int laufId,
                                                          std::int64_t mitgliedschaftId) {
    lauf(laufId);  // a run deleted meanwhile is reported, not shown empty
    db::Statement s(c_,
                    "SELECT E.MABRECHNUNGSERFASSUNGID, E.MABRECHNUNGSPOSID, E.MENGE, "
                    "P.BEZEICHNUNG, P.PREIS, P.ANTEILNEUAUFNAHME, M.EINTRITTVEREIN, M.NEUANLAGE "
                    "FROM "
                    "MABRECHNUNGSERFASSUNG E JOIN MABRECHNUNGSPOS P ON P.MABRECHNUNGSPOSID = "
                    "E.MABRECHNUNGSPOSID JOIN MITGLIEDSCHAFTEN M ON M.MITGLIEDSCHAFTID = "
                    "E.MITGLIEDSCHAFTID WHERE E.MABRECHNUNGSERFGRPID = :L AND "
                    "E.MITGLIEDSCHAFTID = :M ORDER BY P.MABRECHNUNGSGRPID, E.MABRECHNUNGSPOSID");
    s.set("L", laufId);
    s.set("M", static_cast<long long>(mitgliedschaftId));
    s.execute();
    std::vector<EintragZeile> r;
    while (s.fetch()) {
        db::Decimal preis = s.value(4).asDecimal();
        auto eintritt = datum(s.value(6));
        // A NULL in NEUANLAGE counts as not new.
        const bool neu = s.value(7).asInt64Or(0) != 0;
        // Without an entry date nothing can be prorated: the full price is used, brought to four
        // decimals, with no addition to the label.
        AnteiligerPreis a =
            eintritt
                ? anteiligerPreis(preis, static_cast<int>(s.value(5).asInt64()), *eintritt, neu)
                : AnteiligerPreis{preis.rescaled(4), "", true};
        r.push_back({s.value(0).asInt64(), static_cast<int>(s.value(1).asInt64()),
                     s.value(2).asDouble(), text(s.value(3)) + a.zusatz, a.preis});
    }
    return r;
}

// The new quantity survives later refreshes, because the MERGE resets only the deletion flag on an
// existing pair. Quantity 0 keeps the entry but leaves it off the invoices. An unknown id simply
// changes no row.
void Mitgliederabrechnung::mengeAendern(std::int64_t eintragId, double menge) {
    db::inTransaction(c_, [&] {
        c_.execute(
            "UPDATE MABRECHNUNGSERFASSUNG SET MENGE = :MENGE WHERE "
            "MABRECHNUNGSERFASSUNGID = :ID",
            {{"MENGE", menge}, {"ID", static_cast<long long>(eintragId)}});
    });
}

// The one source of billable rows for preview, marks and invoices. The order of the result matters
// to rechnungenErstellen(), which starts a new document by comparing neighbouring rows, so for
// invoices the rows are sorted by person and membership before position.
std::vector<AbrechnungsZeile> Mitgliederabrechnung::zeilen(const Lauf& l, bool fuerRechnungen) {
    // (a) the run's entries, (b) the individual positions. The preview (and the
    // marking) lists the own club's active memberships; the invoices take every entry
    // of the run and the individual positions of every ordinary membership active in
    // the year, whatever its club. Both leave out what is billed for the year already,
    // so whatever is billed once is not billed again.
    const char* spalten =
        "M.MITGLIEDSCHAFTID, M.PERSONID, M.ZAHLUNGSART, PE.VORNAME, PE.NAMEN, PE.GEBURTSDATUM, "
        "M.EINTRITTVEREIN, P.MABRECHNUNGSGRPID, P.MABRECHNUNGSPOSID, PE.TITEL, PE.STRASSE, "
        "PE.PLZ, PE.ORT, ";
    // Both halves of the UNION must list the same columns in the same order, because the rows are
    // read by index below. The constant 0 or 1 in column 17 tells entries of the run from
    // individual positions, and the price in column 15 comes from the price list in the first half
    // but from the individual assignment in the second.
    std::string sql =
        std::string("SELECT ") + spalten +
        "E.MENGE, P.BEZEICHNUNG, P.PREIS, P.ANTEILNEUAUFNAHME, 0, W.SATZ, M.NEUANLAGE "
        "FROM MABRECHNUNGSERFASSUNG E "
        "JOIN MITGLIEDSCHAFTEN M ON M.MITGLIEDSCHAFTID = E.MITGLIEDSCHAFTID "
        "JOIN PERSONEN PE ON PE.PERSONID = M.PERSONID "
        "JOIN MABRECHNUNGSPOS P ON P.MABRECHNUNGSPOSID = E.MABRECHNUNGSPOSID "
        "JOIN MWSTSAETZE W ON W.MWSTSATZID = P.MWSTSATZID "
        "WHERE E.MABRECHNUNGSERFGRPID = :L" +
        std::string(fuerRechnungen ? std::string(kUnabgerechnet)
                                   : std::string(" AND M.VEREINID = :VEREIN") + kAktiv +
                                         kUnabgerechnet + kZugeordnet) +
        " UNION ALL SELECT " + spalten +
        "I.MENGE, P.BEZEICHNUNG, I.PREIS, P.ANTEILNEUAUFNAHME, 1, W.SATZ, M.NEUANLAGE "
        "FROM MABRECHINDIZUORDNUNG I "
        "JOIN MITGLIEDSCHAFTEN M ON M.MITGLIEDSCHAFTID = I.MITGLIEDSCHAFTID "
        "JOIN PERSONEN PE ON PE.PERSONID = M.PERSONID "
        "JOIN MABRECHNUNGSPOS P ON P.MABRECHNUNGSPOSID = I.MABRECHNUNGSPOSID "
        "JOIN MWSTSAETZE W ON W.MWSTSATZID = P.MWSTSATZID "
        "WHERE " +
        std::string(fuerRechnungen ? "M.MITGLIEDSTYPID = 0" : "M.VEREINID = :VEREIN") + kAktiv +
        kUnabgerechnet + (fuerRechnungen ? " ORDER BY 2, 1, 8, 9" : " ORDER BY 5, 4, 1, 8, 9");
    db::Statement s(c_, sql);
    s.set("L", l.id);
    // The name :VEREIN occurs in the preview's SQL only, so it is bound only there.
    if (!fuerRechnungen)
        s.set("VEREIN", dm_.LizenzVereinID());
    s.set("JAHR", l.jahr);
    s.execute();
    std::vector<AbrechnungsZeile> r;
    while (s.fetch()) {
        AbrechnungsZeile z;
        z.mitgliedschaftId = s.value(0).asInt64();
        z.personId = s.value(1).asInt64();
        // A missing payment kind becomes 0, which is zaLastschrift, so such a membership is
        // handled as a direct debit.
        z.zahlungsart = s.value(2).isNull() ? 0 : static_cast<int>(s.value(2).asInt64());
        z.vorname = text(s.value(3));
        z.namen = text(s.value(4));
        z.geburtsdatum = datum(s.value(5));
        z.eintritt = datum(s.value(6));
        z.grpId = static_cast<int>(s.value(7).asInt64());
        z.posId = static_cast<int>(s.value(8).asInt64());
        z.titel = text(s.value(9));
        z.strasse = text(s.value(10));
        z.plz = text(s.value(11));
        z.ort = text(s.value(12));
        z.menge = s.value(13).asDouble();
        z.bezeichnung = text(s.value(14));
        z.preis = s.value(15).asDecimal();
        z.anteil = static_cast<int>(s.value(16).asInt64());
        z.individuell = s.value(17).asInt64() != 0;
        z.mwstSatz = s.value(18).asDouble();
        z.neuanlage = s.value(19).asInt64Or(0) != 0;
        // Same rule as in eintraege(): with an entry date the price is prorated, without one it is
        // the full price. `preis` and `bezeichnung` keep the original values, while `apreis` and
        // `abezeichnung` hold what is billed.
        AnteiligerPreis a = z.eintritt
                                ? anteiligerPreis(z.preis, z.anteil, *z.eintritt, z.neuanlage)
                                : AnteiligerPreis{z.preis.rescaled(4), "", true};
        z.apreis = a.preis;
        z.abezeichnung = z.bezeichnung + a.zusatz;
        r.push_back(std::move(z));
    }
    return r;
}

// Reads without locking the run, so the preview can be shown while another workstation works on
// it; the rows may have changed by the time the run is carried out.
std::vector<AbrechnungsZeile> Mitgliederabrechnung::vorschau(int laufId) {
    return zeilen(lauf(laufId), false);
}

// A membership usually has several rows but one mark row; the set lets the first row through and
// skips the rest. The caller provides the transaction.
void Mitgliederabrechnung::markieren(const std::vector<AbrechnungsZeile>& zeilen,
                                     const db::Date& am, std::optional<int> paket) {
    BelegSchreiber w(c_);
    std::set<std::int64_t> erledigt;
    for (const auto& z : zeilen)
        if (erledigt.insert(z.mitgliedschaftId).second)
            w.abrechnungsMarke(z.mitgliedschaftId, am, paket);
}

// Marks the previewed memberships as billed without writing a document. The marks carry a package
// number of their own, which is returned, so this step can be taken back through
// belegPaketZuruecknehmen().
int Mitgliederabrechnung::alleAbgerechnetMarkieren(int laufId) {
    int paket = 0;
    db::inTransaction(c_, [&] {
        Lauf l = laufSperren(laufId);
        // Drawn after the lock is held, so a run in use elsewhere is refused before a number is
        // taken.
        paket = dm_.getNextBelegPaketNr();
        // The year of the date from abrechnungsDatum() is what later queries compare with the
        // run's year, so the date must not simply be replaced by today's.
        markieren(zeilen(l, false), abrechnungsDatum(l.jahr, dm_.now().date), paket);
    });
    // Comes after the marks are written: the MERGE no longer finds the marked memberships, and
    // their entries drop out of the run.
    erfassungAktualisieren(laufId);
    return paket;
}

// Sets the same marks but with an empty package number, so they belong to no package and a package
// undo cannot find them by number. The run's entries are not refreshed here.
void Mitgliederabrechnung::echtlaufMarkieren(int laufId) {
    db::inTransaction(c_, [&] {
        Lauf l = laufSperren(laufId);
        markieren(zeilen(l, false), abrechnungsDatum(l.jahr, dm_.now().date), std::nullopt);
    });
}

// Writes the invoices of a run in two passes over the same rows: the first assigns each row to a
// document and sums the totals, the second writes marks, heads, groups and positions. Everything
// from the lock to the final update is one transaction, so a failure leaves neither marks nor half
// an invoice. Returns the package number, or nothing when no row is left to bill.
std::optional<int> Mitgliederabrechnung::rechnungenErstellen(int laufId) {
    const db::Date heute = dm_.now().date;
    // A negative value from RechnungsNrMitgl() means that membership invoices have no kind of
    // their own here, and the ordinary invoice kind is used.
    const int belegTyp = dm_.RechnungsNrMitgl() >= 0 ? btRechnungMitgl : btRechnung;
    const bool wiederverwenden = dm_.offeneRechnungVerwenden();
    const std::string werbetext = dm_.WerbeText();
    std::string absender;
    dm_.getAbsZeileFunkt(ltVerein, dm_.LizenzVereinID(), 1, absender);

    return db::inTransaction(c_, [&]() -> std::optional<int> {
        // The rows are read only after the lock, so a second workstation cannot take the same
        // unbilled rows from this run.
        Lauf l = laufSperren(laufId);
        std::vector<AbrechnungsZeile> quelle = zeilen(l, true);
        // Leaves before a package number is drawn, so an empty run uses none up.
        if (quelle.empty())
            return std::nullopt;
        const int paket = dm_.getNextBelegPaketNr();
        const db::Date am = abrechnungsDatum(l.jahr, heute);
        // The year 2024 and the text "Beitrag" give the heading "2024: Beitrag". In a reused
        // document this exact text decides whether the rows join an existing group.
        const std::string gruppe = std::to_string(l.jahr) + ": " + l.text;
        BelegSchreiber w(c_);

        // Read once for the whole run: the accounts of the persons (that of the
        // ordinary membership first) and the new documents a run may add to.
        struct Konto {
            std::string bankname, iban, bic, inhaber;
        };
        // emplace() keeps the first row seen for a person and ignores later ones, so the ORDER BY
        // of the query decides which account is used: lowest membership type first, then the
        // oldest bank record.
        std::map<std::int64_t, Konto> konten;
        {
            db::Statement bank(
                c_,
                "SELECT M.PERSONID, B.BANKNAME, B.IBAN, B.BIC, B.KONTOINHABER FROM BANKDATEN B "
                "JOIN MITGLIEDSCHAFTEN M ON M.MITGLIEDSCHAFTID = B.MITGLIEDSCHAFTID WHERE "
                "B.GELOESCHT = 0 AND M.PERSONID IN (SELECT PERSONID FROM MITGLIEDSCHAFTEN WHERE "
                "VEREINID = :V) ORDER BY M.PERSONID, M.MITGLIEDSTYPID, B.BANKDATENID");
            bank.set("V", dm_.LizenzVereinID());
            bank.execute();
            while (bank.fetch())
                konten.emplace(bank.value(0).asInt64(),
                               Konto{text(bank.value(1)), text(bank.value(2)), text(bank.value(3)),
                                     text(bank.value(4))});
        }
        // Keyed by person and payment kind. The query runs from the highest id down and each
        // assignment overwrites the one before, so the oldest document remains: of 120 and 95, 95
        // is kept. This matches the choice of offenerBeleg(), without a query per person. The
        // literals are brPerson and bsNeuanlage.
        std::map<std::pair<std::int64_t, int>, std::int64_t> offene;
        if (wiederverwenden) {
            db::Statement o(c_,
                            "SELECT REFERENZID, ZAHLUNGSART, BELEGID FROM BELEGE WHERE "
                            "REFERENZTYP = 1 AND BELEGSTATUS = 0 AND BELEGTYP = :TYP ORDER BY "
                            "BELEGID DESC");
            o.set("TYP", belegTyp);
            o.execute();
            while (o.fetch())
                offene[{o.value(0).asInt64(), static_cast<int>(o.value(1).asInt64())}] =
                    o.value(2).asInt64();
        }

        // Static because kontoVon() returns a reference; a person without an account gets empty
        // fields.
        static const Konto keins;
        auto kontoVon = [&](std::int64_t person) -> const Konto& {
            auto k = konten.find(person);
            return k == konten.end() ? keins : k->second;
        };
        // Which document each row goes to: the next one whenever the person, the
        // payment kind or, for a direct debit, the account changes. Rows without an
        // amount go to none. Summed first, so a new head is written with its total.
        std::vector<int> dokument(quelle.size(), -1);
        std::vector<std::int64_t> centJeDokument;
        {
            // The values before the first row do not matter, since an empty list of totals already
            // forces a first document.
            std::int64_t person = -1;
            int zahlungsart = -1;
            std::string iban;
            for (size_t i = 0; i < quelle.size(); ++i) {
                const auto& z = quelle[i];
                // Such a row keeps -1 in `dokument`, and a person who has no other rows gets no
                // invoice at all.
                if (z.menge == 0 || z.apreis == db::Decimal())
                    continue;
                const Konto& konto = kontoVon(z.personId);
                // Only the last row that counted is compared, which is why the rows must arrive
                // sorted by person. Someone with one membership on direct debit and another on
                // invoice gets two documents.
                if (centJeDokument.empty() || z.personId != person ||
                    z.zahlungsart != zahlungsart ||
                    (z.zahlungsart == zaLastschrift && konto.iban != iban)) {
                    centJeDokument.push_back(0);
                    person = z.personId;
                    zahlungsart = z.zahlungsart;
                    iban = konto.iban;
                }
                dokument[i] = static_cast<int>(centJeDokument.size()) - 1;
                // Each row is rounded to whole cents before it is added. The unit price is rounded
                // first, as in the stored position: 1.5 times 12.35 is 1852.5 cents, which
                // llround() takes up to 1853, or 18.53.
                centJeDokument.back() +=
                    std::llround(z.menge * static_cast<double>(aufCent(z.apreis).value));
            }
        }

        // Sets, because a reused document may be met more than once but needs summing once, and a
        // membership has one mark however many rows it has.
        std::set<std::int64_t> wiederverwendet, markiert;
        // Stays valid across iterations: following rows of the same document go into the group
        // found or created by its first row.
        std::int64_t grpId = 0;
        int aktuell = -1;
        for (size_t i = 0; i < quelle.size(); ++i) {
            const auto& z = quelle[i];
            // Every membership the run takes is marked in this transaction, direct
            // debits included: the source takes unbilled memberships only, so a second
            // press or a second workstation bills nobody twice. Once per membership,
            // whatever the number of its positions.
            if (markiert.insert(z.mitgliedschaftId).second)
                w.abrechnungsMarke(z.mitgliedschaftId, am, paket);
            // The mark is already set at this point, so a membership with nothing but zero rows
            // counts as billed for the year although it appears on no invoice.
            if (dokument[i] < 0)
                continue;
            // Document numbers rise with the rows, so a changed index means the first row of the
            // next document.
            if (dokument[i] != aktuell) {
                aktuell = dokument[i];
                // When reuse is switched off the map is empty and each document gets a new head.
                // Heads written in this run are not added to the map.
                auto offen = offene.find({z.personId, z.zahlungsart});
                if (offen != offene.end()) {
                    wiederverwendet.insert(offen->second);
                    // gruppe() looks for the heading first, so a second run over the same document
                    // extends its group instead of adding another with the same name.
                    grpId = w.gruppe(offen->second, gruppe);
                } else {
                    const Konto& konto = kontoVon(z.personId);
                    BelegKopf kopf;
                    kopf.belegTyp = belegTyp;
                    kopf.belegDatum = heute;
                    kopf.titel = z.titel;
                    kopf.vorname = z.vorname;
                    kopf.namen = z.namen;
                    kopf.strasse = z.strasse;
                    kopf.plz = z.plz;
                    kopf.ort = z.ort;
                    kopf.werbetext = werbetext;
                    // For other payment kinds the bank fields stay empty, even if the person has
                    // an account on record.
                    if (z.zahlungsart == zaLastschrift) {
                        kopf.bankname = konto.bankname;
                        kopf.iban = konto.iban;
                        kopf.bic = konto.bic;
                        kopf.kontoinhaber = konto.inhaber;
                    }
                    kopf.zahlungsart = z.zahlungsart;
                    kopf.verwendungszweck = l.text;
                    kopf.absender = absender;
                    kopf.referenzTyp = brPerson;
                    kopf.referenzId = z.personId;
                    // The run's rows are all a new document holds.
                    kopf.gesamtbetrag =
                        db::Decimal(centJeDokument[static_cast<size_t>(aktuell)], 2);
                    // A new head has no groups, so the heading is inserted without a search. The
                    // head must come first, as its id is the group's parent.
                    grpId = w.gruppeEinfuegen(w.kopf(kopf), gruppe);
                }
            }
            // Package number, membership and year are stored with each position, so a line can be
            // traced to its run even in a reused document that also holds lines from elsewhere.
            BelegPosition pos;
            pos.anzahl = z.menge;
            // The same rounding as in the first pass; a different one here would make the head's
            // total disagree with its positions.
            pos.preis = aufCent(z.apreis);
            pos.mwstSatz = z.mwstSatz;
            pos.bezeichnung = z.abezeichnung;
            pos.belegPaketNr = paket;
            pos.mitgliedschaftId = z.mitgliedschaftId;
            pos.abrechnungsjahr = l.jahr;
            w.position(grpId, pos);
        }
        // A reused document is summed anew.
        for (std::int64_t b : wiederverwendet)
            c_.execute(
                "UPDATE BELEGE SET GESAMTBETRAG = (SELECT BETRAG FROM BELEGSEPABETRAG(:ID)) "
                "WHERE BELEGID = :ID",
                {{"ID", static_cast<long long>(b)}});
        // The run remembers the package of its latest invoicing; a later pass that bills remaining
        // memberships replaces the number.
        c_.execute(
            "UPDATE MABRECHNUNGSERFGRP SET BELEGPAKETNR = :P WHERE MABRECHNUNGSERFGRPID = :ID",
            {{"P", paket}, {"ID", laufId}});
        return paket;
    });
}

}  // namespace ymo::client::belege
