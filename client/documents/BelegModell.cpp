/*
 * Holds the rules of billing documents that do not depend on a window: kinds and labels, closing
 * with a number, the archive path, the tax breakdown and the undoing of billing runs. Closing
 * draws a number from the counter of the document's kind and repeats on a lock conflict when it
 * runs in its own transaction. Deleting new documents and taking back a package both restore the
 * billing marks from ABRECHNUNGSVERLAUF, while a MarkenZurueck object keeps the triggers from
 * recording this as new history. Those two start no transaction themselves and rely on the
 * caller's.
 */
#include "client/documents/BelegModell.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <thread>

#include "client/core/Tdm1.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"

namespace ymo::client::belege {

namespace {

// The row index is the BELEGTYP stored in the database, so rows must not be reordered, and a new
// kind goes at the end together with a higher kBelegTypCount. Four kinds share GETRECHNUNGSNR and
// so draw from one series of numbers. Each procedure name has to begin with GET, because
// zaehlerFehlt() cuts off three characters.
constexpr BelegTypInfo kTypen[kBelegTypCount] = {
    {"Lieferschein", "GETLIEFERSCHEINNR", "Lieferscheine", "Lieferschein", rfBeleg},
    {"Rechnung", "GETRECHNUNGSNR", "Rechnungen", "Rechnung", rfBeleg},
    {"Gutschrift", "GETGUTSCHRIFTNR", "Gutschriften", "Gutschrift", rfBeleg},
    {"DORV: Rechnung Mitgliedschaften", "GETDORVRECHNUNGSNR", "Rechnungen", "Rechnung",
     rfRechnungMitglDORV},
    {"Rechnung Mitgliedschaften", "GETRECHNUNGSNR", "Rechnungen", "Rechnung", rfBeleg},
    {"Rechnung Pass", "GETRECHNUNGSNR", "Rechnungen", "Rechnung", rfBeleg},
    {"Rechnung Sport", "GETRECHNUNGSNR", "Rechnungen", "Rechnung", rfBeleg},
};

}  // namespace

// These Firebird codes mean that another transaction was in the way, so the same work can succeed
// when repeated in a new one. Other database errors would come back on each attempt and are not
// counted here.
bool istSperrKonflikt(const db::DbError& e) {
    constexpr long kDeadlock = 335544336, kLockConflict = 335544345, kUpdateConflict = 335544451;
    return e.gdsCode() == kDeadlock || e.gdsCode() == kLockConflict ||
           e.gdsCode() == kUpdateConflict;
}

// The reference points into a constant table and stays valid for the whole run of the program. A
// number outside the table throws, so callers that must tolerate unknown kinds check the range
// first.
const BelegTypInfo& belegTypInfo(int typ) {
    if (typ < 0 || typ >= kBelegTypCount)
        throw std::out_of_range("Unbekannte Belegart " + std::to_string(typ));
    return kTypen[typ];
}

// An unknown status gives an empty text instead of an error, so a list or a printout still comes
// out.
std::string belegStatusText(int status) {
    switch (status) {
        case bsNeuanlage:
            return "Neuanlage";
        case bsOffen:
            return "Offen";
        case bsAbgeschlossen:
            return "Abgeschlossen";
        case bsStorniert:
            return "Storniert";
    }
    return {};
}

std::string zahlungsartText(int zahlungsart) {
    switch (zahlungsart) {
        case zaLastschrift:
            return "Lastschrift";
        case zaRechnung:
            return "Rechnung";
        case zaUeberweisung:
            return "Überweisung";
        case zaBarzahlung:
            return "Barzahlung";
    }
    return {};
}

namespace {

// Names the counter the kind draws from and where it is set.
std::string zaehlerFehlt(const BelegTypInfo& info) {
    // GETDORVRECHNUNGSNR, for example, becomes DORVRECHNUNGSNR and picks the matching field name
    // below.
    const std::string proc = info.nummernkreis;
    std::string spalte = proc.substr(3);  // GETxxx -> xxx
    // RECHNUNGSNR has no branch of its own and keeps this default; a new counter needs a branch,
    // or the message would send the user to the wrong field.
    std::string feld = "Rechnung";
    if (spalte == "LIEFERSCHEINNR")
        feld = "Lieferschein";
    else if (spalte == "GUTSCHRIFTNR")
        feld = "Gutschrift";
    else if (spalte == "DORVRECHNUNGSNR")
        feld = "Rechnung Mitgl. (nur DORV)";
    return std::string("Für die Belegart \"") + info.beschriftung +
           "\" kann keine Belegnummer vergeben werden: der Zähler \"" + feld + "\" (" + spalte +
           ") ist leer. Bitte tragen Sie unter \"Einstellungen\", Seite \"Belege\", "
           "Belegnummern, die zuletzt vergebene Nummer ein (z. B. 0, dann ist die erste "
           "Nummer 1). Der Beleg bleibt offen.";
}

}  // namespace

// A number or date the document already has is kept, so closing it a second time changes neither.
// `heute` is used only when the date is empty.
Abschluss belegAbschliessen(db::Connection& c, std::int64_t belegId, const db::Date& heute) {
    // Several workstations draw from one counter row without locks; the loser of a
    // collision gets a conflict and simply closes again. Inside a caller's transaction
    // (printing several documents as one) the close is part of it, and the caller
    // repeats its whole work on a conflict.
    const bool eigene = !c.inTransaction();
    for (int versuch = 0;; ++versuch) {
        try {
            // The head is read afresh on each attempt. If another workstation has numbered the
            // document in the meantime, the repeat finds that number and draws no second one.
            auto schliessen = [&] {
                db::Statement kopf(c,
                                   "SELECT BELEGTYP, BELEGNR, BELEGDATUM, BELEGSTATUS FROM BELEGE "
                                   "WHERE BELEGID = :ID");
                kopf.set("ID", belegId);
                kopf.execute();
                if (!kopf.fetch())
                    throw BelegFehler("Der Beleg " + std::to_string(belegId) +
                                      " ist nicht mehr vorhanden.");
                const int typ = static_cast<int>(kopf.value(0).asInt64());
                Abschluss a;
                if (kopf.value(1).isNull()) {
                    const BelegTypInfo& info = belegTypInfo(typ);
                    // The number is drawn in the same transaction that stores it in the document,
                    // so the two are kept or undone together.
                    db::Value nr =
                        c.scalar(std::string("SELECT NEWRECHNUNGSNR FROM ") + info.nummernkreis);
                    // An invoice without a number cannot be sent or debited, so the
                    // document stays open instead of being closed unnumbered.
                    if (nr.isNull() || nr.asInt64() <= 0)
                        throw BelegFehler(zaehlerFehlt(info));
                    a.belegNr = nr.asInt64();
                    a.neuNummeriert = true;
                } else {
                    a.belegNr = kopf.value(1).asInt64();
                }
                a.belegDatum = kopf.value(2).isNull() ? heute : kopf.value(2).asDate();
                // The larger value wins: a status below bsAbgeschlossen is raised to it, and one
                // above it is kept.
                a.status =
                    std::max<int>(static_cast<int>(kopf.value(3).asInt64()), bsAbgeschlossen);
                kopf.close();
                c.execute(
                    "UPDATE BELEGE SET BELEGNR = :NR, BELEGDATUM = :DATUM, BELEGSTATUS = :STATUS "
                    "WHERE BELEGID = :ID",
                    {{"NR", a.belegNr},
                     {"DATUM", a.belegDatum},
                     {"STATUS", a.status},
                     {"ID", belegId}});
                return a;
            };
            return eigene ? db::inTransaction(c, schliessen) : schliessen();
        } catch (const db::DbError& e) {
            // Within a caller's transaction the error goes straight up, since a repeat needs a new
            // transaction and only the caller can start one. Otherwise conflicts are repeated
            // until the 51st attempt has failed.
            if (!eigene || !istSperrKonflikt(e) || versuch >= 50)
                throw;
            // The wait grows with each attempt, from 5 ms to 103 ms after the fiftieth, about 2.7
            // seconds altogether. Growing pauses give workstations that draw at the same time a
            // chance to get out of step.
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + versuch * 2));
        }
    }
}

// The path follows from kind, licence and number alone, so the same document leads to the same
// file each time, and the number must have been given before. The folder is joined without a
// separator and has to end with one. An unknown kind throws.
std::string belegArchivDatei(Tdm1& dm, int belegTyp, std::int64_t belegNr) {
    const BelegTypInfo& info = belegTypInfo(belegTyp);
    return dm.getArchivDir(info.archivOrdner) + info.pdfPraefix + "_" + dm.LizenzNr() + "_" +
           std::to_string(belegNr) + ".pdf";
}

// Prices include the tax, which is taken out of the gross sum of each rate and not added to it.
// The result has one row per rate, the highest first, and is empty when there are no positions.
std::vector<MwstZeile> mwstAufschluesselung(const std::vector<PositionsBetrag>& positionen) {
    // Rates are kept in hundredths of a percent, amounts in cents: no sum of money
    // goes through floating point beyond the quantity of a position.
    std::map<std::int64_t, std::int64_t, std::greater<>> brutto;
    for (const auto& p : positionen) {
        // The rate becomes a whole number, 19 % being 1900, so that equal rates fall into one
        // group even if their floating-point values differ slightly.
        const std::int64_t satz = std::llround(p.mwstSatz * 100);
        const std::int64_t cent = p.preis.rescaled(2).value;
        // Each position is rounded to whole cents before it is added: 1.5 pieces at 0.33 are 49.5
        // cents and count as 50. Rounding only the sum could give a different total.
        brutto[satz] += std::llround(p.anzahl * static_cast<double>(cent));
    }
    std::vector<MwstZeile> zeilen;
    for (const auto& [satz, b] : brutto) {
        // Half away from zero, as the database rounds money.
        const std::int64_t zaehler = b * satz, nenner = satz + 10000;
        // Adding half the divisor before the whole-number division rounds to the nearest cent. For
        // 1.00 at 19 %, b is 100 and satz 1900: (2 * 190000 + 11900) / 23800 gives 16, so the tax
        // is 0.16 and the net amount 0.84.
        std::int64_t mwst = (2 * std::llabs(zaehler) + nenner) / (2 * nenner);
        // The rounding was done on the absolute value, so the sign is put back here; a credit of
        // -1.00 gives -0.16, the mirror image of the invoice.
        if (zaehler < 0)
            mwst = -mwst;
        // The net amount is the difference and is not rounded on its own, so net and tax always
        // add up to the gross amount.
        zeilen.push_back({static_cast<double>(satz) / 100, db::Decimal(b, 2), db::Decimal(mwst, 2),
                          db::Decimal(b - mwst, 2)});
    }
    return zeilen;
}

std::vector<MwstZeile> mwstAufschluesselung(db::Connection& c, std::int64_t belegId) {
    db::Statement s(c,
                    "SELECT P.ANZAHL, P.PREIS, P.MWSTSATZ FROM BELEGPOS P "
                    "JOIN BELEGGRP G ON G.BELEGGRPID = P.BELEGGRPID WHERE G.BELEGID = :ID");
    s.set("ID", belegId);
    s.execute();
    std::vector<PositionsBetrag> positionen;
    // Empty fields count as zero. A position without a price therefore adds nothing but still
    // brings up a row for its rate, and one without a rate goes to the 0 % row.
    while (s.fetch())
        positionen.push_back({s.value(0).isNull() ? 0.0 : s.value(0).asDouble(),
                              s.value(1).isNull() ? db::Decimal() : s.value(1).asDecimal(),
                              s.value(2).isNull() ? 0.0 : s.value(2).asDouble()});
    return mwstAufschluesselung(positionen);
}

namespace {

// While a mark is written back, its triggers must not keep that as history of its own.
class MarkenZurueck {
  public:
    // The value is passed as SQL text and not as a parameter, hence the quotes inside the string;
    // the destructor passes the bare word NULL to clear the mark.
    explicit MarkenZurueck(db::Connection& c) : c_(c) { setze("'1'"); }
    ~MarkenZurueck() {
        // The destructor also runs while another exception is on its way, and a second one leaving
        // it would end the program, so a failure to clear the mark is swallowed.
        try {
            setze("NULL");
        } catch (...) {
        }
    }
    // A copy would clear the mark when it is destroyed, while the first object still needs it.
    MarkenZurueck(const MarkenZurueck&) = delete;
    MarkenZurueck& operator=(const MarkenZurueck&) = delete;

  private:
    // A USER_TRANSACTION variable lives only as long as its transaction. If each statement
    // committed on its own, the mark would be gone before the first update.
    void setze(const char* wert) {
        c_.scalar(std::string("SELECT RDB$SET_CONTEXT('USER_TRANSACTION', "
                              "'ABRECHNUNG_ZURUECK', ") +
                  wert + ") FROM RDB$DATABASE");
    }
    db::Connection& c_;
};

// One document goes with everything that hangs on it. The billing marks it set go
// back to what they were before its package: the memberships billed by its
// positions, its membership links or (federation invoices over 5000 members carry
// no links) its clubs' count lines, and the KVQ marks of its clubs; its passes and
// fee corrections are pending again.
constexpr const char* kBelegLoeschen = R"(EXECUTE BLOCK (B BIGINT = :B) AS
DECLARE VARIABLE VART INTEGER;
DECLARE VARIABLE VID BIGINT;
DECLARE VARIABLE VPAKET INTEGER;
DECLARE VARIABLE VORAM DATE;
DECLARE VARIABLE VORPAKET INTEGER;
BEGIN
  FOR SELECT 0, P.MITGLIEDSCHAFTID, P.BELEGPAKETNR FROM BELEGGRP G
        JOIN BELEGPOS P ON P.BELEGGRPID = G.BELEGGRPID
        WHERE G.BELEGID = :B AND P.MITGLIEDSCHAFTID IS NOT NULL AND P.BELEGPAKETNR IS NOT NULL
        PLAN JOIN (G INDEX (FK_BELEGGRP_1), P INDEX (FK_BELEGPOS_1))
      UNION SELECT 0, BM.MITGLIEDSCHAFTID, BM.BELEGPAKETNR FROM BELEGMITGL BM
        WHERE BM.BELEGID = :B AND BM.BELEGPAKETNR IS NOT NULL
      UNION SELECT 0, MA.MITGLIEDSCHAFTID, MA.BELEGPAKETNR FROM BELEGPOSMITGL L
        JOIN MITGLIEDSCHAFTEN M ON M.VEREINID = L.VEREINID
        JOIN MITABRECHNUNG MA ON MA.MITGLIEDSCHAFTID = M.MITGLIEDSCHAFTID
                             AND MA.BELEGPAKETNR = L.BELEGPAKETNR
        WHERE L.BELEGID = :B AND L.KORREKTUR = 0
      UNION SELECT 1, L.VEREINID, L.BELEGPAKETNR FROM BELEGPOSMITGL L WHERE L.BELEGID = :B
      UNION SELECT 1, BE.REFERENZID, P.BELEGPAKETNR FROM BELEGE BE
        JOIN BELEGGRP G ON G.BELEGID = BE.BELEGID
        JOIN BELEGPOS P ON P.BELEGGRPID = G.BELEGGRPID
        WHERE BE.BELEGID = :B AND BE.REFERENZTYP = 7 AND P.BELEGPAKETNR IS NOT NULL
        PLAN JOIN (BE INDEX (PK_BELEGE), G INDEX (FK_BELEGGRP_1), P INDEX (FK_BELEGPOS_1))
      INTO :VART, :VID, :VPAKET
  DO
  BEGIN
    VORAM = NULL;
    VORPAKET = NULL;
    SELECT VORABGERECHNETAM, VORBELEGPAKETNR FROM ABRECHNUNGSVERLAUF
      WHERE ART = :VART AND ID = :VID AND BELEGPAKETNR = :VPAKET
      INTO :VORAM, :VORPAKET;
    IF (VART = 0) THEN
      UPDATE MITABRECHNUNG SET ABGERECHNETAM = :VORAM, BELEGPAKETNR = :VORPAKET
        WHERE MITGLIEDSCHAFTID = :VID AND BELEGPAKETNR = :VPAKET;
    ELSE
      UPDATE KVQABRECHNUNG SET ABGERECHNETAM = :VORAM, BELEGPAKETNR = :VORPAKET
        WHERE VEREINID = :VID AND BELEGPAKETNR = :VPAKET;
    UPDATE ABRECHNUNGSVERLAUF SET VORABGERECHNETAM = :VORAM, VORBELEGPAKETNR = :VORPAKET
      WHERE ART = :VART AND ID = :VID AND VORBELEGPAKETNR = :VPAKET;
    DELETE FROM ABRECHNUNGSVERLAUF WHERE ART = :VART AND ID = :VID AND BELEGPAKETNR = :VPAKET;
  END
  UPDATE PASSABRECHNUNG SET BELEGID = NULL, BELEGPAKETNR = NULL WHERE BELEGID = :B;
  /* A fee correction billed on this document is pending again unless a correction
     line of its club is left in its package elsewhere, as the package undo has it;
     otherwise it would never be billed. */
  IF (EXISTS (SELECT 1 FROM BELEGPOSMITGL WHERE BELEGID = :B AND KORREKTUR = 1)) THEN
    UPDATE BEITRAGSKORREKTUR K SET RECHNUNGSPAKETNR = NULL
      WHERE K.RECHNUNGSPAKETNR IS NOT NULL
        AND EXISTS (SELECT 1 FROM BELEGPOSMITGL L
          JOIN MITGLIEDSCHAFTEN M ON M.VEREINID = L.VEREINID
          WHERE L.BELEGID = :B AND L.KORREKTUR = 1 AND L.BELEGPAKETNR = K.RECHNUNGSPAKETNR
            AND M.MITGLIEDSCHAFTID = K.MITGLIEDSCHAFTID)
        AND NOT EXISTS (SELECT 1 FROM BELEGPOSMITGL L
          JOIN MITGLIEDSCHAFTEN M ON M.VEREINID = L.VEREINID
          WHERE L.BELEGID <> :B AND L.KORREKTUR = 1 AND L.BELEGPAKETNR = K.RECHNUNGSPAKETNR
            AND M.MITGLIEDSCHAFTID = K.MITGLIEDSCHAFTID);
  DELETE FROM BELEGPOSMITGL WHERE BELEGID = :B;
  FOR SELECT BELEGGRPID FROM BELEGGRP WHERE BELEGID = :B INTO :VID DO
    DELETE FROM BELEGPOS WHERE BELEGGRPID = :VID;
  DELETE FROM BELEGGRP WHERE BELEGID = :B;
  DELETE FROM BELEGMITGL WHERE BELEGID = :B;
  DELETE FROM BELEGE WHERE BELEGID = :B;
END)";

}  // namespace

// Needs an open transaction of the caller, which also decides whether the deletions are kept. The
// result is the number of documents found at the start, and with none no callback is made.
int neueBelegeLoeschen(db::Connection& c, int belegTyp,
                       const std::function<void(int, int)>& fortschritt,
                       const RuecknahmeBeobachter& schritt) {
    // Only new documents go: a closed one carries a number and lies in the archive.
    std::vector<std::int64_t> ids;
    {
        // The ids are read completely and the query is closed before anything is deleted, so the
        // deletions do not disturb a cursor that is still reading.
        db::Statement s(c,
                        "SELECT BELEGID FROM BELEGE WHERE BELEGTYP = :T AND BELEGSTATUS = 0 "
                        "ORDER BY BELEGID");
        s.set("T", belegTyp);
        s.execute();
        while (s.fetch())
            ids.push_back(s.value(0).asInt64());
    }
    const int gesamt = static_cast<int>(ids.size());
    // Has to exist before the first deletion and stays in force until the function returns.
    MarkenZurueck zurueck(c);
    // Prepared once and run for each document. A billing mark is reset only where it still carries
    // the document's package, so one taken over by a later package stays. Where no history row
    // exists, the earlier values are null and the membership or club counts as unbilled again.
    db::Statement loeschen(c, kBelegLoeschen);
    for (int i = 0; i < gesamt; ++i) {
        loeschen.set("B", static_cast<long long>(ids[i]));
        loeschen.execute();
        // The observer is told after each document, with an index from zero.
        if (schritt)
            schritt(RuecknahmeSchritt::BelegGeloescht, i);
        // The display is updated after every 25th document and after the last: 60 documents report
        // 25, 50 and 60.
        if (fortschritt && ((i + 1) % 25 == 0 || i + 1 == gesamt))
            fortschritt(i + 1, gesamt);
    }
    return gesamt;
}

// Needs the caller's transaction as well, because the steps depend on each other and a half-undone
// package would leave marks and documents at odds.
void belegPaketZuruecknehmen(db::Connection& c, int belegPaketNr,
                             const RuecknahmeBeobachter& schritt) {
    {
        // Every mark of the package, of closed documents too, goes back to what it was
        // before the package; later runs' history then points past this package.
        MarkenZurueck zurueck(c);
        const std::vector<std::pair<std::string, db::Value>> nr{{"NR", belegPaketNr}};
        // ART 0 is the history of memberships. Only marks still carrying this package are touched,
        // and a membership without a history row gets null in both columns and is open for billing
        // again.
        c.execute(
            "UPDATE MITABRECHNUNG MA SET ABGERECHNETAM = (SELECT H.VORABGERECHNETAM FROM "
            "ABRECHNUNGSVERLAUF H WHERE H.ART = 0 AND H.ID = MA.MITGLIEDSCHAFTID AND "
            "H.BELEGPAKETNR = :NR), BELEGPAKETNR = (SELECT H.VORBELEGPAKETNR FROM "
            "ABRECHNUNGSVERLAUF H WHERE H.ART = 0 AND H.ID = MA.MITGLIEDSCHAFTID AND "
            "H.BELEGPAKETNR = :NR) WHERE MA.BELEGPAKETNR = :NR",
            nr);
        // The same for the KVQ marks, whose history has ART 1 and the club's id.
        c.execute(
            "UPDATE KVQABRECHNUNG K SET ABGERECHNETAM = (SELECT H.VORABGERECHNETAM FROM "
            "ABRECHNUNGSVERLAUF H WHERE H.ART = 1 AND H.ID = K.VEREINID AND "
            "H.BELEGPAKETNR = :NR), BELEGPAKETNR = (SELECT H.VORBELEGPAKETNR FROM "
            "ABRECHNUNGSVERLAUF H WHERE H.ART = 1 AND H.ID = K.VEREINID AND "
            "H.BELEGPAKETNR = :NR) WHERE K.BELEGPAKETNR = :NR",
            nr);
        // History is a chain in which each row names the package before it. With packages 5, 7 and
        // 9 for one club, undoing 7 makes the row of 9 point to 5, so that undoing 9 later does
        // not bring back a package that is gone.
        c.execute(
            "UPDATE ABRECHNUNGSVERLAUF H SET VORABGERECHNETAM = (SELECT X.VORABGERECHNETAM "
            "FROM ABRECHNUNGSVERLAUF X WHERE X.ART = H.ART AND X.ID = H.ID AND "
            "X.BELEGPAKETNR = :NR), VORBELEGPAKETNR = (SELECT X.VORBELEGPAKETNR FROM "
            "ABRECHNUNGSVERLAUF X WHERE X.ART = H.ART AND X.ID = H.ID AND X.BELEGPAKETNR = "
            ":NR) WHERE H.VORBELEGPAKETNR = :NR",
            nr);
        // Comes last because the three updates above read these rows.
        c.execute("DELETE FROM ABRECHNUNGSVERLAUF WHERE BELEGPAKETNR = :NR", nr);
    }
    // The observer is called after the block, when the trigger mark has already been cleared.
    if (schritt)
        schritt(RuecknahmeSchritt::MarkenZurueck, 0);
    c.execute("EXECUTE PROCEDURE UNDOBELEGPAKETNR(:NR)", {{"NR", belegPaketNr}});
    // Reported once for the whole package with index 0, unlike the call per document in
    // neueBelegeLoeschen(). The update that follows has to run after the procedure, since it looks
    // at which correction lines are left.
    if (schritt)
        schritt(RuecknahmeSchritt::BelegGeloescht, 0);
    // A fee correction the federation run took goes back to the pending list when no
    // correction line of its club is left in the package.
    c.execute(
        "UPDATE BEITRAGSKORREKTUR K SET RECHNUNGSPAKETNR = NULL WHERE K.RECHNUNGSPAKETNR = :NR "
        "AND NOT EXISTS (SELECT 1 FROM BELEGPOSMITGL L JOIN MITGLIEDSCHAFTEN M ON M.VEREINID = "
        "L.VEREINID WHERE L.BELEGPAKETNR = :NR AND L.KORREKTUR = 1 AND M.MITGLIEDSCHAFTID = "
        "K.MITGLIEDSCHAFTID)",
        {{"NR", belegPaketNr}});
}

}  // namespace ymo::client::belege
