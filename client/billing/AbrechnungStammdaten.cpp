/*
 * Holds the data behind the master data windows: plain lists, price lists with their member
 * assignment, articles and addresses. Each class sets its SQL, update tables and master links in
 * the constructor and reads nothing until oeffnen() runs. Filters are query parameters, so a
 * changed filter means setting them and reopening the dataset, with the current row found again by
 * its key. Edits go through the datasets, while assignments are written directly in a transaction.
 * Deletions pass through LoescheZeile, which turns a foreign key violation into a refusal the user
 * can read.
 */
#include "client/billing/AbrechnungStammdaten.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"

namespace ymo::client::billing {

namespace {
// Firebird's code for "violation of FOREIGN KEY constraint".
constexpr long kFremdschluessel = 335544466;

std::string zahlText(double d) {
    std::ostringstream os;
    os << d;
    std::string s = os.str();
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

// The key column named by schluesselDer must be among the selected columns, because reopening and
// writing back both look for it. Additional fields and fee classes leave out keys of 0 and below;
// member types keep their type 0 visible, and TStammListe guards it instead.
const char* sqlDer(StammTabelle t) {
    switch (t) {
        case StammTabelle::MitgliedsTypen:
            return "SELECT MITGLIEDSTYPID, MITGLIEDSTYP, UEBERTRAGEN, TRANSFERID FROM "
                   "MITGLIEDSTYPEN ORDER BY MITGLIEDSTYPID";
        case StammTabelle::MwStSaetze:
            return "SELECT MWSTSATZID, SATZ, UEBERTRAGEN, TRANSFERID FROM MWSTSAETZE ORDER BY "
                   "MWSTSATZID";
        case StammTabelle::Zusatzfelder:
            return "SELECT ZUSATZFELDTYPID, ZUSATZFELDNAME, GEAENDERTAM, GEAENDERTVON, "
                   "UEBERTRAGEN, TRANSFERID FROM ZUSATZFELDTYPEN WHERE ZUSATZFELDTYPID > 0 ORDER "
                   "BY ZUSATZFELDNAME";
        case StammTabelle::Abrechnungsklassen:
            return "SELECT MABRECHNUNGSKLASSEID, MITGLIEDSTYPID, BEZEICHNUNG, BEZEICHNUNGKURZ, "
                   "ALTERVON, ALTERBIS, UEBERTRAGEN, TRANSFERID FROM MABRECHNUNGSKLASSEN WHERE "
                   "MABRECHNUNGSKLASSEID > 0 ORDER BY MITGLIEDSTYPID, ALTERVON";
    }
    return "";
}

const char* tabelleDer(StammTabelle t) {
    switch (t) {
        case StammTabelle::MitgliedsTypen:
            return "MITGLIEDSTYPEN";
        case StammTabelle::MwStSaetze:
            return "MWSTSAETZE";
        case StammTabelle::Zusatzfelder:
            return "ZUSATZFELDTYPEN";
        case StammTabelle::Abrechnungsklassen:
            return "MABRECHNUNGSKLASSEN";
    }
    return "";
}

const char* schluesselDer(StammTabelle t) {
    switch (t) {
        case StammTabelle::MitgliedsTypen:
            return "MITGLIEDSTYPID";
        case StammTabelle::MwStSaetze:
            return "MWSTSATZID";
        case StammTabelle::Zusatzfelder:
            return "ZUSATZFELDTYPID";
        case StammTabelle::Abrechnungsklassen:
            return "MABRECHNUNGSKLASSEID";
    }
    return "";
}

// A new row counts as being edited just like a changed one.
bool bearbeitet(const db::Dataset& ds) {
    return ds.state() == db::DatasetState::Edit || ds.state() == db::DatasetState::Insert;
}

// Reopens a dataset and finds the row with that key again (when it is still there).
void neuOeffnen(db::Dataset& ds, const char* keyField) {
    // The key has to be read before close(), which takes the rows away. An empty or closed dataset
    // gives NULL, and then no row is looked for after opening.
    db::Value key = ds.isOpen() && !ds.isEmpty() ? ds.value(keyField) : db::Value();
    ds.close();
    ds.open();
    if (!key.isNull())
        ds.locate({{keyField, key}});
}
}  // namespace

void LoescheZeile(db::Dataset& ds) {
    try {
        ds.remove();
    } catch (const db::DbError& e) {
        // Either code is enough to recognise a row that others still refer to. Any other database
        // error goes on to the caller unchanged.
        if (e.gdsCode() == kFremdschluessel || e.sqlCode() == -530)
            throw TAblehnung(kNochVerwendet);
        throw;
    }
}

// ---- plain lists ----------------------------------------------------------------------------

TStammListe::TStammListe(Tdm1& dm, StammTabelle tabelle)
    : dm_(dm), tabelle_(tabelle), qrListe_(dm.FDConnection1()), qrTypen_(dm.FDConnection1()) {
    qrListe_.setSql(sqlDer(tabelle));
    // The list is written back to one table, by its key column.
    qrListe_.setUpdateTable(tabelleDer(tabelle), {schluesselDer(tabelle)});
    qrTypen_.setSql(
        "SELECT MITGLIEDSTYPID, MITGLIEDSTYP FROM MITGLIEDSTYPEN ORDER BY "
        "MITGLIEDSTYPID");
    // Among the plain lists only the additional fields select GEAENDERTAM and GEAENDERTVON, so
    // only they are stamped.
    if (tabelle == StammTabelle::Zusatzfelder)
        dm_.stampOnPost(qrListe_, {});
    if (tabelle == StammTabelle::MitgliedsTypen)
        // Type 0 is the membership the federation counts: its name stays.
        qrListe_.setBeforePost([](db::Dataset& ds) {
            // The old key is compared, so changing the key in the same edit does not get round the
            // check. New rows pass, and a NULL key reads as -1 and passes too.
            if (ds.state() == db::DatasetState::Edit &&
                ds.oldValue("MITGLIEDSTYPID").asInt64Or(-1) == 0)
                throw TAblehnung("Der Mitgliedstyp 0 kann nicht geändert werden.");
        });
    if (tabelle == StammTabelle::MitgliedsTypen || tabelle == StammTabelle::MwStSaetze)
        // After each post the list is read again: the key comes from the trigger and
        // the order is the key's.
        qrListe_.setAfterPost([this](db::Dataset&) {});
}

void TStammListe::oeffnen() {
    // Only the fee classes refer to a member type, so only they need the list of types, read
    // afresh each time.
    if (tabelle_ == StammTabelle::Abrechnungsklassen) {
        qrTypen_.close();
        qrTypen_.open();
    }
    neuOeffnen(qrListe_, schluesselDer(tabelle_));
}

// An empty list allows editing, so that a first row can be entered. Otherwise only the member type
// with key 0 is locked.
bool TStammListe::darfBearbeiten() const {
    if (tabelle_ != StammTabelle::MitgliedsTypen || qrListe_.isEmpty())
        return true;
    return qrListe_.value("MITGLIEDSTYPID").asInt64Or(-1) != 0;
}

// False means the row may not be deleted and nothing was tried. A row still in use ends in a
// TAblehnung from LoescheZeile instead, so callers have to handle both.
bool TStammListe::loeschen() {
    if (!darfLoeschen())
        return false;
    LoescheZeile(qrListe_);
    return true;
}

// ---- price lists ----------------------------------------------------------------------------

TStammdatenAbrechnungenDaten::TStammdatenAbrechnungenDaten(Tdm1& dm)
    : dm_(dm),
      qrTypen_(dm.FDConnection1()),
      qrMwSt_(dm.FDConnection1()),
      qrKlassen_(dm.FDConnection1()),
      qrGruppen_(dm.FDConnection1()),
      qrPositionen_(dm.FDConnection1()),
      qrZuordnung_(dm.FDConnection1()) {
    qrTypen_.setSql(
        "SELECT MITGLIEDSTYPID, MITGLIEDSTYP FROM MITGLIEDSTYPEN ORDER BY "
        "MITGLIEDSTYPID");
    qrMwSt_.setSql("SELECT MWSTSATZID, SATZ FROM MWSTSAETZE ORDER BY MWSTSATZID");
    // klassenText reads these columns by position: 0 is the key, 2 the name, 3 and 4 the ages. A
    // column inserted before them would change its text without an error.
    qrKlassen_.setSql(
        "SELECT MABRECHNUNGSKLASSEID, MITGLIEDSTYPID, BEZEICHNUNG, ALTERVON, ALTERBIS FROM "
        "MABRECHNUNGSKLASSEN WHERE MABRECHNUNGSKLASSEID > 0 ORDER BY ALTERVON");
    qrGruppen_.setSql(
        "SELECT MABRECHNUNGSGRPID, MITGLIEDSTYPID, BEZEICHNUNG, AUSBLENDEN, UEBERTRAGEN, "
        "TRANSFERID FROM MABRECHNUNGSGRP WHERE MITGLIEDSTYPID = :MITGLIEDSTYPID AND (AUSBLENDEN = "
        "0 OR :ALLE = 1) ORDER BY BEZEICHNUNG");
    qrGruppen_.setUpdateTable("MABRECHNUNGSGRP", {"MABRECHNUNGSGRPID"});
    // The master link supplies only the member type, so ALLE needs a value of its own before the
    // first opening. With 0 the rows marked AUSBLENDEN stay out, with 1 they appear as well.
    qrGruppen_.setParam("ALLE", 0);
    // First link of a chain: the chosen type selects the groups, and the chosen group selects the
    // positions. Moving in a master therefore changes what its detail shows.
    qrGruppen_.setMaster(&qrTypen_, {{"MITGLIEDSTYPID", "MITGLIEDSTYPID"}});
    qrPositionen_.setSql(
        "SELECT MABRECHNUNGSPOSID, MABRECHNUNGSGRPID, MWSTSATZID, MABRECHNUNGSKLASSEID, "
        "BEZEICHNUNG, BEZEICHNUNGKURZ, MENGE, PREIS, AUSBLENDEN, EINMALIGNEUAUFNAHME, "
        "ANTEILNEUAUFNAHME, UEBERTRAGEN, TRANSFERID FROM MABRECHNUNGSPOS WHERE MABRECHNUNGSGRPID "
        "= :MABRECHNUNGSGRPID AND (AUSBLENDEN = 0 OR :ALLE = 1) ORDER BY MABRECHNUNGSPOSID");
    qrPositionen_.setUpdateTable("MABRECHNUNGSPOS", {"MABRECHNUNGSPOSID"});
    qrPositionen_.setParam("ALLE", 0);
    qrPositionen_.setMaster(&qrGruppen_, {{"MABRECHNUNGSGRPID", "MABRECHNUNGSGRPID"}});
}

void TStammdatenAbrechnungenDaten::oeffnen() {
    // The rates and classes hang on no master and only serve to turn keys into text, so they are
    // read before the chain.
    for (db::Dataset* d : {&qrMwSt_, &qrKlassen_}) {
        d->close();
        d->open();
    }
    qrTypen_.close();
    qrTypen_.open();
    // Closing a master closes its details; they open again after it.
    qrGruppen_.open();
    qrPositionen_.open();
    try {
        waehleMitgliedsTyp(0);
    } catch (const std::exception&) {
        // Without type 0 the first type stays chosen.
    }
    // Needed although waehleMitgliedsTyp loads the assignment too: when that call throws, the list
    // still has to match the type that stayed chosen.
    ladeZuordnung();
}

// The assignment query is not linked to a master, so it must be loaded again once the type, and
// with it the group, has changed.
void TStammdatenAbrechnungenDaten::waehleMitgliedsTyp(int typId) {
    qrTypen_.locate({{"MITGLIEDSTYPID", typId}});
    ladeZuordnung();
}

void TStammdatenAbrechnungenDaten::setAusgeblendeteAnzeigen(bool on) {
    if (on == alle_)
        return;
    alle_ = on;
    // Both datasets leave editing before the parameters change, because the reopening below closes
    // them.
    qrGruppen_.checkBrowseMode();
    qrPositionen_.checkBrowseMode();
    qrGruppen_.setParam("ALLE", on ? 1 : 0);
    qrPositionen_.setParam("ALLE", on ? 1 : 0);
    // Reopening the groups can close the positions, which are their detail. They are opened here
    // only if the groups have not already done so.
    neuOeffnen(qrGruppen_, "MABRECHNUNGSGRPID");
    if (!qrPositionen_.isOpen())
        qrPositionen_.open();
    ladeZuordnung();
}

void TStammdatenAbrechnungenDaten::setZuordnungMit(bool mit) {
    mit_ = mit;
    ladeZuordnung();
}

void TStammdatenAbrechnungenDaten::ladeZuordnung() {
    // With a club licence the list is limited to that club's memberships. Otherwise 0 is passed,
    // which the queries take as no restriction.
    const int verein = dm_.LizenzTyp() == ltVerein ? dm_.LizenzVereinID() : 0;
    // Without a group, -1 takes the place of both keys, so the query can still run. Group and type
    // come from the same row and therefore always belong together.
    const db::Value grp = qrGruppen_.isOpen() && !qrGruppen_.isEmpty()
                              ? qrGruppen_.value("MABRECHNUNGSGRPID")
                              : db::Value(-1);
    const db::Value typ = qrGruppen_.isOpen() && !qrGruppen_.isEmpty()
                              ? qrGruppen_.value("MITGLIEDSTYPID")
                              : db::Value(-1);
    qrZuordnung_.close();
    // The first query lists the memberships assigned to the group, including those that have
    // ended, so they can still be taken out. The second lists the candidates: memberships of the
    // group's type with no leaving date that are not yet assigned to it.
    if (mit_)
        qrZuordnung_.setSql(
            "SELECT M.MITGLIEDSCHAFTID, P.VORNAME, P.NAMEN, P.GEBURTSDATUM FROM "
            "MABRECHNUNGSGRPZUORDNUNG Z JOIN MITGLIEDSCHAFTEN M ON M.MITGLIEDSCHAFTID = "
            "Z.MITGLIEDSCHAFTID JOIN PERSONEN P ON P.PERSONID = M.PERSONID WHERE "
            "Z.MABRECHNUNGSGRPID = :GRP AND (:VEREIN = 0 OR M.VEREINID = :VEREIN) ORDER BY "
            "P.NAMEN, P.VORNAME, P.GEBURTSDATUM");
    else
        qrZuordnung_.setSql(
            "SELECT M.MITGLIEDSCHAFTID, P.VORNAME, P.NAMEN, P.GEBURTSDATUM FROM MITGLIEDSCHAFTEN "
            "M JOIN PERSONEN P ON P.PERSONID = M.PERSONID WHERE M.MITGLIEDSTYPID = :TYP AND "
            "M.AUSTRITTVEREIN IS NULL AND (:VEREIN = 0 OR M.VEREINID = :VEREIN) AND NOT EXISTS "
            "(SELECT 1 FROM MABRECHNUNGSGRPZUORDNUNG Z WHERE Z.MITGLIEDSCHAFTID = "
            "M.MITGLIEDSCHAFTID AND Z.MABRECHNUNGSGRPID = :GRP) ORDER BY P.NAMEN, P.VORNAME, "
            "P.GEBURTSDATUM");
    qrZuordnung_.setParam("GRP", grp);
    qrZuordnung_.setParam("VEREIN", verein);
    // Only the query for candidates contains :TYP.
    if (!mit_)
        qrZuordnung_.setParam("TYP", typ);
    qrZuordnung_.open();
}

// The direction follows the list on display: memberships shown as assigned are removed, candidates
// are added. The ids should therefore come from the list as last loaded.
void TStammdatenAbrechnungenDaten::zuordnen(const std::vector<std::int64_t>& mitgliedschaften) {
    if (qrGruppen_.isEmpty() || mitgliedschaften.empty())
        return;
    const db::Value grp = qrGruppen_.value("MABRECHNUNGSGRPID");
    db::Connection& c = dm_.FDConnection1();
    // One transaction covers the whole selection, so an error at one membership does not leave the
    // others half assigned.
    db::inTransaction(c, [&] {
        for (std::int64_t m : mitgliedschaften) {
            if (mit_)
                c.execute(
                    "DELETE FROM MABRECHNUNGSGRPZUORDNUNG WHERE MITGLIEDSCHAFTID = :M AND "
                    "MABRECHNUNGSGRPID = :G",
                    {{"M", m}, {"G", grp}});
            else
                c.execute(
                    "INSERT INTO MABRECHNUNGSGRPZUORDNUNG (MITGLIEDSCHAFTID, MABRECHNUNGSGRPID) "
                    "VALUES (:M, :G)",
                    {{"M", m}, {"G", grp}});
        }
    });
    ladeZuordnung();
}

// A class named "Jugend" from 14 to 17 gives "Jugend (14 - 17)". NULL, keys of 0 and below and
// unknown keys give an empty text.
std::string TStammdatenAbrechnungenDaten::klassenText(const db::Value& klasseId) {
    if (klasseId.isNull() || klasseId.asInt64() <= 0)
        return {};
    for (const auto& row : qrKlassen_.rows())
        if (row[0].asInt64() == klasseId.asInt64())
            return row[2].asStringOr("") + " (" + row[3].asStringOr("") + " - " +
                   row[4].asStringOr("") + ")";
    return {};
}

// Looks the rate up in the rows already loaded, without a query per call. A key that is not among
// them gives an empty text.
std::string TStammdatenAbrechnungenDaten::satzText(const db::Value& mwstId) {
    if (mwstId.isNull())
        return {};
    for (const auto& row : qrMwSt_.rows())
        if (row[0].asInt64() == mwstId.asInt64())
            return zahlText(row[1].asDouble());
    return {};
}

bool TStammdatenAbrechnungenDaten::imBearbeiten() const {
    return bearbeitet(qrGruppen_) || bearbeitet(qrPositionen_);
}

// The classes are read before the positions, so that klassenText knows a newly added class when
// the positions are shown. Groups and rates stay as they were loaded.
void TStammdatenAbrechnungenDaten::neuLaden() {
    qrKlassen_.close();
    qrKlassen_.open();
    neuOeffnen(qrPositionen_, "MABRECHNUNGSPOSID");
}

// ---- articles -------------------------------------------------------------------------------

TArtikelDaten::TArtikelDaten(Tdm1& dm)
    : qrMwSt_(dm.FDConnection1()), qrGruppen_(dm.FDConnection1()), qrArtikel_(dm.FDConnection1()) {
    qrMwSt_.setSql("SELECT MWSTSATZID, SATZ FROM MWSTSAETZE ORDER BY MWSTSATZID");
    qrGruppen_.setSql(
        "SELECT ARTIKELGRUPPEID, BEZEICHNUNG, UEBERTRAGEN, TRANSFERID FROM ARTIKELGRUPPEN ORDER "
        "BY BEZEICHNUNG");
    qrGruppen_.setUpdateTable("ARTIKELGRUPPEN", {"ARTIKELGRUPPEID"});
    // One parameter for both columns; :ALLE lifts the restriction.
    qrArtikel_.setSql(
        "SELECT ARTIKELID, ARTIKELGRUPPEID, MWSTSATZID, ARTIKELNR, BEZEICHNUNG, EK, VK, "
        "UEBERTRAGEN, TRANSFERID FROM ARTIKEL WHERE ARTIKELGRUPPEID = :ARTIKELGRUPPEID AND (:ALLE "
        "= 1 OR ARTIKELNR STARTING WITH :SUCHE OR BEZEICHNUNG STARTING WITH :SUCHE) ORDER BY "
        "ARTIKELNR");
    qrArtikel_.setUpdateTable("ARTIKEL", {"ARTIKELID"});
    // The search starts switched off, so the first opening shows all articles of the group.
    qrArtikel_.setParam("ALLE", 1);
    qrArtikel_.setParam("SUCHE", std::string());
    qrArtikel_.setMaster(&qrGruppen_, {{"ARTIKELGRUPPEID", "ARTIKELGRUPPEID"}});
    // A stored article shows its rate and sort place at once.
    qrArtikel_.setAfterPost([](db::Dataset&) {});
}

void TArtikelDaten::oeffnen() {
    qrMwSt_.close();
    qrMwSt_.open();
    qrGruppen_.close();
    qrGruppen_.open();
    // Closing the groups has closed the articles too, as their detail, so they only need opening.
    qrArtikel_.open();
}

// The search stays within the chosen group: "10" keeps its articles whose number or name begins
// with 10. An empty text sets ALLE to 1 and brings all of them back. The same text again is
// ignored, which spares a query.
void TArtikelDaten::schnellsuche(const std::string& text) {
    if (text == suche_)
        return;
    suche_ = text;
    qrArtikel_.checkBrowseMode();
    qrArtikel_.setParam("ALLE", text.empty() ? 1 : 0);
    qrArtikel_.setParam("SUCHE", text);
    neuOeffnen(qrArtikel_, "ARTIKELID");
}

// A NULL key reads as 0, so a row without a key cannot be deleted, nor can one with a key of 0 or
// below.
bool TArtikelDaten::darfArtikelLoeschen() const {
    return !qrArtikel_.isEmpty() && qrArtikel_.value("ARTIKELID").asInt64Or(0) > 0;
}

bool TArtikelDaten::darfGruppeLoeschen() const {
    return !qrGruppen_.isEmpty() && qrGruppen_.value("ARTIKELGRUPPEID").asInt64Or(0) > 0;
}

bool TArtikelDaten::loescheArtikel() {
    if (!darfArtikelLoeschen())
        return false;
    LoescheZeile(qrArtikel_);
    return true;
}

// As with articles, false means that nothing was tried, while a group still in use throws
// TAblehnung.
bool TArtikelDaten::loescheGruppe() {
    if (!darfGruppeLoeschen())
        return false;
    LoescheZeile(qrGruppen_);
    return true;
}

bool TArtikelDaten::imBearbeiten() const {
    return bearbeitet(qrArtikel_) || bearbeitet(qrGruppen_);
}

// The group is filled in after append(), which creates the row that takes the value. Without any
// group the field stays unset.
void TArtikelDaten::neuerArtikel() {
    qrArtikel_.append();
    if (!qrGruppen_.isEmpty())
        qrArtikel_.setValue("ARTIKELGRUPPEID", qrGruppen_.value("ARTIKELGRUPPEID"));
}

// Uses this class's own copy of the rates, which is as old as the last oeffnen().
std::string TArtikelDaten::satzText(const db::Value& mwstId) {
    if (mwstId.isNull())
        return {};
    for (const auto& row : qrMwSt_.rows())
        if (row[0].asInt64() == mwstId.asInt64())
            return zahlText(row[1].asDouble());
    return {};
}

// ---- addresses ------------------------------------------------------------------------------

TAdressenDaten::TAdressenDaten(Tdm1& dm) : qrAdressen_(dm.FDConnection1()) {
    // The columns compare without regard to case and accents (their collation).
    qrAdressen_.setSql(
        "SELECT ADRESSEID, EMPFAENGER, ZUSATZ, STRASSE, PLZ, ORT FROM ADRESSEN WHERE ADRESSEID "
        "> 0 AND (:ALLE = 1 OR EMPFAENGER CONTAINING :SUCHE OR ZUSATZ CONTAINING :SUCHE) ORDER "
        "BY EMPFAENGER");
    qrAdressen_.setUpdateTable("ADRESSEN", {"ADRESSEID"});
    // ALLE at 1 switches the search off until suche() is given a text.
    qrAdressen_.setParam("ALLE", 1);
    qrAdressen_.setParam("SUCHE", std::string());
}

void TAdressenDaten::oeffnen() {
    neuOeffnen(qrAdressen_, "ADRESSEID");
    // Set only after the opening succeeded, so a failed attempt does not make suche() believe the
    // list is loaded.
    offen_ = true;
}

// True tells the caller that the list was read again. The same text is skipped only once the list
// is open, so a first call loads it whatever the text. Unlike the article search, this one matches
// anywhere in the recipient or the addition, so "haus" also finds "Rathaus".
bool TAdressenDaten::suche(const std::string& text) {
    if (offen_ && text == suche_)
        return false;
    suche_ = text;
    qrAdressen_.checkBrowseMode();
    qrAdressen_.setParam("ALLE", text.empty() ? 1 : 0);
    qrAdressen_.setParam("SUCHE", text);
    oeffnen();
    return true;
}

}  // namespace ymo::client::billing
