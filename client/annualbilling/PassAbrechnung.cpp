/*
 * Turns active passes that no invoice covers yet into invoices, one per district at federation
 * level and one per club at district level. auswahl() supplies the rows to pick from, and
 * abrechnen() takes the chosen ids. Prices and extra articles are loaded first; the passes are
 * then read, billed and marked within one transaction. The billing loop walks the sorted passes
 * once and detects a new invoice, group or position by comparing neighbouring rows, so it depends
 * on the sort order of the query.
 */
#include "client/annualbilling/PassAbrechnung.h"

#include <map>
#include <set>

#include "client/documents/BelegModell.h"
#include "client/documents/BelegSchreiber.h"
#include "client/documents/SqlHilfen.h"
#include "client/core/Tdm1.h"
#include "client/annualbilling/Abrechnungshilfen.h"
#include "client/annualbilling/Listen.h"
#include "platform/db/Statement.h"

namespace ymo::client::hauptmeldung {

using belege::AbrechnungsFehler;
using belege::SqlParameter;
using belege::text;

namespace {

// Active passes with a cost type, with their first club and its district.
constexpr const char* kAbrechenbar =
    " FROM PASSDATEN PD JOIN VEREINE V ON V.VEREINID = PD.ERSTVEREINID JOIN GAUE G ON G.GAUID = "
    "V.GAUID WHERE PD.PASSSTATUS = 1 AND PD.KOSTENTYP > 0";

// Price and tax rate of one cost type. satz is 0 both for an article without a tax rate and for
// the placeholder of a missing article.
struct Artikel {
    int id = 0;
    std::string nr, bezeichnung;
    db::Decimal vk;
    double satz = 0;
};

}  // namespace

// Both members are references, so the data module and its connection must outlive this object.
PassAbrechnung::PassAbrechnung(Tdm1& dm) : dm_(dm), c_(dm.FDConnection1()) {}

bool PassAbrechnung::dorv() const {
    return dm_.LizenzTyp() == ltDORV;
}

// Both variants return id, number, name and count in the order auswahlZeilen() reads them.
// Districts or clubs with no matching pass don't appear, because the counts come from grouping the
// passes themselves.
std::vector<AuswahlZeile> PassAbrechnung::auswahl() {
    // The list counts passes without any mark row; at region level there is no district.
    std::string sql =
        dorv()
            ? std::string("SELECT G.GAUID, G.GAUNR, G.GAUNAME, COUNT(*)") + kAbrechenbar +
                  " AND NOT EXISTS (SELECT 1 FROM PASSABRECHNUNG PA WHERE PA.PASSDATENID = "
                  "PD.PASSDATENID) GROUP BY G.GAUID, G.GAUNR, G.GAUNAME ORDER BY G.GAUNR"
            : std::string("SELECT V.VEREINID, V.VEREINNR, V.VEREINNAME, COUNT(*)") + kAbrechenbar +
                  " AND G.GAUID = :GAU AND NOT EXISTS (SELECT 1 FROM PASSABRECHNUNG PA WHERE "
                  "PA.PASSDATENID = PD.PASSDATENID) GROUP BY V.VEREINID, V.VEREINNR, "
                  "V.VEREINNAME ORDER BY V.VEREINNR";
    db::Statement s(c_, sql);
    // The GAU parameter exists in the club variant of the SQL alone, so it is bound just there.
    if (!dorv())
        s.set("GAU", dm_.LizenzGauID());
    return auswahlZeilen(s);
}

int PassAbrechnung::abrechnen(const std::vector<int>& liste) {
    if (liste.empty())
        throw AbrechnungsFehler(kKeinePaesseAusgewaehlt);
    // The local variable hides the method of the same name even in its own initialiser, so this->
    // is needed to reach the method.
    const bool dorv = this->dorv();
    const db::Date heute = dm_.now().date;
    // A number of 0 or more, 0 included, selects the separate pass invoice type; a negative one
    // falls back to the ordinary invoice type.
    const int art = dm_.RechnungsNrPass() >= 0 ? btRechnungPass : btRechnung;
    const std::string werbetext = dm_.WerbeText();
    std::string absender;
    if (dorv)
        dm_.getAbsZeileFunkt(ltDORV, 0, 0, absender);
    else
        dm_.getAbsZeileFunkt(ltGau, dm_.LizenzGauID(), 1, absender);

    std::map<int, Artikel> artikel;  // by cost type
    {
        // The pass cost articles have negative ids, and the cost type is the id with its sign
        // turned: ARTIKELID -2 is stored under key 2. The left join keeps an article that has no
        // tax rate, with satz 0.
        db::Statement a(c_,
                        "SELECT A.ARTIKELID, A.ARTIKELNR, A.BEZEICHNUNG, A.VK, W.SATZ FROM ARTIKEL "
                        "A LEFT JOIN MWSTSAETZE W ON W.MWSTSATZID = A.MWSTSATZID WHERE "
                        "A.ARTIKELID < 0");
        a.execute();
        while (a.fetch()) {
            const int id = static_cast<int>(a.value(0).asInt64());
            artikel[-id] = {id, text(a.value(1)), text(a.value(2)), a.value(3).asDecimal(),
                            a.value(4).isNull() ? 0 : a.value(4).asDouble()};
        }
    }
    // Extra articles are billed by districts alone; at federation level the list stays empty.
    const std::vector<ZusatzArtikel> zusatz =
        dorv ? std::vector<ZusatzArtikel>{} : zusatzArtikel(c_, 1);

    return db::inTransaction(c_, [&] {
        // Runs before the passes are read and takes district ids at both levels. liste holds
        // districts at federation level, but clubs otherwise, so the own district is passed
        // instead.
        sperreAbrechnung(c_, dorv ? liste : std::vector<int>{dm_.LizenzGauID()});
        SqlParameter p;
        std::string sql = std::string(
                              "SELECT PD.PASSDATENID, PD.KOSTENTYP, PD.KOSTEN, G.GAUID, G.GAUNR, "
                              "G.GAUNAME, V.VEREINID, V.VEREINNR, V.VEREINNAME") +
                          kAbrechenbar +
                          " AND NOT EXISTS (SELECT 1 FROM PASSABRECHNUNG PA WHERE PA.PASSDATENID = "
                          "PD.PASSDATENID AND PA.BELEGID IS NOT NULL)";
        if (dorv) {
            sql += " AND G.GAUID" + belege::inListe(liste, "L", p);
        } else {
            sql += " AND G.GAUID = :GAU AND V.VEREINID" + belege::inListe(liste, "L", p);
            p.emplace_back("GAU", dm_.LizenzGauID());
        }
        // Rows of one invoice, then one club, then one type must be adjacent, since the loop below
        // compares neighbours. KOSTEN comes next so that type 3 passes with equal fees also stand
        // together.
        sql += " ORDER BY G.GAUNR, V.VEREINNR, PD.KOSTENTYP, PD.KOSTEN, PD.PASSDATENID";
        struct Pass {
            long long id;
            int typ;
            db::Decimal kosten;
            int gauId, gauNr;
            std::string gauName;
            int vereinId, vereinNr;
            std::string vereinName;
        };
        std::vector<Pass> paesse;
        {
            db::Statement s(c_, sql);
            for (const auto& [n, v] : p)
                s.set(n, v);
            s.execute();
            while (s.fetch())
                paesse.push_back({s.value(0).asInt64(), static_cast<int>(s.value(1).asInt64()),
                                  s.value(2).isNull() ? db::Decimal() : s.value(2).asDecimal(),
                                  static_cast<int>(s.value(3).asInt64()),
                                  static_cast<int>(s.value(4).asInt64()), text(s.value(5)),
                                  static_cast<int>(s.value(6).asInt64()),
                                  static_cast<int>(s.value(7).asInt64()), text(s.value(8))});
        }
        // A district has to be told; the federation run ends normally with its number.
        if (paesse.empty() && !dorv)
            throw AbrechnungsFehler(kKeineNeuenPaesse);
        // A missing cost article is said once and the run goes on: its passes are billed
        // at 0 under the article's key and keep their fee.
        std::set<int> fehlend;
        // Types 1 and 2 are checked even if no pass uses them, other types just when a pass has
        // them. With an article for type 1 alone and two passes of type 3, the set becomes {2, 3}
        // and the notice is given twice, once per type.
        for (int typ : {1, 2})
            if (!artikel.count(typ))
                fehlend.insert(typ);
        for (const Pass& ps : paesse)
            if (!artikel.count(ps.typ))
                fehlend.insert(ps.typ);
        for (int typ : fehlend) {
            if (meldung)
                meldung(kPasskostenFehlen);
            // With the placeholder in the map, the lookup in the billing loop finds an entry for
            // the type of each pass.
            artikel[typ] = {-typ, "", "", db::Decimal(), 0};
        }

        // Drawn after the refusal above, so a district without passes uses no number. An empty
        // federation run does draw one and returns it without writing an invoice.
        const int paket = dm_.getNextBelegPaketNr();
        if (paesse.empty())
            return paket;
        belege::BelegSchreiber w(c_);
        db::Statement kosten(c_, "UPDATE PASSDATEN SET KOSTEN = :K WHERE PASSDATENID = :ID");
        // Matching on PASSDATENID fills an existing mark row that has no BELEGID instead of adding
        // a second one. Such passes do reach this point, because the query above excludes just
        // marks with a BELEGID.
        db::Statement marke(c_,
                            "UPDATE OR INSERT INTO PASSABRECHNUNG (PASSDATENID, BELEGID, "
                            "BELEGPAKETNR) VALUES (:ID, :BELEG, :PAKET) MATCHING (PASSDATENID)");
        std::set<std::int64_t> belege;
        std::int64_t belegId = 0, grpId = 0;
        int anzahlPaesse = 0;
        // Writes to whatever group grpId holds at the time of the call, as it is captured by
        // reference.
        auto position = [&](int anzahl, const db::Decimal& preis, double satz, int artikelId,
                            const std::string& nr, const std::string& bez) {
            belege::BelegPosition pos;
            pos.anzahl = anzahl;
            pos.preis = preis;
            pos.mwstSatz = satz;
            pos.artikelId = artikelId;
            pos.artikelNr = nr;
            pos.bezeichnung = bez;
            pos.belegPaketNr = paket;
            w.position(grpId, pos);
        };
        // Adds the extra articles to the invoice just finished, so it must run before grpId and
        // anzahlPaesse move on to the next one. On the first pass of the loop the count is 0 and
        // nothing is written. An article with both flags set yields two positions: one with
        // quantity 1 and one with the number of passes.
        auto zusaetze = [&] {
            if (dorv || anzahlPaesse == 0)
                return;
            for (const ZusatzArtikel& a : zusatz) {
                if (a.proVerein)
                    position(1, a.vk, a.satz, a.artikelId, a.artikelNr, a.bezeichnung);
                if (a.proEM)
                    position(anzahlPaesse, a.vk, a.satz, a.artikelId, a.artikelNr, a.bezeichnung);
            }
        };
        if (vorSchritt)
            vorSchritt("Rechnungen");
        for (size_t i = 0; i < paesse.size();) {
            const Pass& erster = paesse[i];
            // i stands at the start of a position here, so a change against the row before it
            // means a new invoice: another district at federation level, another club otherwise.
            const bool neuerKopf = i == 0 || (dorv ? paesse[i - 1].gauId != erster.gauId
                                                   : paesse[i - 1].vereinId != erster.vereinId);
            if (neuerKopf) {
                zusaetze();
                belege::BelegKopf k;
                k.belegTyp = art;
                k.belegDatum = heute;
                Tdm1::TFunktAdr adr;
                if (dorv) {
                    dm_.getFunktAdr(ltGau, erster.gauId, 1, adr);
                    k.zusatz = std::to_string(erster.gauNr) + " " + erster.gauName;
                    bankdaten(c_, BankTabelle::Gau, erster.gauId, heute, k);
                    k.referenzTyp = belege::brGau;
                    k.referenzId = erster.gauId;
                } else {
                    dm_.getFunktAdr(ltVerein, erster.vereinId, 1, adr);
                    k.zusatz = std::to_string(erster.vereinNr) + " " + erster.vereinName;
                    bankdaten(c_, BankTabelle::Verein, erster.vereinId, heute, k);
                    k.referenzTyp = belege::brVerein;
                    k.referenzId = erster.vereinId;
                }
                adresse(k, adr.Titel, adr.Vorname, adr.Namen, adr.Strasse, adr.PLZ, adr.Ort);
                k.werbetext = werbetext;
                k.belegPaketNr = paket;
                k.verwendungszweck = "Passabrechnung";
                k.absender = absender;
                belegId = w.kopf(k);
                belege.insert(belegId);
                anzahlPaesse = 0;
                // A club invoice has a single untitled group. At federation level the groups are
                // opened below, one per club and titled with its number and name.
                if (!dorv)
                    grpId = w.gruppeEinfuegen(belegId, "");
            }
            // neuerKopf is tested first, which keeps paesse[i - 1] from being read at i = 0.
            if (dorv && (neuerKopf || paesse[i - 1].vereinId != erster.vereinId))
                grpId = w.gruppeEinfuegen(
                    belegId, std::to_string(erster.vereinNr) + " " + erster.vereinName);
            // One position per cost type of the club, at the article's price for every
            // type; individual passes form one position per fee, which they keep.
            const Artikel& a = artikel[erster.typ];
            const db::Decimal preis = a.vk;
            size_t j = i;
            // Collects the run of passes that share one position. A club with types 1, 1, 2, 3
            // (10.00), 3 (10.00), 3 (12.00) moves i through 0, 2, 3, 5, 6 and gives quantities 2,
            // 1, 2, 1. anzahlPaesse ends at 6, the quantity for an extra article billed per pass.
            while (j < paesse.size() && paesse[j].vereinId == erster.vereinId &&
                   paesse[j].typ == erster.typ &&
                   (erster.typ != 3 || paesse[j].kosten == erster.kosten)) {
                // The pass takes over the article's price as its stored fee. Type 3 is left out
                // because its fees are individual, and a missing article because its placeholder
                // price of 0 would erase the fee.
                if (erster.typ != 3 && !fehlend.count(erster.typ)) {
                    kosten.set("K", a.vk);
                    kosten.set("ID", paesse[j].id);
                    kosten.execute();
                }
                marke.set("ID", paesse[j].id);
                marke.set("BELEG", static_cast<long long>(belegId));
                marke.set("PAKET", paket);
                marke.execute();
                ++j;
            }
            const int n = static_cast<int>(j - i);
            anzahlPaesse += n;
            position(n, preis, a.satz, a.id, a.nr, a.bezeichnung);
            i = j;
        }
        // The loop adds extras when the next invoice begins, so the last invoice gets its own
        // here. This has to precede gesamtbetraege(), which is given all invoices of the run once
        // their positions are written.
        zusaetze();
        gesamtbetraege(c_, belege);
        if (vorSchritt)
            vorSchritt("Ende");
        return paket;
    });
}

}  // namespace ymo::client::hauptmeldung
