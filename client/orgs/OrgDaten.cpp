/*
 * Reads and changes the rows behind the organisation editors: clubs, districts, regions, ranges
 * and stands, bank data, performance clubs, office e-mails and office types. The constructors
 * create the datasets and hook their posts; laden or oeffnen then stores which organisation or
 * level is meant and opens them, so it must run before anything is edited. Changes take one of two
 * paths: a dataset post, where the hook registered through stampOnPost does the stamping, or
 * direct SQL in a transaction, which sets the upload mark itself. Removing mostly means marking or
 * zeroing a row, after which a refresh drops it from the list.
 */
#include "client/orgs/OrgDaten.h"

#include <cctype>

#include "client/core/Tdm1.h"
#include "client/orgs/Funktionaere.h"
#include "client/orgs/OrgScope.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

namespace ymo::client::orgs {

namespace {

// NULL becomes an empty string, so a title with a missing name still shows its number and
// separator.
std::string text(const db::Value& v) {
    return v.isNull() ? std::string() : v.asString();
}

// ibanVerlassen relies on this, so that leaving the field while merely browsing changes nothing.
bool bearbeitet(const db::Dataset& ds) {
    return ds.state() == db::DatasetState::Edit || ds.state() == db::DatasetState::Insert;
}

// Writes one field of the current row (or of a new row) through the dataset, so its
// hooks check and stamp it; a refused post leaves nothing pending. Then reads again.
void setzeUndLies(db::Dataset& ds, bool neu, const char* feld, const db::Value& wert) {
    neu ? ds.append() : ds.edit();
    ds.setValue(feld, wert);
    try {
        ds.post();
    } catch (...) {
        ds.cancel();
        throw;
    }
    // The refresh is what makes a removed row vanish: the lists select GELOESCHT = 0 or ANZAHL >
    // 0, so a row just set to 1 or 0 no longer matches. After a failed post it is skipped, because
    // the exception goes on to the caller.
    ds.refresh();
}

}  // namespace

// ---- the organisation row ----------------------------------------------------------------

OrgStammsatz::OrgStammsatz(Tdm1& dm, OrgArt art)
    : dm_(dm), art_(art), qr_(std::make_unique<db::Dataset>(dm.FDConnection1())) {
    // The joins only add the number and name of the level above; the update table is the
    // organisation's own, found by its key.
    switch (art) {
        case OrgArt::Verein:
            qr_->setSql(
                "SELECT v.*, g.GAUNR, g.GAUNAME FROM VEREINE v JOIN GAUE g ON g.GAUID = v.GAUID "
                "WHERE v.VEREINID = :ID");
            qr_->setUpdateTable("VEREINE", {"VEREINID"});
            break;
        case OrgArt::Gau:
            qr_->setSql(
                "SELECT g.*, b.BEZIRKNR, b.BEZIRKNAME FROM GAUE g JOIN BEZIRKE b ON b.BEZIRKID = "
                "g.BEZIRKID WHERE g.GAUID = :ID");
            qr_->setUpdateTable("GAUE", {"GAUID"});
            break;
        case OrgArt::Bezirk:
            qr_->setSql("SELECT * FROM BEZIRKE WHERE BEZIRKID = :ID");
            qr_->setUpdateTable("BEZIRKE", {"BEZIRKID"});
            break;
    }
    // Within the scope only, then stamped: a refused post is never stamped.
    dm_.stampOnPost(*qr_, [this](db::Dataset&) { PruefeBereich(dm_, art_, id_); });
}

OrgStammsatz::~OrgStammsatz() = default;

// The post hook reads id_ when a row is posted, not when the hook was registered, so id_ has to
// follow each load. A key that matches no row leaves an empty dataset, and vorhanden then returns
// false.
void OrgStammsatz::laden(int id) {
    id_ = id;
    qr_->close();
    qr_->setParam("ID", id);
    qr_->open();
}

std::string OrgStammsatz::titel() const {
    static const char* nr[] = {"VEREINNR", "GAUNR", "BEZIRKNR"};
    static const char* name[] = {"VEREINNAME", "GAUNAME", "BEZIRKNAME"};
    if (!vorhanden())
        return {};
    // The enum value indexes both arrays, so they must keep the enum's order. For a club this
    // picks VEREINNR, although the join supplies GAUNR as well.
    int i = static_cast<int>(art_);
    return text(qr_->value(nr[i])) + " - " + text(qr_->value(name[i]));
}

std::string OrgStammsatz::kopf() const {
    static const char* nr[] = {"VEREINNR", "GAUNR", "BEZIRKNR"};
    static const char* name[] = {"VEREINNAME", "GAUNAME", "BEZIRKNAME"};
    if (!vorhanden())
        return {};
    int i = static_cast<int>(art_);
    return text(qr_->value(nr[i])) + "  " + text(qr_->value(name[i]));
}

// ---- ranges and stands -------------------------------------------------------------------

VereinStaende::VereinStaende(Tdm1& dm)
    : dm_(dm),
      qrStaetten_(std::make_unique<db::Dataset>(dm.FDConnection1())),
      qrStaende_(std::make_unique<db::Dataset>(dm.FDConnection1())),
      qrTypen_(std::make_unique<db::Dataset>(dm.FDConnection1())) {
    qrStaetten_->setSql(
        "SELECT SCHIESSSTAETTEID, VEREINID, BEZEICHNUNG, HINWEIS, STRASSE, PLZ, ORT, TELEFON, "
        "GEAENDERTAM, GEAENDERTVON, UEBERTRAGEN FROM SCHIESSSTAETTEN WHERE VEREINID = :VEREINID "
        "ORDER BY SCHIESSSTAETTEID");
    // ANZAHL > 0 hides the stands that standLoeschen has set to 0; their rows stay in the table.
    qrStaende_->setSql(
        "SELECT STANDID, SCHIESSSTAETTEID, STANDTYPID, ANZAHL, ENERGIEWERT, UEBERDACHT, "
        "GEAENDERTAM, GEAENDERTVON, UEBERTRAGEN FROM STAENDE WHERE SCHIESSSTAETTEID = "
        ":SCHIESSSTAETTEID AND ANZAHL > 0 ORDER BY STANDTYPID");
    // The current range supplies the parameter SCHIESSSTAETTEID, which is why laden never sets it.
    qrStaende_->setMaster(qrStaetten_.get(), {{"SCHIESSSTAETTEID", "SCHIESSSTAETTEID"}});
    qrTypen_->setSql("SELECT STANDTYPID, BEZEICHNUNG FROM STANDTYPEN ORDER BY STANDTYPID");
    // vereinID_ is read through this when the guard runs, so one registration serves whichever
    // club was loaded last. The guard covers posts of ranges and stands and the deletion of a
    // range.
    auto guard = [this](db::Dataset&) { PruefeBereich(dm_, OrgArt::Verein, vereinID_); };
    dm_.stampOnPost(*qrStaetten_, [this, guard](db::Dataset& ds) {
        guard(ds);
        // A new range gets the loaded club as its owner unless one is already set. The guard has
        // run by then, so a refused row is not filled in.
        if (ds.state() == db::DatasetState::Insert && ds.value("VEREINID").isNull())
            ds.setValue("VEREINID", vereinID_);
    });
    dm_.stampOnPost(*qrStaende_, guard);
    qrStaetten_->setBeforeDelete(guard);
}

VereinStaende::~VereinStaende() = default;

// The ranges are opened before the stands, because the stands take their parameter from the
// current range.
void VereinStaende::laden(int vereinID) {
    vereinID_ = vereinID;
    qrTypen_->close();
    qrTypen_->open();
    qrStaetten_->close();
    qrStaetten_->setParam("VEREINID", vereinID);
    qrStaetten_->open();
    qrStaende_->close();
    qrStaende_->open();
}

void VereinStaende::pruefeBearbeiten() {
    PruefeBereich(dm_, OrgArt::Verein, vereinID_);
}

// Asks no question and leaves an empty list alone. The change goes through the post hook, so the
// zeroed stand is stamped like any other edit.
void VereinStaende::standLoeschen() {
    if (qrStaende_->isEmpty())
        return;
    pruefeBearbeiten();
    setzeUndLies(*qrStaende_, false, "ANZAHL", 0);
}

bool VereinStaende::schiessstaetteLoeschen(const TFrage& frage) {
    if (qrStaetten_->isEmpty())
        return false;
    // The scope is checked before the question, so a user outside it is refused without having to
    // confirm first. loeschen and entfernen keep the same order.
    pruefeBearbeiten();
    if (!frage(kSchiessstaetteLoeschenFrage))
        return false;
    // Stands with number 0 are kept for the upload; a range that still has rows of stands
    // cannot go (the database refuses it, and so do we, in plain words).
    auto n = dm_.FDConnection1()
                 .scalar("SELECT COUNT(*) FROM STAENDE WHERE SCHIESSSTAETTEID = :S",
                         {{"S", qrStaetten_->value("SCHIESSSTAETTEID")}})
                 .asInt64();
    // The count is taken from the table and not from qrStaende_, which hides zero counts. A range
    // whose only stand was set to 0 shows no stands, yet n is 1 and the deletion is refused.
    if (n > 0)
        throw std::runtime_error(kSchiessstaetteMitStaenden);
    qrStaetten_->remove();
    return true;
}

// ---- bank rows ------------------------------------------------------------------------------

OrgBankdaten::OrgBankdaten(Tdm1& dm, OrgArt art, std::function<db::Date()> heute)
    : dm_(dm),
      art_(art),
      heute_(std::move(heute)),
      qr_(std::make_unique<db::Dataset>(dm.FDConnection1())) {
    // Any art other than Verein takes the district names, so a region must not be passed in. The
    // names are fixed strings and can be joined into the SQL; the organisation's key goes in as a
    // parameter.
    const bool verein = art == OrgArt::Verein;
    std::string t = verein ? "BANKDATENVEREIN" : "BANKDATENGAU";
    std::string k = verein ? "BANKDATENVEREINID" : "BANKDATENGAUID";
    std::string o = verein ? "VEREINID" : "GAUID";
    // Rows without a start date come first, then the latest start: one with NULL, one from May,
    // one from January of the same year. Equal dates are ordered by IBAN, then by the highest key.
    qr_->setSql("SELECT * FROM " + t + " WHERE " + o + " = :ORG AND GELOESCHT = 0 ORDER BY " +
                "GUELTIGVON DESC NULLS FIRST, IBAN, " + k + " DESC");
    qr_->setUpdateTable(t, {k});
    // o is captured by value because the local string is gone when the hook runs. Owner and
    // creation date are filled only while NULL, so the values set by einfuegen stand.
    dm_.stampOnPost(*qr_, [this, o](db::Dataset& ds) {
        PruefeBereich(dm_, art_, orgID_);
        if (ds.state() == db::DatasetState::Insert) {
            if (ds.value(o).isNull())
                ds.setValue(o, orgID_);
            if (ds.value("ERSTELLTAM").isNull())
                ds.setValue("ERSTELLTAM", heute_());
        }
    });
}

OrgBankdaten::~OrgBankdaten() = default;

void OrgBankdaten::laden(int orgID) {
    orgID_ = orgID;
    qr_->close();
    qr_->setParam("ORG", orgID);
    qr_->open();
}

// Checking the scope first brings a refusal before anything is typed. The row is left in insert
// state: nothing is stored until the caller posts it, and the hook then checks the scope again.
void OrgBankdaten::einfuegen() {
    PruefeBereich(dm_, art_, orgID_);
    qr_->append();
    qr_->setValue(art_ == OrgArt::Verein ? "VEREINID" : "GAUID", orgID_);
    qr_->setValue("ERSTELLTAM", heute_());
}

// A successful search replaces the BIC even with an empty one, which clears the code of the
// previous bank. When suche returns false, the old BIC stays.
void OrgBankdaten::ibanVerlassen(const BicSuche& suche) {
    if (!bearbeitet(*qr_) || !suche)
        return;
    std::string bic;
    if (suche(text(qr_->value("IBAN")), bic))
        qr_->setValue("BIC", bic);
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::pair<int, std::string>>& MandatSeqTexte() {
    static const std::vector<std::pair<int, std::string>> t = {
        {0, "einmalig"}, {1, "erstmalig"}, {2, "wiederkehrend"}, {3, "letztmalig"}};
    return t;
}

// Inserts with direct SQL, so the post hook does not run and the scope check has to be made here.
// The owner comes from orgID_, the other values from the current row. Without a current row
// nothing is written and the result is 0.
std::int64_t OrgBankdaten::kopieren() {
    if (qr_->isEmpty())
        return 0;
    PruefeBereich(dm_, art_, orgID_);
    const bool verein = art_ == OrgArt::Verein;
    std::string t = verein ? "BANKDATENVEREIN" : "BANKDATENGAU";
    std::string k = verein ? "BANKDATENVEREINID" : "BANKDATENGAUID";
    std::string o = verein ? "VEREINID" : "GAUID";
    const char* spalten[] = {"KONTOINHABER", "BANKNAME",    "IBAN",          "BIC",
                             "MANDATSTYP",   "MANDATNR",    "LETZTENUTZUNG", "MANDATNAME",
                             "MANDATSEQ",    "GUELTIGVON",  "GUELTIGBIS",    "GELOESCHT",
                             "ERSTELLTAM",   "GEAENDERTAM", "GEAENDERTVON"};
    // Both lists grow in step, which keeps each column paired with its placeholder: for a club,
    // "VEREINID" and ":ORG" become "VEREINID, KONTOINHABER" and ":ORG, :KONTOINHABER". A further
    // column of the table is copied only if it is added to spalten.
    std::string cols = o, vals = ":ORG";
    std::vector<std::pair<std::string, db::Value>> p = {{"ORG", orgID_}};
    for (const char* s : spalten) {
        cols += std::string(", ") + s;
        vals += std::string(", :") + s;
        p.emplace_back(s, qr_->value(s));
    }
    // The copy carries every value of its row, the change stamp included; only its
    // mark sends it up.
    cols += ", UEBERTRAGEN";
    vals += ", 1";
    auto& c = dm_.FDConnection1();
    std::int64_t id = db::inTransaction(c, [&] {
        return c
            .scalar("INSERT INTO " + t + " (" + cols + ") VALUES (" + vals + ") RETURNING " + k, p)
            .asInt64();
    });
    // The dataset took no part in the insert, so it must be read again before locate can find the
    // new key.
    qr_->refresh();
    qr_->locate({{k, id}});
    return id;
}

// False means an empty list or a declined question; a scope refusal or a failed post throws
// instead.
bool OrgBankdaten::loeschen(const TFrage& frage) {
    if (qr_->isEmpty())
        return false;
    PruefeBereich(dm_, art_, orgID_);
    if (!frage(kKontodatenLoeschenFrage))
        return false;
    setzeUndLies(*qr_, false, "GELOESCHT", 1);
    return true;
}

// ---- performance clubs ------------------------------------------------------------------------

Leistungsvereine::Leistungsvereine(Tdm1& dm)
    : dm_(dm),
      qrVereine_(std::make_unique<db::Dataset>(dm.FDConnection1())),
      qrVorgaben_(std::make_unique<db::Dataset>(dm.FDConnection1())),
      qrDisziplinen_(std::make_unique<db::Dataset>(dm.FDConnection1())) {
    // The district is found through the club's own GAUID, so a club that moves to another district
    // takes its entry along.
    qrVereine_->setSql(
        "SELECT l.LEISTUNGSVEREINID, l.VEREINID, l.GELOESCHT, l.GEAENDERTAM, l.GEAENDERTVON, "
        "l.UEBERTRAGEN, v.VEREINNR, v.VEREINNAME FROM LEISTUNGSVEREINE l JOIN VEREINE v ON "
        "v.VEREINID = l.VEREINID WHERE v.GAUID = :GAUID AND l.GELOESCHT = 0 ORDER BY v.VEREINNR, "
        "l.LEISTUNGSVEREINID");
    qrVereine_->setUpdateTable("LEISTUNGSVEREINE", {"LEISTUNGSVEREINID"});
    dm_.stampOnPost(*qrVereine_, [this](db::Dataset&) { PruefeBereich(dm_, OrgArt::Gau, gauID_); });
    // This list gets no post hook: vorgabeHinzufuegen and vorgabeEntfernen write with direct SQL
    // and set the stamp columns themselves.
    qrVorgaben_->setSql(
        "SELECT l.LEISTUNGSVDISZVORGABEID, l.VEREINID, l.DISZIPLINID, v.VEREINNR, v.VEREINNAME, "
        "d.DISZIPLINNR, d.DISZIPLIN FROM LEISTUNGSVDISZVORGABE l JOIN VEREINE v ON v.VEREINID = "
        "l.VEREINID JOIN DISZIPLINEN d ON d.DISZIPLINID = l.DISZIPLINID WHERE v.GAUID = :GAUID AND "
        "l.GELOESCHT = 0 ORDER BY v.VEREINNR, d.DISZIPLINNR");
    qrDisziplinen_->setSql(
        "SELECT DISZIPLINID, DISZIPLINNR, DISZIPLIN FROM DISZIPLINEN WHERE AUSBLENDEN = 0 ORDER "
        "BY DISZIPLINNR");
}

Leistungsvereine::~Leistungsvereine() = default;

void Leistungsvereine::laden(int gauID) {
    gauID_ = gauID;
    for (auto* q : {qrVereine_.get(), qrVorgaben_.get()}) {
        q->close();
        q->setParam("GAUID", gauID);
        q->open();
    }
    qrDisziplinen_->close();
    qrDisziplinen_->open();
}

// Turns the typed number into a club key, checks that the club belongs to the loaded district and
// inserts it. The district can be asked only once the key is known, and each failure has its own
// message.
void Leistungsvereine::hinzufuegen(const std::string& vereinsNr) {
    PruefeBereich(dm_, OrgArt::Gau, gauID_);
    int nr = -1;
    try {
        size_t pos = 0;
        std::string t = vereinsNr;
        long v = std::stol(t, &pos);
        // stol skips leading blanks and stops at the first character that is no digit, so the rest
        // must be blank: "123 " gives 123, while "12a" stops at pos 2 and nr stays -1. The upper
        // limit keeps the value within int.
        if (t.find_first_not_of(" \t", pos) == std::string::npos && v > 0 && v < 1000000000)
            nr = static_cast<int>(v);
    } catch (const std::exception&) {
        // Text without a leading number, or one too large for long, ends here and is reported as
        // an unknown club number.
        nr = -1;
    }
    int vereinID = -1;
    std::string name;
    if (nr <= 0 || !dm_.getVereinInfoByNr(nr, vereinID, name) || vereinID <= 0)
        throw std::runtime_error(kVereinsNrUnbekannt);
    if (dm_.getGauIdByVereinID(vereinID) != gauID_)
        throw std::runtime_error(kVereinsNrNichtImGau);
    setzeUndLies(*qrVereine_, true, "VEREINID", vereinID);
}

bool Leistungsvereine::entfernen(const TFrage& frage) {
    if (qrVereine_->isEmpty())
        return false;
    PruefeBereich(dm_, OrgArt::Gau, gauID_);
    if (!frage(kLeistungsvereinLoeschenFrage))
        return false;
    setzeUndLies(*qrVereine_, false, "GELOESCHT", 1);
    return true;
}

void Leistungsvereine::vorgabeHinzufuegen() {
    if (qrVereine_->isEmpty() || qrDisziplinen_->isEmpty())
        return;
    PruefeBereich(dm_, OrgArt::Gau, gauID_);
    db::Value disz = qrDisziplinen_->value("DISZIPLINID");
    for (const auto& row : qrVorgaben_->rows())
        if (row[qrVorgaben_->fieldIndex("DISZIPLINID")] == disz)
            throw std::runtime_error(kDisziplinVorhanden);
    auto& c = dm_.FDConnection1();
    db::inTransaction(c, [&] {
        // The club and the discipline come from the current rows of the two other lists. Their
        // numbers and names are joined columns, so they appear only after the refresh.
        c.execute(
            "INSERT INTO LEISTUNGSVDISZVORGABE (VEREINID, DISZIPLINID, GEAENDERTAM, GEAENDERTVON, "
            "UEBERTRAGEN) VALUES (:V, :D, :AM, :WER, 1)",
            {{"V", qrVereine_->value("VEREINID")},
             {"D", disz},
             {"AM", dm_.now()},
             {"WER", dm_.LizenzLang()}});
    });
    qrVorgaben_->refresh();
}

// Marks the current row by its key, without a question, unlike entfernen; the refresh then filters
// it out.
void Leistungsvereine::vorgabeEntfernen() {
    if (qrVorgaben_->isEmpty())
        return;
    PruefeBereich(dm_, OrgArt::Gau, gauID_);
    auto& c = dm_.FDConnection1();
    db::inTransaction(c, [&] {
        c.execute(
            "UPDATE LEISTUNGSVDISZVORGABE SET GELOESCHT = 1, GEAENDERTAM = :AM, GEAENDERTVON = "
            ":WER, UEBERTRAGEN = 1 WHERE LEISTUNGSVDISZVORGABEID = :ID",
            {{"AM", dm_.now()},
             {"WER", dm_.LizenzLang()},
             {"ID", qrVorgaben_->value("LEISTUNGSVDISZVORGABEID")}});
    });
    qrVorgaben_->refresh();
}

// ---- office e-mail -----------------------------------------------------------------------------

void AmtEmailSpeichern(Tdm1& dm, TLizenzTyp ebene, int orgID, std::int64_t funktionaerID,
                       const std::string& email) {
    PruefeSchreiben(dm, ebene, orgID);
    const FunktEbene& e = EbeneVon(ebene);
    // A cleared field is stored as NULL. IS DISTINCT FROM treats two NULLs as equal, so saving an
    // empty field over NULL updates and stamps nothing, while NULL against an address counts as a
    // change; a plain <> would yield unknown there and skip the row.
    db::Value neu = email.empty() ? db::Value() : db::Value(email);
    auto& c = dm.FDConnection1();
    db::inTransaction(c, [&] {
        // Stamped only when the address really changes.
        c.execute("UPDATE " + e.tabelle +
                      " SET EMAIL = :E, GEAENDERTAM = :AM, GEAENDERTVON = :WER, UEBERTRAGEN = 1 "
                      "WHERE " +
                      e.schluessel + " = :ID AND EMAIL IS DISTINCT FROM :E",
                  {{"E", neu}, {"AM", dm.now()}, {"WER", dm.LizenzLang()}, {"ID", funktionaerID}});
    });
}

// ---- office types
// --------------------------------------------------------------------------------

FunktTypen::FunktTypen(Tdm1& dm) : dm_(dm), qr_(std::make_unique<db::Dataset>(dm.FDConnection1())) {
    dm_.stampOnPost(*qr_);
}

FunktTypen::~FunktTypen() = default;

// Switches the one dataset to the tables of another level. The aliases give key and names the same
// field names at each level, so users of qr() need not tell them apart; MEHRERE and TYP are
// selected only for ltVerein.
void FunktTypen::oeffnen(TLizenzTyp ebene) {
    ebene_ = ebene;
    const FunktEbene& e = EbeneVon(ebene);
    qr_->close();
    qr_->setSql("SELECT " + e.typSchluessel + " AS FUNKTTYPID, " + e.name + " AS FUNKTNAME, " +
                e.nameW + " AS FUNKTNAMEW, GEAENDERTAM, GEAENDERTVON, UEBERTRAGEN" +
                (ebene == ltVerein ? ", MEHRERE, TYP" : "") + " FROM " + e.typTabelle +
                " ORDER BY " + e.typSchluessel);
    qr_->setUpdateTable(e.typTabelle, {e.typSchluessel});
    qr_->open();
}

}  // namespace ymo::client::orgs
