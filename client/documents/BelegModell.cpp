#include "client/documents/BelegModell.h"

#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include "client/core/Tdm1.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"

namespace ymo::client::belege {

namespace {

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

bool istSperrKonflikt(const db::DbError& e) {
    constexpr long kDeadlock = 335544336, kLockConflict = 335544345, kUpdateConflict = 335544451;
    return e.gdsCode() == kDeadlock || e.gdsCode() == kLockConflict ||
           e.gdsCode() == kUpdateConflict;
}

const BelegTypInfo& belegTypInfo(int typ) {
    if (typ < 0 || typ >= kBelegTypCount)
        throw std::out_of_range("Unbekannte Belegart " + std::to_string(typ));
    return kTypen[typ];
}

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

Abschluss belegAbschliessen(db::Connection& c, std::int64_t belegId, const db::Date& heute) {
    // Several workstations draw from one counter row without locks; the loser of a
    // collision gets a conflict and simply closes again.
    for (int versuch = 0;; ++versuch) {
        try {
            return db::inTransaction(c, [&] {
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
                    db::Value nr =
                        c.scalar(std::string("SELECT NEWRECHNUNGSNR FROM ") + info.nummernkreis);
                    if (nr.isNull() || nr.asInt64() <= 0)
                        throw BelegFehler(
                            std::string("Für die Belegart \"") + info.beschriftung +
                            "\" kann keine Belegnummer vergeben werden: der Nummernkreis ist in "
                            "den Einstellungen nicht gesetzt. Der Beleg bleibt offen.");
                    a.belegNr = nr.asInt64();
                    a.neuNummeriert = true;
                } else {
                    a.belegNr = kopf.value(1).asInt64();
                }
                a.belegDatum = kopf.value(2).isNull() ? heute : kopf.value(2).asDate();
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
            });
        } catch (const db::DbError& e) {
            if (!istSperrKonflikt(e) || versuch >= 50)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + versuch * 2));
        }
    }
}

std::string belegArchivDatei(Tdm1& dm, int belegTyp, std::int64_t belegNr) {
    const BelegTypInfo& info = belegTypInfo(belegTyp);
    return dm.getArchivDir(info.archivOrdner) + info.pdfPraefix + "_" + dm.LizenzNr() + "_" +
           std::to_string(belegNr) + ".pdf";
}

std::vector<MwstZeile> mwstAufschluesselung(const std::vector<PositionsBetrag>& positionen) {
    // Rates are kept in hundredths of a percent, amounts in cents: no sum of money
    // goes through floating point beyond the quantity of a position.
    std::map<std::int64_t, std::int64_t, std::greater<>> brutto;
    for (const auto& p : positionen) {
        const std::int64_t satz = std::llround(p.mwstSatz * 100);
        const std::int64_t cent = p.preis.rescaled(2).value;
        brutto[satz] += std::llround(p.anzahl * static_cast<double>(cent));
    }
    std::vector<MwstZeile> zeilen;
    for (const auto& [satz, b] : brutto) {
        // Half away from zero, as the database rounds money.
        const std::int64_t zaehler = b * satz, nenner = satz + 10000;
        std::int64_t mwst = (2 * std::llabs(zaehler) + nenner) / (2 * nenner);
        if (zaehler < 0)
            mwst = -mwst;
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
    while (s.fetch())
        positionen.push_back({s.value(0).isNull() ? 0.0 : s.value(0).asDouble(),
                              s.value(1).isNull() ? db::Decimal() : s.value(1).asDecimal(),
                              s.value(2).isNull() ? 0.0 : s.value(2).asDouble()});
    return mwstAufschluesselung(positionen);
}

void belegPaketZuruecknehmen(db::Connection& c, int belegPaketNr) {
    c.execute("EXECUTE PROCEDURE UNDOBELEGPAKETNR(:NR)", {{"NR", belegPaketNr}});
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
