#pragma once
// What the district, federation and pass billing share: the extra articles of a
// billing kind, the bank data of an invoice head, the totals of written documents
// and the lock that keeps two workstations from billing the same districts at once.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "client/documents/BelegSchreiber.h"
#include "platform/db/Connection.h"
#include "platform/db/Decimal.h"

namespace ymo::client::hauptmeldung {

// The memberships (M, of club V) the member billing takes in the year :J: ordinary
// ones, joined by then, not billed for the year yet, not left before it, and
// registered by the federation. kMarke joins their billing mark MA.
// "M.MITGLIEDSTYPID + 0": nearly every membership is an ordinary one, so that index
// holds one value for all of them; Firebird would otherwise combine it with the
// club's index and read it whole for every club.
inline constexpr const char* kMarke =
    " LEFT JOIN MITABRECHNUNG MA ON MA.MITGLIEDSCHAFTID = M.MITGLIEDSCHAFTID";
inline constexpr const char* kOffenImJahr =
    " M.MITGLIEDSTYPID + 0 = 0 AND EXTRACT(YEAR FROM M.EINTRITTVEREIN) <= :J AND (MA.ABGERECHNETAM "
    "IS NULL OR EXTRACT(YEAR FROM MA.ABGERECHNETAM) < :J) AND (M.AUSTRITTVEREIN IS NULL OR "
    "EXTRACT(YEAR FROM M.AUSTRITTVEREIN) >= :J) AND M.ERFASSUNGDORV IS NOT NULL";

// The address of an office holder into a head.
void adresse(belege::BelegKopf& kopf, const std::string& titel, const std::string& vorname,
             const std::string& namen, const std::string& strasse, const std::string& plz,
             const std::string& ort);

// An extra article of ABRECHNUNGSZUSATZPOS with its article.
struct ZusatzArtikel {
    int id = 0;
    int artikelId = 0;
    std::string artikelNr, bezeichnung;
    db::Decimal vk;
    double satz = 0;
    bool proVerein = false, proEM = false, proZM = false;
};
// 0 = member billing, 1 = pass billing; in the database's order.
std::vector<ZusatzArtikel> zusatzArtikel(db::Connection& c, int abrechnungsTyp);

enum class BankTabelle { Verein, Gau };
// Payment kind and bank data of a head: a valid, undeleted bank row with a mandate
// gives a direct debit from it; anything else an invoice without bank data.
void bankdaten(db::Connection& c, BankTabelle tabelle, int id, const db::Date& heute,
               belege::BelegKopf& kopf);

// Sums the documents anew from their positions and member-count lines.
void gesamtbetraege(db::Connection& c, const std::set<std::int64_t>& belege);

// Takes the rows of the districts (empty: all) for the caller's transaction. A run
// of another workstation on one of them makes this one wait, and refuse with a
// German message when the other run committed meanwhile.
void sperreAbrechnung(db::Connection& c, const std::vector<int>& gaue);

}  // namespace ymo::client::hauptmeldung
