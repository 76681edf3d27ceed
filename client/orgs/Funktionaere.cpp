/*
 * Reads, ends and assigns terms of office for all four levels with SQL assembled from the names in
 * FunktEbene, and also stores persons without membership and photos. FunktionaerListe supplies the
 * rows and ends a term; FunktionaerZuweisung gathers an office and a person and writes them in
 * uebernehmen(), or deletes a newly entered person in abbrechen(). Refusals are thrown as
 * FunktFehler, nearly all before a transaction starts. Values are bound as parameters; only the
 * fixed level names are joined into the SQL text.
 */
#include "client/orgs/Funktionaere.h"

#include <cctype>

#include "client/core/Tdm1.h"
#include "client/orgs/OrgScope.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

namespace ymo::client::orgs {

namespace {

// Derives the names from the prefix: "Gau" gives GAUFUNKTIONAERE, GAUFUNKTIONAERID, GAUID,
// GAUFUNKTTYPEN and so on. With mitOrg false the organisation column stays empty, which later code
// reads as "no organisation filter".
FunktEbene machEbene(TLizenzTyp typ, const std::string& p, bool mitOrg) {
    std::string P;
    for (char c : p)
        P += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return {typ,
            p,
            P + "FUNKTIONAERE",
            P + "FUNKTIONAERID",
            mitOrg ? P + "ID" : std::string(),
            P + "FUNKTTYPEN",
            P + "FUNKTTYPID",
            P + "FUNKTNAME",
            P + "FUNKTNAMEW"};
}

// Goes through the day number, so month and year ends come out right: 1 January gives 31 December
// of the year before.
db::Date gestern(const db::Date& d) {
    return db::Date::fromFirebirdDays(d.toFirebirdDays() - 1);
}

}  // namespace

// Must be called before the transaction of a write; it returns silently when the write is allowed.
// Three levels pass the question to PruefeBereich, while the federation level compares the
// installation's own level and ignores orgID.
void PruefeSchreiben(Tdm1& dm, TLizenzTyp ebene, int orgID) {
    switch (ebene) {
        case ltVerein:
            PruefeBereich(dm, OrgArt::Verein, orgID);
            break;
        case ltGau:
            PruefeBereich(dm, OrgArt::Gau, orgID);
            break;
        case ltBezirk:
            PruefeBereich(dm, OrgArt::Bezirk, orgID);
            break;
        case ltDORV:
            if (dm.LizenzTyp() != ltDORV)
                throw FunktFehler(kKeineBerechtigungDORV);
            break;
    }
}

// The enum value is the array index, so the entries must stay in the order of TLizenzTyp and typ
// must lie in 0 to 3. The array is static, so the references kept by the list and the assignment
// stay valid.
const FunktEbene& EbeneVon(TLizenzTyp typ) {
    static const FunktEbene e[] = {
        machEbene(ltVerein, "Verein", true), machEbene(ltGau, "Gau", true),
        machEbene(ltBezirk, "Bezirk", true), machEbene(ltDORV, "DORV", false)};
    return e[static_cast<int>(typ)];
}

std::string Bezeichnung(const db::Value& geschlecht, const db::Value& name,
                        const db::Value& nameW) {
    // A NULL gender selects the female form. If the selected form is NULL the result is empty; the
    // other form is not used instead.
    const db::Value& v = (!geschlecht.isNull() && geschlecht.asBool()) ? name : nameW;
    return v.isNull() ? std::string() : v.asString();
}

// ---- the list ------------------------------------------------------------------------------

FunktionaerListe::FunktionaerListe(Tdm1& dm, TLizenzTyp ebene, int orgID,
                                   std::function<db::Date()> heute)
    : dm_(dm),
      ebene_(EbeneVon(ebene)),
      orgID_(orgID),
      heute_(std::move(heute)),
      qr_(std::make_unique<db::Dataset>(dm.FDConnection1())),
      qrKontakte_(std::make_unique<db::Dataset>(dm.FDConnection1())) {
    // This query is the same at each level, so it is set once. Contacts flagged as deleted are
    // left out.
    qrKontakte_->setSql(
        "SELECT KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT, HINWEIS FROM KONTAKTE WHERE PERSONID "
        "= :PERSONID AND GELOESCHT = 0 ORDER BY KONTAKTTYP, KONTAKTID");
    // Fills :PERSONID from the list's current row, which makes the contacts a detail of the
    // officials.
    qrKontakte_->setMaster(qr_.get(), {{"PERSONID", "PERSONID"}});
}

FunktionaerListe::~FunktionaerListe() = default;

// Builds the query anew each time, since its text depends on level and history mode. The aliases
// FUNKTIONAERID, FUNKTTYPID, FUNKTNAME and FUNKTNAMEW hide the level's column names, so the page
// reads all levels alike. Both joins are inner: a term without its office type or person does not
// appear.
void FunktionaerListe::lesen() {
    const FunktEbene& e = ebene_;
    std::string sql = "SELECT f." + e.schluessel + " AS FUNKTIONAERID, f." + e.typSchluessel +
                      " AS FUNKTTYPID, f.PERSONID, f.VON, f.BIS, f.EMAIL, f.GEAENDERTAM, "
                      "f.GEAENDERTVON, f.UEBERTRAGEN, t." +
                      e.name + " AS FUNKTNAME, t." + e.nameW +
                      " AS FUNKTNAMEW, p.NAMEN, p.VORNAME, p.GESCHLECHT, p.STRASSE, p.PLZ, "
                      "p.ORT FROM " +
                      e.tabelle + " f JOIN " + e.typTabelle + " t ON t." + e.typSchluessel +
                      " = f." + e.typSchluessel + " JOIN PERSONEN p ON p.PERSONID = f.PERSONID";
    std::string where;
    if (!e.orgSpalte.empty())
        where += " WHERE f." + e.orgSpalte + " = :ORGID";
    // Both ends count as days in office: on 10 May a term ending 10 May is still listed, one
    // ending 9 May is not. A NULL end means still running.
    if (!historie_)
        where += std::string(where.empty() ? " WHERE" : " AND") +
                 " f.VON <= :HEUTE AND (f.BIS IS NULL OR f.BIS >= :HEUTE)";
    // Groups the rows by office with the latest start first; the key keeps the order fixed when
    // two terms start on the same day.
    sql += where + " ORDER BY f." + e.typSchluessel + ", f.VON DESC, f." + e.schluessel;
    qr_->close();
    qr_->setSql(sql);
    // The parameters are set under the same conditions that put them into the text; the two places
    // must be changed together.
    if (!e.orgSpalte.empty())
        qr_->setParam("ORGID", orgID_);
    if (!historie_)
        qr_->setParam("HEUTE", heute_());
    qr_->open();
    // The contacts follow the list's current row once they are open.
    qrKontakte_->close();
    qrKontakte_->open();
}

void FunktionaerListe::oeffnen() {
    lesen();
}

// The key is remembered before the reread and looked up afterwards. When history is switched off,
// a term that has ended is no longer among the rows and cannot become current again.
void FunktionaerListe::setHistorie(bool an) {
    db::Value id = qr_->isOpen() ? qr_->value("FUNKTIONAERID") : db::Value();
    historie_ = an;
    lesen();
    if (!id.isNull())
        qr_->locate({{"FUNKTIONAERID", id}});
}

std::int64_t FunktionaerListe::aktuellerTyp() const {
    return qr_->isOpen() && !qr_->isEmpty() ? qr_->value("FUNKTTYPID").asInt64() : 0;
}
std::int64_t FunktionaerListe::aktuellePerson() const {
    return qr_->isOpen() && !qr_->isEmpty() ? qr_->value("PERSONID").asInt64() : 0;
}

void FunktionaerListe::entfernen() {
    if (!qr_->isOpen() || qr_->isEmpty())
        return;
    PruefeSchreiben(dm_, ebene_.typ, orgID_);
    db::Date bis = gestern(heute_());
    // With today 10 May the end is 9 May: a term begun on 9 May becomes a one-day term, one begun
    // on 10 May is refused because it would end before it began.
    if (qr_->value("VON").asDate() > bis)
        throw FunktFehler(kEndeVorBeginn);
    // The key and the level's table name identify the row, so no organisation filter is needed in
    // the update.
    db::Value id = qr_->value("FUNKTIONAERID");
    auto& c = dm_.FDConnection1();
    db::inTransaction(c, [&] {
        c.execute("UPDATE " + ebene_.tabelle +
                      " SET BIS = :BIS, GEAENDERTAM = :AM, GEAENDERTVON = :VON, UEBERTRAGEN = 1 "
                      "WHERE " +
                      ebene_.schluessel + " = :ID",
                  {{"BIS", bis}, {"AM", dm_.now()}, {"VON", dm_.LizenzLang()}, {"ID", id}});
    });
    // Without history the ended term now drops out of the list; with history it stays and shows
    // its new end.
    lesen();
}

// ---- the assignment --------------------------------------------------------------------------

FunktionaerZuweisung::FunktionaerZuweisung(Tdm1& dm, TLizenzTyp ebene, int orgID)
    : dm_(dm), ebene_(EbeneVon(ebene)), orgID_(orgID) {}

// Reads the table on the first call and then answers from typen_. The separate flag keeps an empty
// table from being queried again.
const std::vector<FunktTyp>& FunktionaerZuweisung::typen() {
    if (gelesen_)
        return typen_;
    // TYP and MEHRERE are selected for club offices only. At the other levels both flags stay
    // false, so each office there is treated as having one holder.
    const bool verein = ebene_.typ == ltVerein;
    std::string sql = "SELECT " + ebene_.typSchluessel + ", " + ebene_.name +
                      (verein ? ", TYP, MEHRERE" : "") + " FROM " + ebene_.typTabelle +
                      " ORDER BY " + ebene_.typSchluessel;
    db::Statement st(dm_.FDConnection1(), sql);
    st.execute();
    while (st.fetch()) {
        FunktTyp t;
        t.id = st.value(0).asInt64();
        t.name = st.value(1).asStringOr("");
        if (verein) {
            t.eingeben = st.value(2).asInt64Or(0) == 1;
            t.mehrere = !st.value(3).isNull() && st.value(3).asBool();
        }
        typen_.push_back(std::move(t));
    }
    gelesen_ = true;
    return typen_;
}

// The pointer leads into typen_, which is not changed after loading, so it stays valid as long as
// this object. An unknown id gives null.
const FunktTyp* FunktionaerZuweisung::typ(std::int64_t id) {
    for (const FunktTyp& t : typen())
        if (t.id == id)
            return &t;
    return nullptr;
}

// Marks a change even for the same id, unlike setPersonID(). A caller that only presets the office
// can reset this with setModified(false).
void FunktionaerZuweisung::setFunktTyp(std::int64_t id) {
    fFunktTypID = id;
    fModified = true;
}

void FunktionaerZuweisung::setPersonID(std::int64_t id) {
    if (id != fPersonID)
        fModified = true;
    fPersonID = id;
}

void FunktionaerZuweisung::setAngelegt(std::int64_t id) {
    fAngelegt = true;
    setPersonID(id);
}

// Checks the input, then in one transaction ends the terms being replaced and inserts the new one.
std::string FunktionaerZuweisung::uebernehmen(const db::Date& von,
                                              const std::optional<db::Date>& bis) {
    // Comes first, so an untouched dialog without office or person gets the "unchanged" text and
    // not an exception.
    if (!fModified)
        return kUnveraendert;
    if (fFunktTypID <= 0 || fPersonID <= 0)
        throw FunktFehler(kFunktionUndPerson);
    // Equal dates pass: that is a term of one day.
    if (bis && *bis < von)
        throw FunktFehler(kBisVorVon);
    PruefeSchreiben(dm_, ebene_.typ, orgID_);
    const FunktTyp* t = typ(fFunktTypID);
    // An office type that is not found counts as having a single holder.
    const bool mehrere = t && t->mehrere;
    const std::string org = ebene_.orgSpalte.empty() ? "" : " AND " + ebene_.orgSpalte + " = :ORG";
    auto& c = dm_.FDConnection1();
    db::inTransaction(c, [&] {
        // A new term with an end date closes nothing. An open-ended one closes all open terms of a
        // single-holder office; with several holders it closes only those of fPersonIDalt, and
        // with fPersonIDalt 0 it is simply added.
        if (!bis && (!mehrere || fPersonIDalt > 0)) {
            // The terms this one replaces: every open one of the office, or for an office
            // with several holders only the replaced person's.
            std::string wo = " WHERE " + ebene_.typSchluessel + " = :TYP AND BIS IS NULL" + org +
                             (mehrere ? " AND PERSONID = :ALT" : "");
            // ORG and ALT are bound only when the condition text contains them.
            std::vector<std::pair<std::string, db::Value>> p = {{"TYP", fFunktTypID}};
            if (!org.empty())
                p.emplace_back("ORG", orgID_);
            if (mehrere)
                p.emplace_back("ALT", fPersonIDalt);
            // No term may end before it began.
            db::Value spaetester = c.scalar("SELECT MAX(VON) FROM " + ebene_.tabelle + wo, p);
            // If the latest open term began on 1 May, a new start on 1 May is refused, as the old
            // term would end on 30 April. A start on 2 May passes and ends it on 1 May. Without
            // open terms MAX gives NULL and nothing is checked.
            if (!spaetester.isNull() && spaetester.asDate() >= von)
                throw FunktFehler(kVonNichtNachBeginn);
            // The update reuses the condition and parameters of the check, so it ends exactly the
            // terms that were tested. It must run before the insert: the new open term would match
            // the same condition and be closed too.
            auto q = p;
            q.emplace_back("BIS", gestern(von));
            q.emplace_back("AM", dm_.now());
            q.emplace_back("WER", dm_.LizenzLang());
            c.execute("UPDATE " + ebene_.tabelle +
                          " SET BIS = :BIS, GEAENDERTAM = :AM, GEAENDERTVON = :WER, "
                          "UEBERTRAGEN = 1" +
                          wo,
                      q);
        }
        // Here :VON is the start of the term; in FunktionaerListe::entfernen() the same parameter
        // name carries the editor's name for GEAENDERTVON.
        std::vector<std::pair<std::string, db::Value>> p = {
            {"TYP", fFunktTypID}, {"P", fPersonID},
            {"VON", von},         {"BIS", bis ? db::Value(*bis) : db::Value()},
            {"AM", dm_.now()},    {"WER", dm_.LizenzLang()}};
        std::string spalten =
            ebene_.typSchluessel + ", PERSONID, VON, BIS, GEAENDERTAM, GEAENDERTVON";
        std::string werte = ":TYP, :P, :VON, :BIS, :AM, :WER";
        // The federation table has no organisation column, so column, placeholder and value are
        // added together or not at all.
        if (!ebene_.orgSpalte.empty()) {
            spalten += ", " + ebene_.orgSpalte;
            werte += ", :ORG";
            p.emplace_back("ORG", orgID_);
        }
        c.execute("INSERT INTO " + ebene_.tabelle + " (" + spalten + ") VALUES (" + werte + ")", p);
    });
    fAngelegt = false;  // the entered person now holds an office: it stays
    return {};
}

// Does nothing once uebernehmen() has saved, because that clears fAngelegt; a person picked among
// existing ones never sets it.
void FunktionaerZuweisung::abbrechen() {
    if (!fAngelegt || fPersonID <= 0)
        return;
    auto& c = dm_.FDConnection1();
    db::inTransaction(c, [&] {
        // Contacts go first because they refer to the person by PERSONID.
        c.execute("DELETE FROM KONTAKTE WHERE PERSONID = :P", {{"P", fPersonID}});
        c.execute("DELETE FROM PERSONEN WHERE PERSONID = :P", {{"P", fPersonID}});
    });
    // Reset after the delete, so a second call, such as closing the window after cancelling, finds
    // nothing to do.
    fAngelegt = false;
    fPersonID = 0;
}

// ---- persons without membership -----------------------------------------------------------

std::int64_t PersonAnlegen(Tdm1& dm, const EingabePersonDaten& p) {
    // Spaces and tabs alone count as empty, as does a text of length zero.
    auto leer = [](const std::string& s) {
        return s.find_first_not_of(" \t") == std::string::npos;
    };
    if (leer(p.namen) || leer(p.vorname))
        throw FunktFehler(kPersonPflicht);
    if (!p.geburtsdatum)
        throw FunktFehler(kGeburtsdatumPflicht);
    // All contacts are checked before the first insert, so a refused entry opens no transaction.
    for (const EingabeKontakt& k : p.kontakte) {
        if (k.typ <= 0 || leer(k.kontakt))
            throw FunktFehler(kKontaktLeer);
        // Counted in characters, as the column counts them.
        size_t zeichen = 0;
        // Skips UTF-8 continuation bytes, whose top bits are 10: "für" has four bytes but counts
        // as three. Thirty characters pass, 31 are refused.
        for (unsigned char ch : k.hinweis)
            if ((ch & 0xC0) != 0x80)
                ++zeichen;
        if (zeichen > 30)
            throw FunktFehler(kHinweisZuLang);
    }
    // Stores optional fields left empty as NULL rather than as an empty text.
    auto opt = [](const std::string& s) { return s.empty() ? db::Value() : db::Value(s); };
    auto& c = dm.FDConnection1();
    return db::inTransaction(c, [&] {
        // The person is stored without a first club. RETURNING hands back the generated key, which
        // the contacts below need.
        db::Statement st(c,
                         "INSERT INTO PERSONEN (NAMEN, VORNAME, TITEL, GESCHLECHT, GEBURTSDATUM, "
                         "STRASSE, PLZ, ORT, LANDESKENNZEICHEN, ERSTVEREINID, ZVVORHANDEN) VALUES "
                         "(:N, :V, :T, :G, :D, :S, :PLZ, :O, :L, NULL, 0) RETURNING PERSONID");
        st.set("N", p.namen);
        st.set("V", p.vorname);
        st.set("T", opt(p.titel));
        // Male is 1, matching Bezeichnung(), where true selects the male title.
        st.set("G", p.maennlich ? 1 : 0);
        st.set("D", *p.geburtsdatum);
        st.set("S", opt(p.strasse));
        st.set("PLZ", opt(p.plz));
        st.set("O", opt(p.ort));
        st.set("L", opt(p.land));
        st.execute();
        // The returned key can be read only after fetching the row.
        st.fetch();
        std::int64_t id = st.value(0).asInt64();
        st.close();
        // Shares the person's transaction, so a failing contact takes the person back as well.
        for (const EingabeKontakt& k : p.kontakte)
            c.execute(
                "INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP, KONTAKT, HINWEIS) VALUES (:P, :T, "
                ":K, :H)",
                {{"P", id}, {"T", k.typ}, {"K", k.kontakt}, {"H", opt(k.hinweis)}});
        return id;
    });
}

// Only a federation installation may write photos. Empty input is refused before istBild is asked,
// so the test is never called without bytes.
void BildSpeichern(Tdm1& dm, std::int64_t personID, const std::string& bytes,
                   const std::function<bool(const std::string&)>& istBild) {
    if (dm.LizenzTyp() != ltDORV)
        throw FunktFehler(kKeineBerechtigungDORV);
    if (bytes.empty() || !istBild(bytes))
        throw FunktFehler(kBildUnlesbar);
    auto& c = dm.FDConnection1();
    db::inTransaction(c, [&] {
        c.execute(
            "UPDATE PERSONEN SET BILD = :B, GEAENDERTAM = :AM, GEAENDERTVON = :WER, UEBERTRAGEN "
            "= 1 WHERE PERSONID = :P",
            {{"B", db::Bytes{bytes}}, {"AM", dm.now()}, {"WER", dm.LizenzLang()}, {"P", personID}});
    });
}

// The condition on BILD leaves a person without a photo untouched, so the row gets no new change
// stamp and is not flagged in UEBERTRAGEN for nothing.
void BildLoeschen(Tdm1& dm, std::int64_t personID) {
    if (dm.LizenzTyp() != ltDORV)
        throw FunktFehler(kKeineBerechtigungDORV);
    auto& c = dm.FDConnection1();
    db::inTransaction(c, [&] {
        c.execute(
            "UPDATE PERSONEN SET BILD = NULL, GEAENDERTAM = :AM, GEAENDERTVON = :WER, "
            "UEBERTRAGEN = 1 WHERE PERSONID = :P AND BILD IS NOT NULL",
            {{"AM", dm.now()}, {"WER", dm.LizenzLang()}, {"P", personID}});
    });
}

}  // namespace ymo::client::orgs
