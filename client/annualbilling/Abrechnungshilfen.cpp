/*
 * Database helpers for the billing runs: they read extra articles, fill the address and bank part
 * of a document head, sum up written documents and lock districts. They keep no state and open no
 * transaction of their own, so writes and locks belong to whatever transaction the caller has
 * open. A run takes the lock first, fills the heads next, and asks for the totals last, once the
 * positions they are summed from exist.
 */
#include "client/annualbilling/Abrechnungshilfen.h"

#include "client/documents/BelegModell.h"
#include "client/documents/Mitgliederabrechnung.h"
#include "client/documents/SqlHilfen.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"

namespace ymo::client::hauptmeldung {

using belege::text;

// Sorted by position id, so the row with the highest id comes last; the grid relies on this when
// it selects a new article. The left join keeps an article without a tax rate in the list, and its
// rate then reads as 0.
std::vector<ZusatzArtikel> zusatzArtikel(db::Connection& c, int abrechnungsTyp) {
    db::Statement s(c,
                    "SELECT Z.ABRECHNUNGSZUSATZPOSID, A.ARTIKELID, A.ARTIKELNR, A.BEZEICHNUNG, "
                    "A.VK, W.SATZ, Z.PROVEREIN, Z.PROEM, Z.PROZM FROM ABRECHNUNGSZUSATZPOS Z "
                    "JOIN ARTIKEL A ON A.ARTIKELID = Z.ARTIKELID LEFT JOIN MWSTSAETZE W ON "
                    "W.MWSTSATZID = A.MWSTSATZID WHERE Z.ABRECHNUNGSTYP = :T "
                    "ORDER BY Z.ABRECHNUNGSZUSATZPOSID");
    s.set("T", abrechnungsTyp);
    s.execute();
    std::vector<ZusatzArtikel> r;
    while (s.fetch())
        r.push_back({static_cast<int>(s.value(0).asInt64()), static_cast<int>(s.value(1).asInt64()),
                     text(s.value(2)), text(s.value(3)), s.value(4).asDecimal(),
                     s.value(5).isNull() ? 0 : s.value(5).asDouble(), s.value(6).asInt64() != 0,
                     s.value(7).asInt64() != 0, s.value(8).asInt64() != 0});
    return r;
}

// Sets these six fields alone; zusatz, the bank data and the rest of the head stay as they are.
void adresse(belege::BelegKopf& kopf, const std::string& titel, const std::string& vorname,
             const std::string& namen, const std::string& strasse, const std::string& plz,
             const std::string& ort) {
    kopf.titel = titel;
    kopf.vorname = vorname;
    kopf.namen = namen;
    kopf.strasse = strasse;
    kopf.plz = plz;
    kopf.ort = ort;
}

void bankdaten(db::Connection& c, BankTabelle tabelle, int id, const db::Date& heute,
               belege::BelegKopf& kopf) {
    // A missing start or end date leaves that side open, and both bounds count as valid days. If
    // several rows qualify, the one with the highest id is taken.
    const char* sql =
        tabelle == BankTabelle::Verein
            ? "SELECT FIRST 1 BANKNAME, IBAN, BIC, KONTOINHABER FROM BANKDATENVEREIN WHERE "
              "VEREINID = :ID AND GELOESCHT = 0 AND (GUELTIGVON IS NULL OR GUELTIGVON <= :H) AND "
              "(GUELTIGBIS IS NULL OR GUELTIGBIS >= :H) AND COALESCE(MANDATNR, '') <> '' ORDER "
              "BY BANKDATENVEREINID DESC"
            : "SELECT FIRST 1 BANKNAME, IBAN, BIC, KONTOINHABER FROM BANKDATENGAU WHERE GAUID = "
              ":ID AND GELOESCHT = 0 AND (GUELTIGVON IS NULL OR GUELTIGVON <= :H) AND "
              "(GUELTIGBIS IS NULL OR GUELTIGBIS >= :H) AND COALESCE(MANDATNR, '') <> '' ORDER "
              "BY BANKDATENGAUID DESC";
    db::Statement s(c, sql);
    s.set("ID", id);
    s.set("H", heute);
    s.execute();
    if (s.fetch()) {
        kopf.bankname = text(s.value(0));
        kopf.iban = text(s.value(1));
        kopf.bic = text(s.value(2));
        kopf.kontoinhaber = text(s.value(3));
        kopf.zahlungsart = belege::zaLastschrift;
    } else {
        // Clearing matters when a head is reused: bank data of an earlier recipient would
        // otherwise stay on an invoice that is not debited.
        kopf.bankname.clear();
        kopf.iban.clear();
        kopf.bic.clear();
        kopf.kontoinhaber.clear();
        kopf.zahlungsart = belege::zaRechnung;
    }
}

void gesamtbetraege(db::Connection& c, const std::set<std::int64_t>& belege) {
    // Prepared once and run for each document; both places of :ID take the same value. A document
    // whose positions are written after this call keeps the old total.
    db::Statement s(c,
                    "UPDATE BELEGE SET GESAMTBETRAG = (SELECT BETRAG FROM BELEGSEPABETRAG(:ID)) "
                    "WHERE BELEGID = :ID");
    for (std::int64_t b : belege) {
        s.set("ID", static_cast<long long>(b));
        s.execute();
    }
}

void sperreAbrechnung(db::Connection& c, const std::vector<int>& gaue) {
    belege::SqlParameter p;
    std::string sql = "SELECT GAUID FROM GAUE";
    if (!gaue.empty())
        sql += " WHERE GAUID" + belege::inListe(gaue, "G", p);
    // Ascending ids make overlapping runs lock in the same order: with districts 2 and 5 in both,
    // each asks for 2 first, so neither holds 5 while waiting for 2.
    sql += " ORDER BY GAUID WITH LOCK";
    try {
        db::Statement s(c, sql);
        for (const auto& [n, v] : p)
            s.set(n, v);
        s.execute();
        // Firebird locks a row when it is fetched, so the loop has to run to the end although it
        // uses no value.
        while (s.fetch()) {
        }
    } catch (const db::DbError& e) {
        // Only a lock conflict becomes the message for the user; every other database error passes
        // on unchanged.
        if (belege::istSperrKonflikt(e))
            throw belege::AbrechnungsFehler(belege::kLaufBelegt);
        throw;
    }
}

}  // namespace ymo::client::hauptmeldung
