/*
 * Builds the rows of a document one level at a time: the head yields a BELEGID, a group under it a
 * BELEGGRPID, and positions hang on that group. Each write goes through run(), which keeps one
 * statement per slot and hands back the first returned column, so an INSERT with RETURNING gives
 * its new key straight to the caller. Nothing here commits or rolls back. The caller must
 * therefore hold the transaction and keep the order head, group, position.
 */
#include "client/documents/BelegSchreiber.h"

#include "platform/db/Statement.h"

namespace ymo::client::belege {

namespace {

// An empty optional becomes a default-constructed value, which is how an unset package number,
// article or year reaches its column instead of as 0.
db::Value optional(const std::optional<int>& v) {
    return v ? db::Value(*v) : db::Value();
}
db::Value optional(const std::optional<std::int64_t>& v) {
    return v ? db::Value(static_cast<long long>(*v)) : db::Value();
}

}  // namespace

// Executes the statement of slot `nr` and returns the first column of its first row, or a default
// value when there is none. The slot number alone identifies the statement, so one number must
// always come with the same SQL text.
db::Value BelegSchreiber::run(int nr, const char* sql,
                              const std::vector<std::pair<std::string, db::Value>>& params) {
    // The SQL is looked at on the first call of a slot only; a different text passed later under
    // the same number would be ignored without notice. A new slot also needs room in statements_,
    // whose size is fixed in the header.
    if (!statements_[nr])
        statements_[nr] = std::make_unique<db::Statement>(c_, sql);
    db::Statement& s = *statements_[nr];
    // The statement keeps living between rows, so callers pass the full parameter list on each
    // call; a name left out could carry over the value of the row before.
    for (const auto& [n, v] : params)
        s.set(n, v);
    s.execute();
    db::Value r;
    // A write without RETURNING has no result columns; the field count is checked first so that no
    // fetch is tried on it.
    if (s.fieldCount() > 0 && s.fetch())
        r = s.value(0);
    // The value is already copied into `r`, so the cursor can be closed here and the statement is
    // ready for its next execution.
    s.close();
    return r;
}

// Status 0 in the SQL text is bsNeuanlage, and no BELEGNR is written: the number is drawn later,
// by belegAbschliessen(). The total is brought to two decimals before it is stored.
std::int64_t BelegSchreiber::kopf(const BelegKopf& k) {
    return run(0,
               "INSERT INTO BELEGE (BELEGTYP, BELEGDATUM, BELEGSTATUS, TITEL, VORNAME, NAMEN, "
               "ZUSATZ, STRASSE, PLZ, ORT, WERBETEXT, BANKNAME, IBAN, BIC, KONTOINHABER, "
               "ZAHLUNGSART, VERWENDUNGSZWECK, BELEGPAKETNR, ABSENDER, REFERENZTYP, REFERENZID, "
               "GESAMTBETRAG) VALUES (:TYP, :DATUM, 0, :TITEL, :VORNAME, :NAMEN, :ZUSATZ, "
               ":STRASSE, :PLZ, :ORT, :WERBETEXT, :BANKNAME, :IBAN, :BIC, :INHABER, :ZAHLUNGSART, "
               ":ZWECK, :PAKET, :ABSENDER, :REFTYP, :REFID, :SUMME) RETURNING BELEGID",
               {{"TYP", k.belegTyp},
                {"DATUM", k.belegDatum},
                {"TITEL", k.titel},
                {"VORNAME", k.vorname},
                {"NAMEN", k.namen},
                {"ZUSATZ", k.zusatz},
                {"STRASSE", k.strasse},
                {"PLZ", k.plz},
                {"ORT", k.ort},
                {"WERBETEXT", k.werbetext},
                {"BANKNAME", k.bankname},
                {"IBAN", k.iban},
                {"BIC", k.bic},
                {"INHABER", k.kontoinhaber},
                {"ZAHLUNGSART", k.zahlungsart},
                {"ZWECK", k.verwendungszweck},
                {"PAKET", optional(k.belegPaketNr)},
                {"ABSENDER", k.absender},
                {"REFTYP", k.referenzTyp},
                {"REFID", static_cast<long long>(k.referenzId)},
                {"SUMME", k.gesamtbetrag.rescaled(2)}})
        .asInt64();
}

// Status 0 limits the search to documents that are still new, and ORDER BY BELEGID with FIRST 1
// picks the lowest id, so repeated calls settle on the same document.
std::optional<std::int64_t> BelegSchreiber::offenerBeleg(int referenzTyp, std::int64_t referenzId,
                                                         int zahlungsart, int belegTyp) {
    db::Value id = run(
        1,
        "SELECT FIRST 1 BELEGID FROM BELEGE WHERE REFERENZTYP = :REFTYP AND REFERENZID = :REFID "
        "AND BELEGSTATUS = 0 AND ZAHLUNGSART = :ZAHLUNGSART AND BELEGTYP = :TYP ORDER BY BELEGID",
        {{"REFTYP", referenzTyp},
         {"REFID", static_cast<long long>(referenzId)},
         {"ZAHLUNGSART", zahlungsart},
         {"TYP", belegTyp}});
    // No matching row comes back from run() as a null value, which is told apart here from a real
    // id.
    if (id.isNull())
        return std::nullopt;
    return id.asInt64();
}

// Looks the heading up first and inserts only when it is missing, so two runs with the same
// heading share one group. The comparison is on the exact text; with duplicates the lowest id
// wins.
std::int64_t BelegSchreiber::gruppe(std::int64_t belegId, const std::string& ueberschrift) {
    db::Value id =
        run(2,
            "SELECT FIRST 1 BELEGGRPID FROM BELEGGRP WHERE BELEGID = :BELEG AND GRUPPE = :GRUPPE "
            "ORDER BY BELEGGRPID",
            {{"BELEG", static_cast<long long>(belegId)}, {"GRUPPE", ueberschrift}});
    if (!id.isNull())
        return id.asInt64();
    return gruppeEinfuegen(belegId, ueberschrift);
}

// Inserts without looking for an existing heading, which suits a head that was just written and
// cannot have groups yet. Without a sort key SORTIERUNG becomes NULL.
std::int64_t BelegSchreiber::gruppeEinfuegen(std::int64_t belegId, const std::string& ueberschrift,
                                             std::optional<int> sortierung) {
    return run(3,
               "INSERT INTO BELEGGRP (BELEGID, GRUPPE, SORTIERUNG) VALUES (:BELEG, :GRUPPE, "
               ":SORT) RETURNING BELEGGRPID",
               {{"BELEG", static_cast<long long>(belegId)},
                {"GRUPPE", ueberschrift},
                {"SORT", optional(sortierung)}})
        .asInt64();
}

// The price is cut to two decimals here, so a caller that sums positions itself must round the
// unit price to the cent before multiplying, or its total may differ from the stored lines.
std::int64_t BelegSchreiber::position(std::int64_t belegGrpId, const BelegPosition& p) {
    return run(4,
               "INSERT INTO BELEGPOS (BELEGGRPID, ARTIKELID, ANZAHL, PREIS, MWSTSATZ, ARTIKELNR, "
               "BEZEICHNUNG, BELEGPAKETNR, MITGLIEDSCHAFTID, ABRECHNUNGSJAHR) VALUES (:GRP, "
               ":ARTIKEL, :ANZAHL, :PREIS, :SATZ, :NR, :TEXT, :PAKET, :MITGL, :JAHR) "
               "RETURNING BELEGPOSID",
               {{"GRP", static_cast<long long>(belegGrpId)},
                {"ARTIKEL", optional(p.artikelId)},
                {"ANZAHL", p.anzahl},
                {"PREIS", p.preis.rescaled(2)},
                {"SATZ", p.mwstSatz},
                {"NR", p.artikelNr},
                {"TEXT", p.bezeichnung},
                {"PAKET", optional(p.belegPaketNr)},
                {"MITGL", optional(p.mitgliedschaftId)},
                {"JAHR", optional(p.abrechnungsjahr)}})
        .asInt64();
}

// A plain insert with no check for an existing pair: the caller has to call it once per document
// and membership.
void BelegSchreiber::mitgliedschaft(std::int64_t belegId, std::int64_t mitgliedschaftId,
                                    std::optional<int> belegPaketNr) {
    run(5,
        "INSERT INTO BELEGMITGL (BELEGID, MITGLIEDSCHAFTID, BELEGPAKETNR) VALUES (:BELEG, :MITGL, "
        ":PAKET)",
        {{"BELEG", static_cast<long long>(belegId)},
         {"MITGL", static_cast<long long>(mitgliedschaftId)},
         {"PAKET", optional(belegPaketNr)}});
}

// MATCHING on the membership makes this an overwrite: an older date and package number in that row
// are replaced, and an empty package number sets the column to NULL.
void BelegSchreiber::abrechnungsMarke(std::int64_t mitgliedschaftId, const db::Date& abgerechnetAm,
                                      std::optional<int> belegPaketNr) {
    run(6,
        "UPDATE OR INSERT INTO MITABRECHNUNG (MITGLIEDSCHAFTID, ABGERECHNETAM, BELEGPAKETNR) "
        "VALUES (:MITGL, :AM, :PAKET) MATCHING (MITGLIEDSCHAFTID)",
        {{"MITGL", static_cast<long long>(mitgliedschaftId)},
         {"AM", abgerechnetAm},
         {"PAKET", optional(belegPaketNr)}});
}

}  // namespace ymo::client::belege
