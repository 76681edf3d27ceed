/*
 * Edits, copies, deletes and prints the rows of a document (head, groups, positions, member lines)
 * over the one connection that the data module hands out. An editing method opens a transaction,
 * climbs from the row it was given to the document that owns it, lets `pruefeOffen` refuse a
 * closed one and only then writes. New heads, groups and positions go through `BelegSchreiber`;
 * updates, deletes and copies are plain SQL. Printing closes documents and prepares their PDFs in
 * a work folder, notes the ids, commits, and then moves the files into the archive. That order
 * lets the next run finish an interrupted one.
 */
#include "client/documents/BelegBearbeitung.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "client/core/Tdm1.h"
#include "client/documents/BelegSchreiber.h"
#include "client/documents/SqlHilfen.h"
#include "platform/db/Statement.h"

namespace ymo::client::belege {

namespace fs = std::filesystem;

// Both members are references, so the data module has to outlive this object. Statements and
// transactions here share `c_`, which is why a helper called inside a transaction works within it.
BelegBearbeitung::BelegBearbeitung(Tdm1& dm) : dm_(dm), c_(dm.FDConnection1()) {}

std::vector<BelegListenZeile> BelegBearbeitung::liste(std::optional<int> belegTyp, bool nurOffene) {
    // The condition `1 = 1` keeps the WHERE clause valid without a kind, so the status condition
    // can be appended with AND either way. Newest first means by BELEGID, not by BELEGDATUM.
    db::Statement s(c_, std::string("SELECT BELEGID, BELEGNR, BELEGDATUM, BELEGSTATUS, TITEL, "
                                    "NAMEN, VORNAME, ZUSATZ, PLZ, ORT FROM BELEGE WHERE ") +
                            (belegTyp ? "BELEGTYP = :TYP" : "1 = 1") +
                            (nurOffene ? " AND BELEGSTATUS IN (0, 1)" : "") +
                            " ORDER BY BELEGID DESC");
    // The parameter `:TYP` is in the statement only when a kind was given, so it may be set only
    // then.
    if (belegTyp)
        s.set("TYP", *belegTyp);
    s.execute();
    std::vector<BelegListenZeile> r;
    while (s.fetch()) {
        BelegListenZeile z;
        z.belegId = s.value(0).asInt64();
        // A document without a number keeps an empty `belegNr`, which callers can tell apart from
        // any real number.
        if (!s.value(1).isNull())
            z.belegNr = s.value(1).asInt64();
        z.belegDatum = s.value(2).asDate();
        z.status = static_cast<int>(s.value(3).asInt64());
        z.titel = text(s.value(4));
        z.namen = text(s.value(5));
        z.vorname = text(s.value(6));
        z.zusatz = text(s.value(7));
        z.plz = text(s.value(8));
        z.ort = text(s.value(9));
        r.push_back(std::move(z));
    }
    return r;
}

// Writes the head alone. The first group comes later, from `ersteGruppe`, `porto`,
// `gruppeEinfuegen` or a copy.
std::int64_t BelegBearbeitung::neuerBeleg(int belegTyp) {
    BelegKopf k;
    k.belegTyp = belegTyp;
    k.belegDatum = dm_.now().date;
    k.absender = dm_.getAbsender();
    k.zahlungsart = zaLastschrift;  // the column's default
    return db::inTransaction(c_, [&] { return BelegSchreiber(c_).kopf(k); });
}

// Callers run this inside their own transaction and ahead of their first write, so its exception
// leaves before anything was changed. A document that is gone and one that is closed get different
// messages; a null status counts as gone.
void BelegBearbeitung::pruefeOffen(std::int64_t belegId) {
    db::Value status = c_.scalar("SELECT BELEGSTATUS FROM BELEGE WHERE BELEGID = :ID",
                                 {{"ID", static_cast<long long>(belegId)}});
    if (status.isNull())
        throw BelegFehler("Der Beleg ist nicht mehr vorhanden.");
    if (status.asInt64() >= bsAbgeschlossen)
        throw BelegFehler(kNurOffene);
}

// Copies the address into the document instead of only pointing to the person, so a later change
// in PERSONEN does not alter the document. REFERENZTYP and REFERENZID keep the origin: 1 stands
// for a person here, 7 for a club and 6 for an address-book entry in the two methods below.
void BelegBearbeitung::anschriftPerson(std::int64_t belegId, std::int64_t personId) {
    db::inTransaction(c_, [&] {
        pruefeOffen(belegId);
        // The EXISTS condition makes an unknown person id a statement that touches no row: the old
        // addressee stays and no error is raised. Without it the subqueries would yield NULL and
        // wipe the name. COALESCE turns a missing street, postcode or town into an empty string.
        c_.execute(
            "UPDATE BELEGE B SET REFERENZTYP = 1, REFERENZID = :P, ZUSATZ = NULL, "
            "TITEL = (SELECT TITEL FROM PERSONEN WHERE PERSONID = :P), "
            "VORNAME = (SELECT VORNAME FROM PERSONEN WHERE PERSONID = :P), "
            "NAMEN = (SELECT NAMEN FROM PERSONEN WHERE PERSONID = :P), "
            "STRASSE = (SELECT COALESCE(STRASSE, '') FROM PERSONEN WHERE PERSONID = :P), "
            "PLZ = (SELECT COALESCE(PLZ, '') FROM PERSONEN WHERE PERSONID = :P), "
            "ORT = (SELECT COALESCE(ORT, '') FROM PERSONEN WHERE PERSONID = :P) "
            "WHERE BELEGID = :B AND EXISTS (SELECT 1 FROM PERSONEN WHERE PERSONID = :P)",
            {{"P", static_cast<long long>(personId)}, {"B", static_cast<long long>(belegId)}});
    });
}

void BelegBearbeitung::anschriftVerein(std::int64_t belegId, int vereinId) {
    // The club's name is the recipient: it goes into the surname, the first name
    // (required) stays empty and the title goes.
    db::inTransaction(c_, [&] {
        pruefeOffen(belegId);
        // The club's name is cut to its first 50 characters before it goes into NAMEN. As with a
        // person, an unknown club id changes nothing.
        c_.execute(
            "UPDATE BELEGE SET REFERENZTYP = 7, REFERENZID = :V, ZUSATZ = NULL, TITEL = NULL, "
            "VORNAME = '', NAMEN = (SELECT SUBSTRING(VEREINNAME FROM 1 FOR 50) FROM VEREINE "
            "WHERE VEREINID = :V), STRASSE = (SELECT COALESCE(STRASSE, '') FROM VEREINE WHERE "
            "VEREINID = :V), PLZ = (SELECT COALESCE(PLZ, '') FROM VEREINE WHERE VEREINID = :V), "
            "ORT = (SELECT COALESCE(ORT, '') FROM VEREINE WHERE VEREINID = :V) "
            "WHERE BELEGID = :B AND EXISTS (SELECT 1 FROM VEREINE WHERE VEREINID = :V)",
            {{"V", vereinId}, {"B", static_cast<long long>(belegId)}});
    });
}

void BelegBearbeitung::anschriftAdresse(std::int64_t belegId, int adresseId) {
    db::inTransaction(c_, [&] {
        pruefeOffen(belegId);
        // Of the three kinds of addressee only this one brings a ZUSATZ along; the other two clear
        // it, so nothing of an earlier addressee is left in that column.
        c_.execute(
            "UPDATE BELEGE SET REFERENZTYP = 6, REFERENZID = :A, TITEL = NULL, VORNAME = '', "
            "NAMEN = (SELECT SUBSTRING(EMPFAENGER FROM 1 FOR 50) FROM ADRESSEN WHERE ADRESSEID = "
            ":A), ZUSATZ = (SELECT ZUSATZ FROM ADRESSEN WHERE ADRESSEID = :A), STRASSE = (SELECT "
            "STRASSE FROM ADRESSEN WHERE ADRESSEID = :A), PLZ = (SELECT PLZ FROM ADRESSEN WHERE "
            "ADRESSEID = :A), ORT = (SELECT ORT FROM ADRESSEN WHERE ADRESSEID = :A) "
            "WHERE BELEGID = :B AND EXISTS (SELECT 1 FROM ADRESSEN WHERE ADRESSEID = :A)",
            {{"A", adresseId}, {"B", static_cast<long long>(belegId)}});
    });
}

// May insert a group, so it belongs inside the caller's transaction, after `pruefeOffen`. The
// order is the one `kopiereBeleg` reads groups in. Firebird sorts NULL first in ascending order,
// so a group without VBELEGGRPID is preferred to one that was copied from another document.
std::int64_t BelegBearbeitung::ersteGruppe(std::int64_t belegId) {
    db::Value g = c_.scalar(
        "SELECT FIRST 1 BELEGGRPID FROM BELEGGRP WHERE BELEGID = :B ORDER BY VBELEGGRPID, "
        "SORTIERUNG, BELEGGRPID",
        {{"B", static_cast<long long>(belegId)}});
    if (!g.isNull())
        return g.asInt64();
    // A document without groups gets one with an empty name, so the caller has a group id in
    // either case.
    return BelegSchreiber(c_).gruppeEinfuegen(belegId, "");
}

namespace {

// An article as a position needs it: `satz` is the rate itself, not the key of the rate, and
// `gruppe` is the name of the article group, which `porto` uses as the name of the document's
// group.
struct Artikel {
    int id = 0;
    std::string nr, bezeichnung, gruppe;
    db::Decimal vk;
    double satz = 0;
};

// The two joins differ on purpose in what they demand. An article whose MWSTSATZID matches no rate
// is not found at all, because a position needs a rate, while one without an article group is
// still returned.
std::optional<Artikel> artikelLesen(db::Connection& c, int artikelId) {
    db::Statement s(c,
                    "SELECT A.ARTIKELNR, A.BEZEICHNUNG, A.VK, W.SATZ, G.BEZEICHNUNG FROM ARTIKEL A "
                    "JOIN MWSTSAETZE W ON W.MWSTSATZID = A.MWSTSATZID LEFT JOIN ARTIKELGRUPPEN G "
                    "ON G.ARTIKELGRUPPEID = A.ARTIKELGRUPPEID WHERE A.ARTIKELID = :ID");
    s.set("ID", artikelId);
    s.execute();
    if (!s.fetch())
        return std::nullopt;
    // The fields are filled in the order of the struct, not of the SELECT: the group name is
    // column 4 but comes before the price (2) and the rate (3). Two columns are called
    // BEZEICHNUNG, so they are told apart by position. A change to the struct or the SELECT has to
    // be matched here.
    Artikel a{artikelId,        text(s.value(0)),       text(s.value(1)),
              text(s.value(4)), s.value(2).asDecimal(), s.value(3).asDouble()};
    s.close();
    return a;
}

}  // namespace

// Number, text, price and rate are copied from the article into a position with quantity 1, so a
// later change of the article does not reach the document.
std::int64_t BelegBearbeitung::artikelHinzufuegen(std::int64_t belegId, int artikelId,
                                                  std::optional<std::int64_t> gruppe) {
    return db::inTransaction(c_, [&] {
        pruefeOffen(belegId);
        std::optional<Artikel> a = artikelLesen(c_, artikelId);
        if (!a)
            throw BelegFehler("Der Artikel ist nicht mehr vorhanden.");
        // `ersteGruppe` runs only when no group was given, and only after the article was found; a
        // missing article therefore does not leave an empty new group behind.
        std::int64_t grp = gruppe ? *gruppe : ersteGruppe(belegId);
        BelegPosition p;
        p.artikelId = a->id;
        p.artikelNr = a->nr;
        p.bezeichnung = a->bezeichnung;
        p.anzahl = 1;
        p.preis = a->vk;
        p.mwstSatz = a->satz;
        return BelegSchreiber(c_).position(grp, p);
    });
}

// STARTING WITH takes the typed text literally, so `%` and `_` are ordinary characters here and
// not wildcards as they would be with LIKE.
std::vector<ArtikelTreffer> BelegBearbeitung::artikelZuNummer(const std::string& anfang) {
    db::Statement s(c_,
                    "SELECT ARTIKELID, ARTIKELNR, BEZEICHNUNG FROM ARTIKEL WHERE ARTIKELNR "
                    "STARTING WITH :A ORDER BY ARTIKELNR");
    s.set("A", anfang);
    s.execute();
    std::vector<ArtikelTreffer> r;
    while (s.fetch())
        r.push_back({static_cast<int>(s.value(0).asInt64()), text(s.value(1)), text(s.value(2))});
    return r;
}

// Works like `artikelHinzufuegen`, except that the group is looked up by the name of the article
// group instead of taking the first one, and that a missing article is reported as missing
// postage.
std::int64_t BelegBearbeitung::porto(std::int64_t belegId, int artikelId) {
    return db::inTransaction(c_, [&] {
        pruefeOffen(belegId);
        std::optional<Artikel> a = artikelLesen(c_, artikelId);
        if (!a)
            throw BelegFehler(kPortoFehlt);
        BelegSchreiber w(c_);
        BelegPosition p;
        p.artikelId = a->id;
        p.artikelNr = a->nr;
        p.bezeichnung = a->bezeichnung;
        p.anzahl = 1;
        p.preis = a->vk;
        p.mwstSatz = a->satz;
        return w.position(w.gruppe(belegId, a->gruppe), p);
    });
}

// Adds to the target: groups it already holds stay, and copying twice gives the groups twice. Only
// the target must be open; the source is merely read and may be closed.
void BelegBearbeitung::kopiereBeleg(std::int64_t ziel, std::int64_t quelle) {
    db::inTransaction(c_, [&] {
        pruefeOffen(ziel);
        // The join of the two heads gives one row when both documents exist and none when either
        // is gone, so a single fetch covers both. It also brings the two kinds that are compared
        // below.
        db::Statement kopf(c_,
                           "SELECT Q.BELEGTYP, Q.BELEGNR, Q.BELEGDATUM, Z.BELEGTYP FROM BELEGE Q, "
                           "BELEGE Z WHERE Q.BELEGID = :Q AND Z.BELEGID = :Z");
        kopf.set("Q", static_cast<long long>(quelle));
        kopf.set("Z", static_cast<long long>(ziel));
        kopf.execute();
        if (!kopf.fetch())
            throw BelegFehler("Der Beleg ist nicht mehr vorhanden.");
        const int quellTyp = static_cast<int>(kopf.value(0).asInt64());
        // A source that has no number yet appears as 0 in the reference text.
        const std::string nr = kopf.value(1).isNull() ? "0" : kopf.value(1).asString();
        const std::string datum = kopf.value(2).asDate().toGerman();
        const bool fremd = quellTyp != static_cast<int>(kopf.value(3).asInt64());
        kopf.close();
        // From another kind, number 17 gives "aus <kind> 17 - <date> ", with the space at the end.
        // Within the same kind the text stays empty and VBELEG is written as NULL below.
        const std::string verweis = fremd ? "aus " +
                                                std::string(belegTypInfo(quellTyp).beschriftung) +
                                                " " + nr + " - " + datum + " "
                                          : std::string();

        db::Statement gruppen(c_,
                              "SELECT BELEGGRPID, GRUPPE, SORTIERUNG FROM BELEGGRP WHERE BELEGID "
                              "= :Q ORDER BY VBELEGGRPID, SORTIERUNG, BELEGGRPID");
        gruppen.set("Q", static_cast<long long>(quelle));
        gruppen.execute();
        struct G {
            std::int64_t id;
            db::Value gruppe, sortierung;
        };
        // The groups are read to the end before the first insert. The loop writes to the same
        // table, and with a document copied into itself an open cursor could meet the rows just
        // added.
        std::vector<G> liste;
        while (gruppen.fetch())
            liste.push_back({gruppen.value(0).asInt64(), gruppen.value(1), gruppen.value(2)});
        gruppen.close();
        for (const G& g : liste) {
            // VBELEGGRPID remembers the source group. RETURNING hands back the new id, which the
            // copied positions need as their parent.
            std::int64_t neu =
                c_.scalar(
                      "INSERT INTO BELEGGRP (BELEGID, GRUPPE, SORTIERUNG, VBELEGGRPID, VBELEG) "
                      "VALUES (:B, :G, :S, :V, :VB) RETURNING BELEGGRPID",
                      {{"B", static_cast<long long>(ziel)},
                       {"G", g.gruppe},
                       {"S", g.sortierung},
                       {"V", static_cast<long long>(g.id)},
                       {"VB", fremd ? db::Value(verweis) : db::Value()}})
                    .asInt64();
            // Copies all positions of the group in one statement, in the order of their ids, so
            // the copies are inserted in the order of the originals. VBELEGPOSID remembers the
            // position each one came from.
            c_.execute(
                "INSERT INTO BELEGPOS (BELEGGRPID, ARTIKELID, ARTIKELNR, BEZEICHNUNG, ANZAHL, "
                "PREIS, MWSTSATZ, VBELEGPOSID) SELECT :NEU, ARTIKELID, ARTIKELNR, BEZEICHNUNG, "
                "ANZAHL, PREIS, MWSTSATZ, BELEGPOSID FROM BELEGPOS WHERE BELEGGRPID = :ALT "
                "ORDER BY BELEGPOSID",
                {{"NEU", static_cast<long long>(neu)}, {"ALT", static_cast<long long>(g.id)}});
        }
    });
}

// Zero and negative numbers are turned down in the same way as text that `ganzeZahl` cannot read,
// so the caller has one case to handle.
std::optional<int> BelegBearbeitung::paketNummer(const std::string& eingabe) {
    std::optional<int> n = ganzeZahl(eingabe);
    if (!n || *n <= 0)
        return std::nullopt;
    return n;
}

// The watcher hears VorCommit while the transaction is still open, so an exception from it still
// undoes the whole package. Festgeschrieben comes after the transaction; an exception there
// reaches the caller but undoes nothing.
void BelegBearbeitung::paketZuruecknehmen(int belegPaketNr, const RuecknahmeBeobachter& schritt) {
    db::inTransaction(c_, [&] {
        belegPaketZuruecknehmen(c_, belegPaketNr, schritt);
        if (schritt)
            schritt(RuecknahmeSchritt::VorCommit, 0);
    });
    if (schritt)
        schritt(RuecknahmeSchritt::Festgeschrieben, 0);
}

// The same two watcher steps as in `paketZuruecknehmen`. The number is carried out of the
// transaction and returned only after the commit.
int BelegBearbeitung::alleBelegeLoeschen(int belegTyp,
                                         const std::function<void(int, int)>& fortschritt,
                                         const RuecknahmeBeobachter& schritt) {
    const int geloescht = db::inTransaction(c_, [&] {
        const int n = neueBelegeLoeschen(c_, belegTyp, fortschritt, schritt);
        if (schritt)
            schritt(RuecknahmeSchritt::VorCommit, 0);
        return n;
    });
    if (schritt)
        schritt(RuecknahmeSchritt::Festgeschrieben, 0);
    return geloescht;
}

// The test is a status other than 0, not the limit that `pruefeOffen` uses. A document of status 1
// is therefore counted here although `liste` shows it among the open ones.
int BelegBearbeitung::abgeschlosseneBelege(int belegTyp) {
    return static_cast<int>(
        c_.scalar("SELECT COUNT(*) FROM BELEGE WHERE BELEGTYP = :T AND BELEGSTATUS <> 0",
                  {{"T", belegTyp}})
            .asInt64());
}

// Throws for a missing group instead of returning nothing, so callers can pass the result straight
// to `pruefeOffen`.
std::int64_t BelegBearbeitung::belegDerGruppe(std::int64_t belegGrpId) {
    db::Value b = c_.scalar("SELECT BELEGID FROM BELEGGRP WHERE BELEGGRPID = :G",
                            {{"G", static_cast<long long>(belegGrpId)}});
    if (b.isNull())
        throw BelegFehler("Die Beleggruppe ist nicht mehr vorhanden.");
    return b.asInt64();
}

// Builds one UPDATE from the columns given; columns that are not named keep their values.
void BelegBearbeitung::kopfSpeichern(std::int64_t belegId,
                                     const std::vector<std::pair<std::string, db::Value>>& felder) {
    // Column names cannot be bound as parameters and go into the SQL text as they are, so only
    // names in this set get there. The comparison is exact: `TITEL` passes, `titel` is refused. A
    // new editable column has to be added here.
    static const std::set<std::string> erlaubt = {
        "TITEL",    "VORNAME",  "NAMEN",        "ZUSATZ",           "STRASSE",
        "PLZ",      "ORT",      "BELEGDATUM",   "ZAHLUNGSART",      "BANKNAME",
        "IBAN",     "BIC",      "KONTOINHABER", "VERWENDUNGSZWECK", "NOTIZ",
        "KOPFTEXT", "FUSSTEXT", "WERBETEXT",    "ABSENDER"};
    // Without fields the SET clause would be empty and the SQL invalid. The document is not looked
    // at in this case, so even a closed one raises no error.
    if (felder.empty())
        return;
    std::string sql = "UPDATE BELEGE SET ";
    std::vector<std::pair<std::string, db::Value>> p;
    for (size_t i = 0; i < felder.size(); ++i) {
        // One refused name stops the whole call before the transaction begins, so the permitted
        // columns beside it are not saved either.
        if (!erlaubt.count(felder[i].first))
            throw BelegFehler("Das Feld " + felder[i].first + " kann hier nicht geändert werden.");
        // The values are bound under numbered names. TITEL and ORT give "UPDATE BELEGE SET TITEL =
        // :F0, ORT = :F1 WHERE BELEGID = :ID".
        std::string n = "F" + std::to_string(i);
        sql += (i ? ", " : "") + felder[i].first + " = :" + n;
        p.emplace_back(n, felder[i].second);
    }
    sql += " WHERE BELEGID = :ID";
    p.emplace_back("ID", static_cast<long long>(belegId));
    db::inTransaction(c_, [&] {
        pruefeOffen(belegId);
        c_.execute(sql, p);
    });
}

std::int64_t BelegBearbeitung::gruppeEinfuegen(std::int64_t belegId, const std::string& gruppe) {
    return db::inTransaction(c_, [&] {
        pruefeOffen(belegId);
        return BelegSchreiber(c_).gruppeEinfuegen(belegId, gruppe);
    });
}

// Writes both columns each time: a call without `sortierung` clears the stored one to NULL, so a
// caller that only renames has to pass the old value along.
void BelegBearbeitung::gruppeSpeichern(std::int64_t belegGrpId, const std::string& gruppe,
                                       std::optional<int> sortierung) {
    db::inTransaction(c_, [&] {
        pruefeOffen(belegDerGruppe(belegGrpId));
        c_.execute("UPDATE BELEGGRP SET GRUPPE = :G, SORTIERUNG = :S WHERE BELEGGRPID = :ID",
                   {{"G", gruppe},
                    {"S", sortierung ? db::Value(*sortierung) : db::Value()},
                    {"ID", static_cast<long long>(belegGrpId)}});
    });
}

// For a position typed by hand: no article id is set, unlike in `artikelHinzufuegen`.
std::int64_t BelegBearbeitung::positionEinfuegen(std::int64_t belegGrpId, const PositionsWerte& w) {
    return db::inTransaction(c_, [&] {
        pruefeOffen(belegDerGruppe(belegGrpId));
        BelegPosition p;
        p.artikelNr = w.artikelNr;
        p.bezeichnung = w.bezeichnung;
        p.anzahl = w.anzahl;
        p.preis = w.preis;
        p.mwstSatz = w.mwstSatz;
        return BelegSchreiber(c_).position(belegGrpId, p);
    });
}

// The check climbs from the position to its group and from there to the document, because the
// status is stored only in the head.
void BelegBearbeitung::positionSpeichern(std::int64_t belegPosId, const PositionsWerte& w) {
    db::inTransaction(c_, [&] {
        db::Value g = c_.scalar("SELECT BELEGGRPID FROM BELEGPOS WHERE BELEGPOSID = :P",
                                {{"P", static_cast<long long>(belegPosId)}});
        if (g.isNull())
            throw BelegFehler("Die Position ist nicht mehr vorhanden.");
        pruefeOffen(belegDerGruppe(g.asInt64()));
        // ARTIKELID is not among the columns, so a position made from an article keeps that link
        // even when its number or text is edited. This UPDATE does not pass through
        // `BelegSchreiber`, so the price is brought to two decimals here.
        c_.execute(
            "UPDATE BELEGPOS SET ARTIKELNR = :NR, BEZEICHNUNG = :B, ANZAHL = :A, PREIS = :P, "
            "MWSTSATZ = :M WHERE BELEGPOSID = :ID",
            {{"NR", w.artikelNr},
             {"B", w.bezeichnung},
             {"A", w.anzahl},
             {"P", w.preis.rescaled(2)},
             {"M", w.mwstSatz},
             {"ID", static_cast<long long>(belegPosId)}});
    });
}

// A position that is already gone counts as deleted and raises no error, whereas saving one that
// is gone does. The group stays, even when this was its last position.
void BelegBearbeitung::positionLoeschen(std::int64_t belegPosId) {
    db::inTransaction(c_, [&] {
        db::Value g = c_.scalar("SELECT BELEGGRPID FROM BELEGPOS WHERE BELEGPOSID = :P",
                                {{"P", static_cast<long long>(belegPosId)}});
        if (g.isNull())
            return;
        pruefeOffen(belegDerGruppe(g.asInt64()));
        c_.execute("DELETE FROM BELEGPOS WHERE BELEGPOSID = :P",
                   {{"P", static_cast<long long>(belegPosId)}});
    });
}

// Unlike a missing position, a missing group is an error here, raised by `belegDerGruppe`.
void BelegBearbeitung::gruppeLoeschen(std::int64_t belegGrpId) {
    db::inTransaction(c_, [&] {
        pruefeOffen(belegDerGruppe(belegGrpId));
        // The database would refuse as well; the user gets to know why in words.
        if (c_.scalar("SELECT COUNT(*) FROM BELEGPOS WHERE BELEGGRPID = :G",
                      {{"G", static_cast<long long>(belegGrpId)}})
                .asInt64() > 0)
            throw BelegFehler(
                "Die Gruppe enthält noch Positionen. Bitte löschen Sie zuerst die Positionen.");
        c_.execute("DELETE FROM BELEGGRP WHERE BELEGGRPID = :G",
                   {{"G", static_cast<long long>(belegGrpId)}});
    });
}

void BelegBearbeitung::belegLoeschen(std::int64_t belegId) {
    db::inTransaction(c_, [&] {
        pruefeOffen(belegId);
        const long long id = static_cast<long long>(belegId);
        // Adds up three counts in one query; RDB$DATABASE is Firebird's table with exactly one row
        // and only serves as the FROM. Two groups, no member line and one billed membership give
        // 3, and the document stays. A group counts even when it is empty, so groups have to be
        // deleted first.
        if (c_.scalar("SELECT (SELECT COUNT(*) FROM BELEGGRP WHERE BELEGID = :B) + (SELECT "
                      "COUNT(*) FROM BELEGPOSMITGL WHERE BELEGID = :B) + (SELECT COUNT(*) FROM "
                      "BELEGMITGL WHERE BELEGID = :B) FROM RDB$DATABASE",
                      {{"B", id}})
                .asInt64() > 0)
            throw BelegFehler(
                "Der Beleg enthält noch Gruppen, Mitgliederzeilen oder abgerechnete "
                "Mitgliedschaften und kann nicht gelöscht werden.");
        c_.execute("DELETE FROM BELEGE WHERE BELEGID = :B", {{"B", id}});
    });
}

std::vector<MitgliedZeilenWerte> BelegBearbeitung::mitgliedZeilen(std::int64_t belegId) {
    // The count columns are appended from `kMitgliedZeilenAnzahlen`, each with its comma in front,
    // so the query and the reading loop follow the same array and a category added there needs no
    // change here.
    std::string spalten;
    for (const char* a : kMitgliedZeilenAnzahlen)
        spalten += std::string(", ") + a;
    db::Statement s(c_,
                    "SELECT BELEGPOSMITGLID, BEZEICHNUNG, BEITRAEGE, GAUANTEIL, "
                    "POSITIONGESAMT" +
                        spalten +
                        " FROM BELEGPOSMITGL WHERE BELEGID = :B ORDER BY BELEGPOSMITGLID");
    s.set("B", static_cast<long long>(belegId));
    s.execute();
    std::vector<MitgliedZeilenWerte> r;
    while (s.fetch()) {
        MitgliedZeilenWerte z;
        z.id = s.value(0).asInt64();
        z.bezeichnung = text(s.value(1));
        z.beitraege = s.value(2).asDecimal();
        z.gauanteil = s.value(3).asDecimal();
        z.positionGesamt = s.value(4).asDecimal();
        // Five fixed columns come first, so A_S is column 5 and A_KVQ, the thirteenth count, is
        // column 17. Another fixed column in the SELECT moves this offset.
        for (size_t i = 0; i < std::size(kMitgliedZeilenAnzahlen); ++i)
            z.anzahlen.push_back(s.value(5 + i).asInt64());
        r.push_back(std::move(z));
    }
    return r;
}

// A member line hangs directly on the document, so there is no group to climb through. A line
// already gone is accepted silently, as in `positionLoeschen`.
void BelegBearbeitung::mitgliedZeileLoeschen(std::int64_t belegPosMitglId) {
    db::inTransaction(c_, [&] {
        db::Value b = c_.scalar("SELECT BELEGID FROM BELEGPOSMITGL WHERE BELEGPOSMITGLID = :L",
                                {{"L", static_cast<long long>(belegPosMitglId)}});
        if (b.isNull())
            return;
        pruefeOffen(b.asInt64());
        c_.execute("DELETE FROM BELEGPOSMITGL WHERE BELEGPOSMITGLID = :L",
                   {{"L", static_cast<long long>(belegPosMitglId)}});
    });
}

namespace {

// The folder in which a print run of the kind prepares its PDFs, and the note of the
// documents it closes; both below the archive, so the final rename never crosses a
// file system.
fs::path auftragsOrdner(Tdm1& dm, int belegTyp) {
    // Each kind has a folder of its own: kind 3 uses `Archiv/Druckauftrag_3` beside the program. A
    // run therefore picks up only what was noted by a run of the same kind.
    return dm.ExePath().parent_path() / "Archiv" / ("Druckauftrag_" + std::to_string(belegTyp));
}
// The note lies among the prepared PDFs, so the cleaning at the start of a run has to leave out
// this name.
constexpr const char* kAuftrag = "Auftrag.txt";

// Without a note the stream does not open and the list stays empty, which means that no earlier
// run was interrupted.
std::vector<std::int64_t> notierteBelege(const fs::path& auftrag) {
    std::vector<std::int64_t> ids;
    std::ifstream in(auftrag);
    std::string zeile;
    while (std::getline(in, zeile)) {
        // A line that holds no number, or one too large, makes `stoll` throw; only that line is
        // dropped and the remaining ids still count.
        try {
            std::size_t n = 0;
            const long long id = std::stoll(zeile, &n);
            if (id > 0)
                ids.push_back(id);
        } catch (const std::exception&) {
        }
    }
    return ids;
}

// Writes a second file and renames it over the note, so a process that stops while writing leaves
// the earlier note as it was. A leftover `.teil` file is removed by the next run's cleaning.
void notieren(const fs::path& auftrag, const std::vector<std::int64_t>& ids) {
    const fs::path teil = auftrag.string() + ".teil";
    {
        // The stream lives in a block of its own so that it is closed before the rename; Windows
        // does not rename a file that is open this way.
        std::ofstream out(teil, std::ios::trunc);
        for (std::int64_t id : ids)
            out << id << "\n";
        // Output is buffered, so a full disk may show only at the flush; the state is tested after
        // it.
        out.flush();
        if (!out)
            throw BelegFehler("Der Druckauftrag konnte nicht notiert werden: " + teil.string());
    }
    fs::rename(teil, auftrag);
}

}  // namespace

// Decides by whether the document got its number just now. A new number has no file yet and takes
// the path of today; a reprint looks for its old file first.
std::string BelegBearbeitung::archivDatei(int belegTyp, const Abschluss& a) {
    const fs::path neu = belegArchivDatei(dm_, belegTyp, a.belegNr);
    if (a.neuNummeriert)
        return neu.string();
    // A reprint rewrites the document's archived PDF where it lies, also when it was
    // first printed in an earlier month.
    std::error_code ec;
    if (fs::exists(neu, ec))
        return neu.string();
    // Searches the folders beside the current one for the same file name and takes the first hit.
    // If the folder above cannot be read, the error code makes the range empty and the path of the
    // current month is used.
    for (const auto& monat : fs::directory_iterator(neu.parent_path().parent_path(), ec))
        if (monat.is_directory(ec) && fs::exists(monat.path() / neu.filename(), ec))
            return (monat.path() / neu.filename()).string();
    return neu.string();
}

// One pass of the loop is one complete attempt: collect the documents, clean the folder, close and
// export within a transaction, note, commit, archive. Before the commit a failure leaves the
// documents open; after it the note tells the next run what to write again.
BelegBearbeitung::DruckLauf BelegBearbeitung::druckeBelege(
    int belegTyp, const std::vector<std::int64_t>& belegIds, const PdfExport& export_,
    const DruckBeobachter& schritt, const Fortschritt& fortschritt) {
    const fs::path ordner = auftragsOrdner(dm_, belegTyp);
    const fs::path auftrag = ordner / kAuftrag;
    std::error_code ec;
    for (int versuch = 0;; ++versuch) {
        // Created anew for each attempt, so lists half filled by an attempt that failed do not
        // reach the caller.
        DruckLauf lauf;
        // The documents asked for keep the front of the list and noted ones follow, so an index
        // below `belegIds.size()` means "asked for". With {5, 8} asked for and {8, 9} noted, and 9
        // closed, the list is {5, 8, 9} and only 9 is caught up.
        std::vector<std::int64_t> alle = belegIds;
        // What an interrupted run closed comes along, whether listed or not.
        for (std::int64_t id : notierteBelege(auftrag)) {
            if (std::find(alle.begin(), alle.end(), id) != alle.end())
                continue;
            db::Value st = c_.scalar(
                "SELECT BELEGSTATUS FROM BELEGE WHERE BELEGID = :ID AND BELEGNR IS NOT "
                "NULL",
                {{"ID", static_cast<long long>(id)}});
            // The note is written before the commit, so it can name documents whose closing was
            // never committed. Those are still open and are left alone; only closed ones may lack
            // a PDF.
            if (!st.isNull() && st.asInt64() >= bsAbgeschlossen) {
                alle.push_back(id);
                lauf.nachgeholt.push_back(id);
            }
        }
        if (alle.empty())
            return lauf;
        // PDFs that a run left behind before its commit belong to no closed document.
        fs::create_directories(ordner);
        // The note survives the cleaning because it is needed until this run has written its own.
        for (const auto& e : fs::directory_iterator(ordner))
            if (e.path().filename() != kAuftrag)
                fs::remove(e.path(), ec);
        try {
            std::vector<std::pair<fs::path, std::string>> dateien;  // prepared, archived
            std::vector<std::int64_t> geschlossen;
            db::Transaction t(c_);
            if (fortschritt)
                fortschritt(0, alle.size());
            for (std::size_t i = 0; i < alle.size(); ++i) {
                if (fortschritt && i > 0)
                    fortschritt(i, alle.size());
                const std::int64_t id = alle[i];
                const bool gefragt = i < belegIds.size();
                db::Value typ = c_.scalar("SELECT BELEGTYP FROM BELEGE WHERE BELEGID = :ID",
                                          {{"ID", static_cast<long long>(id)}});
                // A document that vanished is an error only when it was asked for; a noted one is
                // passed over, since nothing is left to print.
                if (typ.isNull()) {
                    if (gefragt)
                        throw BelegFehler("Der Beleg " + std::to_string(id) +
                                          " ist nicht mehr vorhanden.");
                    continue;
                }
                const int art = static_cast<int>(typ.asInt64());
                if (art == btDORVRechnungMitgl &&
                    c_.scalar("SELECT COUNT(*) FROM BELEGPOSMITGL WHERE BELEGID = :ID",
                              {{"ID", static_cast<long long>(id)}})
                            .asInt64() == 0) {
                    if (!gefragt)
                        continue;
                    // Moves `i` to the last document asked for, and the loop's own step then
                    // reaches the first noted one. With four asked for and six in the list, a stop
                    // at index 1 advances to 3 and the loop goes on at 4.
                    lauf.keineOffenen = true;
                    // The documents after it stay as they are; noted ones are still done.
                    while (i + 1 < alle.size() && i + 1 < belegIds.size())
                        ++i;
                    continue;
                }
                // Closing comes before the export because the file name is built from the number
                // it yields.
                const Abschluss a = belegAbschliessen(c_, id, dm_.now().date);
                if (schritt)
                    schritt(DruckSchritt::Geschlossen, i);
                const std::string ziel = archivDatei(art, a);
                // The PDF is prepared under its final file name but in the work folder, so the
                // archived file of a reprint stays untouched until after the commit.
                const fs::path vorbereitet = ordner / fs::path(ziel).filename();
                // The exporter's success is not enough, the file must be there as well. One
                // missing PDF ends the whole run before the commit.
                if (!export_(id, vorbereitet.string()) || !fs::is_regular_file(vorbereitet))
                    throw BelegFehler("Das PDF des Belegs " + std::to_string(a.belegNr) +
                                      " konnte nicht geschrieben werden. Kein Beleg wurde "
                                      "abgeschlossen.");
                if (schritt)
                    schritt(DruckSchritt::PdfGeschrieben, i);
                dateien.emplace_back(vorbereitet, ziel);
                geschlossen.push_back(id);
                // Documents caught up from an earlier run get their PDF too, but are reported only
                // in `nachgeholt`; `gedruckt` and `pdfs` match each other entry by entry.
                if (gefragt) {
                    lauf.gedruckt.push_back(id);
                    lauf.pdfs.push_back(ziel);
                }
            }
            if (fortschritt)
                fortschritt(alle.size(), alle.size());
            // Noted before the commit: whatever happens after it, the next run knows
            // which closed documents may still lack their PDF.
            notieren(auftrag, geschlossen);
            if (schritt)
                schritt(DruckSchritt::AuftragNotiert, geschlossen.size());
            t.commit();
            if (schritt)
                schritt(DruckSchritt::Festgeschrieben, geschlossen.size());
            for (std::size_t i = 0; i < dateien.size(); ++i) {
                // Replaces an archived file of the same name. If the second of three renames
                // fails, the first file is already in place, but the note still names all three
                // and the next run writes all of them again.
                fs::rename(dateien[i].first, dateien[i].second, ec);
                if (ec)
                    throw BelegFehler("Das PDF " + dateien[i].second +
                                      " konnte nicht ins Archiv gelegt werden: " + ec.message() +
                                      ". Es wird beim nächsten Druck erneut geschrieben.");
                if (schritt)
                    schritt(DruckSchritt::Archiviert, i);
                // Thousands of files take their names: whoever watches still hears.
                if (fortschritt)
                    fortschritt(alle.size(), alle.size());
            }
            // Takes the note away with the folder, so it must come after the last rename. If the
            // removal fails, a remaining note only means that these documents are written once
            // more.
            fs::remove_all(ordner, ec);
            return lauf;
        } catch (const db::DbError& e) {
            // Another workstation drew from the same counter: the whole run again.
            if (!istSperrKonflikt(e) || versuch >= 20)
                throw;
            // The wait grows from 10 ms by 5 ms each time, up to 105 ms before the twenty-first
            // and last attempt, about 1.15 seconds in all. The transaction went out of scope with
            // the try block, so it is not held meanwhile. The exporter and the watchers are called
            // again from the start, so they must cope with repeats.
            std::this_thread::sleep_for(std::chrono::milliseconds(10 + versuch * 5));
        }
    }
}

// Reads the kind first because `druckeBelege` picks its work folder by it. Documents left over
// from an interrupted run of that kind are finished along the way.
std::string BelegBearbeitung::drucken(std::int64_t belegId, const PdfExport& export_) {
    db::Value typ = c_.scalar("SELECT BELEGTYP FROM BELEGE WHERE BELEGID = :ID",
                              {{"ID", static_cast<long long>(belegId)}});
    if (typ.isNull())
        throw BelegFehler("Der Beleg " + std::to_string(belegId) + " ist nicht mehr vorhanden.");
    DruckLauf lauf = druckeBelege(static_cast<int>(typ.asInt64()), {belegId}, export_);
    // Empty when the document is a member invoice without member lines. Caught-up documents do not
    // appear in `pdfs`, so the first entry is the file of the document asked for.
    if (lauf.pdfs.empty())
        throw BelegFehler("Keine offenen Rechnungen.");
    return lauf.pdfs.front();
}

}  // namespace ymo::client::belege
