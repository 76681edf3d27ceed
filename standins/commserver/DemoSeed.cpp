/*
 * Fills an empty central database with a small invented federation and gives each organisation a
 * server account. The constant tables of regions, districts and clubs drive the inserts, and a
 * running number n, which counts members across all clubs, ties persons, memberships, passes and
 * bank rows together, so their ids are computed instead of read back. Organisations and members
 * are written in one transaction; the accounts are set after it, and the upward packages come last
 * because they need both. A separate query turns the stored mandates of one club into lines for
 * its bank-data import.
 */
#include "standins/commserver/DemoSeed.h"

#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "standins/commserver/DemoPostfach.h"

namespace ymo::commserver {

namespace db = ymo::db;
using Params = std::vector<std::pair<std::string, db::Value>>;

namespace {

// A row of the tables below. parent is the id of the organisation one level up, 0 for a region. A
// club's parent must occur in kDistricts, because the club's account finds its region through it.
struct Org {
    int id;
    int parent;
    const char* name;
};
// District numbers double as their ids; club numbers are above 999 as everywhere.
constexpr std::array<Org, 2> kRegions{{{1, 0, "Bezirk Nordheide"}, {2, 0, "Bezirk Südhang"}}};
constexpr std::array<Org, 3> kDistricts{
    {{105, 1, "Gau Moorland"}, {205, 2, "Gau Rebenhügel"}, {206, 2, "Gau Talaue"}}};
// A club's position i fixes its members: they get the running numbers i * 50 to i * 50 + 49.
// Reordering or inserting a club shifts those ids, and the person ids written out for the
// officials of the regions and the federation would then point at other people.
constexpr std::array<Org, 6> kClubs{{{1051, 105, "SG Birkenwald"},
                                     {1052, 105, "SV Torfstich"},
                                     {2051, 205, "Schützengilde Weinberg"},
                                     {2052, 205, "SV Kelterhaus"},
                                     {2061, 206, "SG Auenwiese"},
                                     {2062, 206, "Bogenschützen Flussbiegung"}}};
// Surnames repeat after 16 members and first names, which move on with every third member, after
// 36, so a full name comes back after 144. Numbers 0 and 144 are both Anna Ackermann, born in 1950
// and in 1998.
constexpr std::array<const char*, 16> kSurnames{
    "Ackermann", "Brenner", "Cordes",   "Dietl",  "Eberhardt", "Fink",   "Gsell",  "Haberl",
    "Imhof",     "Jäger",   "Kießling", "Lämmle", "Maurer",    "Nießen", "Oberle", "Pfisterer"};
// The position of a name decides the stored sex, so an added name has to keep women on even and
// men on odd positions.
constexpr std::array<const char*, 12> kFirstNames{"Anna", "Bernd", "Clara", "Dieter",
                                                  "Elif", "Franz", "Greta", "Hans",
                                                  "Ilse", "Jonas", "Karin", "Lukas"};

// Sixteen random bytes pick one character each out of 57. The alphabet has no l, I, O, 0 or 1,
// which are easily mistaken for one another when a password is copied by hand.
std::string randomPassword() {
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    unsigned char raw[16];
    RAND_bytes(raw, sizeof raw);
    std::string s;
    // sizeof also counts the closing NUL of the literal, 58 in all; the - 1 below keeps it from
    // being picked.
    for (unsigned char b : raw)
        s += alphabet[b % (sizeof alphabet - 1)];
    return s;
}

// A bank of the bank-code file the development installation's bank data is built
// from (scripts/make-bank-data), with BIC and without an account check method, so
// that the converter accepts the invented accounts and reaches the bank by SEPA.
constexpr const char* kDemoBlz = "10010424";
// Bank code, BIC and bank name are written together in each bank row, so they have to be changed
// as a set.
constexpr const char* kDemoBic = "AARBDE5W100";
constexpr const char* kDemoBankName = "Aareal Bank";

// A German IBAN with correct check digits for an invented bank code and account.
std::string iban(const std::string& blz, long long account) {
    // The account may have ten digits at most, otherwise the padding count below would wrap
    // around. The callers here pass nine digits, so one zero goes in front.
    std::string konto = std::to_string(account);
    konto.insert(0, 10 - konto.size(), '0');
    // For the check calculation the country code stands behind the account as numbers, D as 13 and
    // E as 14, followed by 00 in place of the check digits still to be found.
    std::string digits = blz + konto + "131400";
    // The 24 digits do not fit a 64-bit integer, so the remainder is carried along digit by digit.
    // For bank code 10010424 and account 0100000000 it ends at 51; 98 - 51 = 47, and the IBAN is
    // DE47100104240100000000.
    int mod = 0;
    for (char ch : digits)
        mod = (mod * 10 + (ch - '0')) % 97;
    // The remainder lies between 0 and 96, so check lies between 2 and 98, and values below 10
    // need a leading zero to keep the IBAN at 22 characters.
    int check = 98 - mod;
    return std::string("DE") + (check < 10 ? "0" : "") + std::to_string(check) + blz + konto;
}

// The club's fee list that a new installation receives as its billing master data:
// a yearly fee by age class and a flat range levy, free of VAT (row 3 of the VAT
// rates every database starts with), for the ordinary member type.
void seedClubPriceList(db::Connection& c) {
    auto x = [&](const char* sql, const Params& p) { c.execute(sql, p); };
    // The two classes meet without a gap at 17 and 18. They go in first because the fee positions
    // further down refer to them by the ids 1 and 2.
    for (auto [id, name, kurz, von, bis] :
         std::array<std::tuple<int, const char*, const char*, int, int>, 2>{
             {{1, "Jugend", "J", 0, 17}, {2, "Erwachsene", "E", 18, 150}}})
        x("INSERT INTO MABRECHNUNGSKLASSEN (MABRECHNUNGSKLASSEID, MITGLIEDSTYPID, BEZEICHNUNG, "
          "BEZEICHNUNGKURZ, ALTERVON, ALTERBIS, UEBERTRAGEN, TRANSFERID) VALUES (:I, 0, :N, :K, "
          ":VON, :BIS, 0, 1001)",
          {{"I", id}, {"N", name}, {"K", kurz}, {"VON", von}, {"BIS", bis}});
    x("INSERT INTO MABRECHNUNGSGRP (MABRECHNUNGSGRPID, MITGLIEDSTYPID, BEZEICHNUNG, AUSBLENDEN, "
      "UEBERTRAGEN, TRANSFERID) VALUES (1, 0, 'Vereinsbeitrag', 0, 0, 1001)",
      {});
    // A klasse of 0 means no class and is stored as null, as for the levy, which does not depend
    // on age. preis counts cents: 1250 with two decimals is 12.50.
    for (auto [id, klasse, name, kurz, preis] :
         std::array<std::tuple<int, int, const char*, const char*, long long>, 3>{
             {{1, 1, "Jahresbeitrag Jugend", "BeitragJ", 3000},
              {2, 2, "Jahresbeitrag Erwachsene", "BeitragE", 6000},
              {3, 0, "Umlage Schießstand", "Umlage", 1250}}})
        x("INSERT INTO MABRECHNUNGSPOS (MABRECHNUNGSPOSID, MABRECHNUNGSGRPID, MWSTSATZID, "
          "MABRECHNUNGSKLASSEID, BEZEICHNUNG, BEZEICHNUNGKURZ, MENGE, PREIS, AUSBLENDEN, "
          "EINMALIGNEUAUFNAHME, ANTEILNEUAUFNAHME, UEBERTRAGEN, TRANSFERID) VALUES (:I, 1, 3, "
          ":KL, :N, :K, 1, :P, 0, 0, 0, 0, 1001)",
          {{"I", id},
           {"KL", klasse ? db::Value(klasse) : db::Value()},
           {"N", name},
           {"K", kurz},
           {"P", db::Decimal(preis, 2)}});
}

int currentYear() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_year counts from 1900, so the year 2030 would be held as 130.
    return tm.tm_year + 1900;
}

// The members' accounts with their direct-debit mandates, as a club keeps them: most
// members have a mandate signed this January; of every ten members of a club the tenth
// has no account and the fifth a mandate that starts only next January, so a run
// meets members without a valid mandate too.
void seedMemberBankData(db::Connection& c) {
    const int jahr = currentYear();
    // n has to run exactly as in SeedDemoFederation, 50 members per club in the order of kClubs,
    // because the membership is found as 8000000000 + n. A member skipped below still advances n
    // through the loop header.
    long long n = 0;
    for (const auto& v : kClubs)
        for (int k = 0; k < 50; ++k, ++n) {
            // Per club this leaves 45 of 50 members with an account: 40 whose mandate starts this
            // January and 5 whose mandate starts next January. Over six clubs that makes 270 rows.
            if (k % 10 == 9)
                continue;
            const db::Date unterschrieben{k % 10 == 4 ? jahr + 1 : jahr, 1, 1};
            // The holder's name is read from the person's row by the SELECT, so a membership id
            // that does not exist inserts nothing and raises no error. For n = 52, the third
            // member of club 1052, the result is row 5000000052 with account 100000052 and
            // reference MREF-1052-3.
            c.execute(
                "INSERT INTO BANKDATEN (BANKDATENID, MITGLIEDSCHAFTID, KONTOINHABER, BANKNAME, "
                "IBAN, BIC, MANDATSTYP, MANDATNR, LETZTENUTZUNG, MANDATNAME, MANDATSEQ, "
                "GUELTIGVON, GELOESCHT, ERSTELLTAM, UEBERTRAGEN, TRANSFERID) SELECT :I, "
                "M.MITGLIEDSCHAFTID, P.VORNAME || ' ' || P.NAMEN, :BANK, :IBAN, :BIC, 0, :NR, :D, "
                "'Mitgliedsbeitrag', :SEQ, :D, 0, :D, 0, 1001 FROM MITGLIEDSCHAFTEN M JOIN "
                "PERSONEN P ON P.PERSONID = M.PERSONID WHERE M.MITGLIEDSCHAFTID = :M",
                {{"I", 5000000000LL + n},
                 {"M", 8000000000LL + n},
                 {"BANK", kDemoBankName},
                 {"IBAN", iban(kDemoBlz, 100000000LL + n)},
                 {"BIC", kDemoBic},
                 {"NR", "MREF-" + std::to_string(v.id) + "-" + std::to_string(k + 1)},
                 {"D", unterschrieben},
                 // The first debit of every third mandate is still to come.
                 {"SEQ", k % 3 == 0 ? 1 : 2}});
        }
}

// Writes a date as dd.mm.yyyy for the bank-data lines; null becomes an empty field. Ten characters
// and the closing NUL fit well into the 16 bytes.
std::string germanDate(const db::Value& v) {
    if (v.isNull())
        return {};
    const db::Date d = v.asDate();
    char b[16];
    std::snprintf(b, sizeof b, "%02d.%02d.%04d", d.day, d.month, d.year);
    return b;
}

}  // namespace

// Rows go in from the top down, types first, then regions, districts, clubs and members, so that
// whatever a row refers to is already there. The returned list hands the generated passwords to
// the caller in plain text.
std::vector<DemoAccount> SeedDemoFederation(CommStore& store) {
    std::vector<DemoAccount> accounts;
    store.withConnection([&](db::Connection& c) {
        // BEZIRKE alone decides whether the database counts as empty. The check comes before the
        // first insert, so the exception leaves the data as it was.
        if (!c.scalar("SELECT FIRST 1 BEZIRKID FROM BEZIRKE").isNull())
            throw std::runtime_error("Die Datenbank des ComServers enthält bereits Verbände.");
        db::inTransaction(c, [&] {
            auto x = [&](const char* sql, const Params& p) { c.execute(sql, p); };
            // This one date serves as the clubs' admission, as the start of the district and club
            // mandates and as the start of each office, so all of these are already in force.
            const db::Date founded{1950, 1, 1};
            x("INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP, UEBERTRAGEN, TRANSFERID) "
              "VALUES (0, 'Mitglied', 0, 1001)",
              {});
            x("INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP, UEBERTRAGEN, TRANSFERID) "
              "VALUES (1, 'Jugend', 0, 1001)",
              {});
            // The activities a membership can tick; the new-member wizard asks for one.
            for (auto [id, name] : std::array<std::pair<int, const char*>, 4>{
                     {{1, "Gewehr"}, {2, "Pistole"}, {3, "Bogen"}, {4, "Flinte"}}})
                x("INSERT INTO INTERESSENTYPEN (INTERESSENTYPID, BEZEICHNUNG, UEBERTRAGEN, "
                  "TRANSFERID) VALUES (:I, :N, 0, 1001)",
                  {{"I", id}, {"N", name}});
            for (auto [id, name] : std::array<std::pair<int, const char*>, 3>{
                     {{1, "1. Schützenmeister"}, {4, "Kassier"}, {17, "Mitgliederverwalter"}}}) {
                // One set of parameters serves the function types of all four levels, and :N fills
                // both name columns. The ids 1, 4 and 17 are the ones the officials are entered
                // with further down, so the two places have to agree.
                Params p{{"I", id}, {"N", name}};
                x("INSERT INTO VEREINFUNKTTYPEN (VEREINFUNKTTYPID, VEREINFUNKTNAME, "
                  "VEREINFUNKTNAMEW, "
                  "UEBERTRAGEN, TRANSFERID) VALUES (:I, :N, :N, 0, 1001)",
                  p);
                x("INSERT INTO GAUFUNKTTYPEN (GAUFUNKTTYPID, GAUFUNKTNAME, GAUFUNKTNAMEW, "
                  "UEBERTRAGEN, "
                  "TRANSFERID) VALUES (:I, :N, :N, 0, 1001)",
                  p);
                x("INSERT INTO BEZIRKFUNKTTYPEN (BEZIRKFUNKTTYPID, BEZIRKFUNKTNAME, "
                  "BEZIRKFUNKTNAMEW, "
                  "UEBERTRAGEN, TRANSFERID) VALUES (:I, :N, :N, 0, 1001)",
                  p);
                x("INSERT INTO DORVFUNKTTYPEN (DORVFUNKTTYPID, DORVFUNKTNAME, DORVFUNKTNAMEW, "
                  "UEBERTRAGEN, "
                  "TRANSFERID) VALUES (:I, :N, :N, 0, 1001)",
                  p);
            }
            // The four classes the member billing knows by their short names, covering
            // every age, valid from a year before any billing year one tries.
            int klasse = 1;
            for (auto [name, kurz, von, bis, voll] :
                 std::array<std::tuple<const char*, const char*, int, int, long long>, 4>{
                     {{"Schüler", "Sch", 0, 14, 1200},
                      {"Jugend", "J", 15, 17, 1800},
                      {"Junioren", "Jun", 18, 20, 2400},
                      {"Schützen", "S", 21, 150, 3650}}}) {
                // Amounts in cents: the half rate, a fifth and a tenth. Each full rate divides by
                // ten, so the integer divisions lose nothing; 36.50 gives 18.25, 7.30 and 3.65.
                // The fifth is entered alike as the GAU, BEZIRK and DSB share, the tenth as the
                // halved share of each.
                db::Decimal v(voll, 2), h(voll / 2, 2), g(voll / 5, 2), gh(voll / 10, 2);
                x("INSERT INTO BEITRAGSKLASSEN (BEITRAGSKLASSEID, BEITRAGSJAHR, BEITRAGSKLASSE, "
                  "BEITRAGSKLASSEKURZ, ALTERVON, ALTERBIS, BEITRAGSSATZVOLL, BEITRAGSSATZHALB, "
                  "GAUANTEILVOLL, "
                  "GAUANTEILHALB, BEZIRKANTEILVOLL, BEZIRKANTEILHALB, DSBANTEILVOLL, "
                  "DSBANTEILHALB, UEBERTRAGEN, "
                  "TRANSFERID) VALUES (:I, 2000, :N, :K, :VON, :BIS, :V, :H, :G, :GH, :G, :GH, :G, "
                  ":GH, 0, 1001)",
                  {{"I", klasse++},
                   {"N", name},
                   {"K", kurz},
                   {"VON", von},
                   {"BIS", bis},
                   {"V", v},
                   {"H", h},
                   {"G", g},
                   {"GH", gh}});
            }
            // The office itself: sender of its invoices, addressee of pass applications.
            x("INSERT INTO DORV (DORVID, NAMEN, STRASSE, PLZ, ORT, EMAIL, "
              "EMALMITGLIEDERVERWALTER) VALUES (1, 'Demo-Landesverband', 'Verbandsplatz 1', "
              "'99990', 'Musterstadt', 'geschaeftsstelle@example.org', "
              "'mitgliederverwaltung@example.org')",
              {});
            for (const auto& r : kRegions)
                x("INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, "
                  "AUFNAHMEJAHR, UEBERTRAGEN, "
                  "TRANSFERID) VALUES (:I, :I, :N, 1950, 1950, 0, 1001)",
                  {{"I", r.id}, {"N", r.name}});
            // Account numbers come from separate ranges, members from 100000000 upwards, clubs at
            // 800000000 plus their id and districts at 900000000 plus theirs, so no two of these
            // accounts share an IBAN.
            for (const auto& d : kDistricts) {
                x("INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, "
                  "AUFNAHMEJAHR, UEBERTRAGEN, "
                  "TRANSFERID) VALUES (:I, :B, :I, :N, 1952, 1952, 0, 1001)",
                  {{"I", d.id}, {"B", d.parent}, {"N", d.name}});
                // A district's account is its creditor account for debiting its clubs,
                // with a mandate of its own for the federation.
                x("INSERT INTO BANKDATENGAU (BANKDATENGAUID, GAUID, KONTOINHABER, BANKNAME, IBAN, "
                  "BIC, MANDATSTYP, MANDATNR, MANDATNAME, MANDATSEQ, GUELTIGVON, ERSTELLTAM, "
                  "UEBERTRAGEN, TRANSFERID) VALUES (:I, :I, :N, :BANK, :IBAN, :BIC, 2, :M, :N, 1, "
                  ":D, :D, 0, 1001)",
                  {{"I", d.id},
                   {"N", d.name},
                   {"BANK", kDemoBankName},
                   {"IBAN", iban(kDemoBlz, 900000000LL + d.id)},
                   {"BIC", kDemoBic},
                   {"M", "GAU" + std::to_string(d.id)},
                   {"D", founded}});
            }
            for (const auto& v : kClubs) {
                x("INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
                  "AUFNAHMEJAHR, "
                  "AUFNAHMEDORV, UEBERTRAGEN, TRANSFERID) VALUES (:I, :G, :I, :N, 1960, 1960, :D, "
                  "0, 1001)",
                  {{"I", v.id}, {"G", v.parent}, {"N", v.name}, {"D", founded}});
                // The club's account: its creditor account for its members' fees and,
                // with its mandate, the account its district debits.
                x("INSERT INTO BANKDATENVEREIN (BANKDATENVEREINID, VEREINID, KONTOINHABER, "
                  "BANKNAME, IBAN, BIC, MANDATSTYP, MANDATNR, MANDATNAME, MANDATSEQ, GUELTIGVON, "
                  "ERSTELLTAM, UEBERTRAGEN, TRANSFERID) VALUES (:I, :I, :N, :BANK, :IBAN, :BIC, 2, "
                  ":M, :N, 1, :D, :D, 0, 1001)",
                  {{"I", v.id},
                   {"N", v.name},
                   {"BANK", kDemoBankName},
                   {"IBAN", iban(kDemoBlz, 800000000LL + v.id)},
                   {"BIC", kDemoBic},
                   {"M", "VEREIN" + std::to_string(v.id)},
                   {"D", founded}});
            }
            // 50 members per club; the first persons of a club hold its offices, and the
            // first club of each district and region lends its chairman to the level above.
            std::map<int, int> passCounter;
            // n runs on from club to club and is the offset within each id range: contacts from
            // 6000000000, persons from 7000000000, memberships from 8000000000 and passes from
            // 9000000000. None of these fit into 32 bits.
            long long n = 0;
            for (const auto& v : kClubs) {
                for (int k = 0; k < 50; ++k, ++n) {
                    long long pid = 7000000000LL + n;
                    // The factors scatter the birth dates over 1950 to 2009. The day stops at 28,
                    // so it exists in every month. n = 10 gives 3 November 1960.
                    db::Date born{1950 + static_cast<int>(n * 7 % 60), 1 + static_cast<int>(n % 12),
                                  1 + static_cast<int>(n * 3 % 28)};
                    std::string surname = kSurnames[n % kSurnames.size()];
                    // The first names alternate women's and men's; the stored sex follows
                    // the name (0 female, 1 male), so letters and lists read right.
                    const size_t firstIndex = (n / 3) % kFirstNames.size();
                    std::string first = kFirstNames[firstIndex];
                    x("INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, "
                      "STRASSE, PLZ, ORT, "
                      "ERSTVEREINID, UEBERTRAGEN, TRANSFERID) VALUES (:I, :N, :V, :S, :G, 'Am "
                      "Schießstand 1', "
                      "'99999', 'Musterort', :VE, 0, 1001)",
                      {{"I", pid},
                       {"N", surname},
                       {"V", first},
                       {"S", static_cast<int>(firstIndex % 2)},
                       {"G", born},
                       {"VE", v.id}});
                    x("INSERT INTO MITGLIEDSCHAFTEN (MITGLIEDSCHAFTID, VEREINID, PERSONID, "
                      "MITGLIEDSTYPID, "
                      "EINTRITTVEREIN, ERFASSUNGDORV, INTERESSEN, UEBERTRAGEN, TRANSFERID) VALUES "
                      "(:I, "
                      ":V, :P, 0, :E, :E, 1, 0, 1001)",
                      {{"I", 8000000000LL + n},
                       {"V", v.id},
                       {"P", pid},
                       {"E", db::Date{2000 + static_cast<int>(n % 25), 1, 1}}});
                    // The count runs per district and not per club, which keeps the pass numbers
                    // of its clubs apart: the first member of club 1052 is the 51st of district
                    // 105 and gets 10500051.
                    int counter = ++passCounter[v.parent];
                    x("INSERT INTO PASSDATEN (PASSDATENID, PERSONID, ERSTVEREINID, NAMEN, VORNAME, "
                      "GEBURTSDATUM, "
                      "PASSNUMMER, PASSSTATUS, UEBERTRAGEN, TRANSFERID) VALUES (:I, :P, :V, :N, "
                      ":VN, :G, :NR, 1, 0, 1001)",
                      {{"I", 9000000000LL + n},
                       {"P", pid},
                       {"V", v.id},
                       {"N", surname},
                       {"VN", first},
                       {"G", born},
                       {"NR", std::to_string(v.parent * 100000LL + counter)}});
                    // Every fourth member, 75 in all, gets a contact; n in the address keeps each
                    // one different.
                    if (n % 4 == 0)
                        x("INSERT INTO KONTAKTE (KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT, "
                          "UEBERTRAGEN, TRANSFERID) "
                          "VALUES (:I, :P, 4, :K, 0, 1001)",
                          {{"I", 6000000000LL + n},
                           {"P", pid},
                           {"K", "person" + std::to_string(n) + "@example.org"}});
                    // k also picks the office, so this limit has to match the length of offices.
                    // Club 1051 gets the rows 10510 to 10512, and its first member holds office 1.
                    if (k < 3) {
                        static const int offices[] = {1, 4, 17};
                        x("INSERT INTO VEREINFUNKTIONAERE (VEREINFUNKTIONAERID, VEREINID, "
                          "VEREINFUNKTTYPID, PERSONID, "
                          "VON, UEBERTRAGEN, TRANSFERID) VALUES (:I, :V, :T, :P, :D, 0, 1001)",
                          {{"I", v.id * 10LL + k},
                           {"V", v.id},
                           {"T", offices[k]},
                           {"P", pid},
                           {"D", founded}});
                    }
                }
            }
            // Stores the last count used in each district, 100 for each of the three, so the
            // counter table agrees with the passes written above.
            for (const auto& [gau, counter] : passCounter)
                x("INSERT INTO YS_PASSNRZAEHLER (GAUID, ZAEHLER) VALUES (:G, :Z)",
                  {{"G", gau}, {"Z", counter}});
            // Chairmen of the levels above: the chairman of each level's first club.
            int fid = 1;
            // The row ids run on from districts to regions: three districts with two offices each
            // take 1 to 6, and the regions take 7 and 8.
            for (const auto& d : kDistricts) {
                long long pid = 7000000000LL;
                // The position of the district's first club times 50 is the offset of that club's
                // first member, the holder of its office 1. For district 206 the position is 4, so
                // the person is 7000000200.
                for (size_t i = 0; i < kClubs.size(); ++i)
                    if (kClubs[i].parent == d.id) {
                        pid += static_cast<long long>(i) * 50;
                        break;
                    }
                for (int office : {1, 17})
                    x("INSERT INTO GAUFUNKTIONAERE (GAUFUNKTIONAERID, GAUID, GAUFUNKTTYPID, "
                      "PERSONID, VON, UEBERTRAGEN, "
                      "TRANSFERID) VALUES (:I, :G, :T, :P, :D, 0, 1001)",
                      {{"I", fid++}, {"G", d.id}, {"T", office}, {"P", pid}, {"D", founded}});
            }
            for (const auto& r : kRegions) {
                // These ids are written out, not searched: club 1051 stands at position 0 and club
                // 2051 at position 2, hence the offset 100. They hold only as long as kClubs keeps
                // its order and each club its 50 members.
                long long pid = r.id == 1 ? 7000000000LL : 7000000100LL;
                x("INSERT INTO BEZIRKFUNKTIONAERE (BEZIRKFUNKTIONAERID, BEZIRKID, "
                  "BEZIRKFUNKTTYPID, PERSONID, VON, "
                  "UEBERTRAGEN, TRANSFERID) VALUES (:I, :B, 1, :P, :D, 0, 1001)",
                  {{"I", fid++}, {"B", r.id}, {"P", pid}, {"D", founded}});
            }
            // Person 7000000001 is the second member of club 1051, who also holds office 4 there.
            x("INSERT INTO DORVFUNKTIONAERE (DORVFUNKTIONAERID, DORVFUNKTTYPID, PERSONID, VON, "
              "UEBERTRAGEN, "
              "TRANSFERID) VALUES (1, 1, 7000000001, :D, 0, 1001)",
              {{"D", founded}});
            // Billing of a club: its fee list and its members' mandates.
            seedClubPriceList(c);
            // Has to follow the member loop, because it selects from the persons and memberships
            // inserted there.
            seedMemberBankData(c);
        });
    });
    // The user name is built from lizenzId, so this id has to differ across all levels, not just
    // within one.
    auto add = [&](Installation i) {
        accounts.push_back({i, "ymo" + std::to_string(i.lizenzId), randomPassword()});
    };
    add({1, 0, 0, 0, 0, "Demo-Landesverband Geschäftsstelle"});
    // Regions start with 11 and 12 here, because the plain id 1 is already used by the office.
    for (const auto& r : kRegions)
        add({10 + r.id, 0, 0, r.id, r.id, r.name});
    for (const auto& d : kDistricts)
        add({d.id, 0, d.id, d.parent, d.id, d.name});
    for (const auto& v : kClubs) {
        // A club's row names just its district, so the region is looked up through kDistricts:
        // club 2061 leads to district 206 and from there to region 2.
        int bezirk = 0;
        for (const auto& d : kDistricts)
            if (d.id == v.parent)
                bezirk = d.parent;
        add({v.id, v.id, v.parent, bezirk, v.id, v.name});
    }
    for (const auto& a : accounts)
        store.setAccount(a.installation, a.user, a.password);
    // The federation office holds no member from a download: they reach it from below.
    SeedDemoUpwardPackages(store, accounts);
    return accounts;
}

// Each account found becomes one line of twelve fields. For the first member of club 1051 these
// are Ackermann, Anna, 01.01.1950, 10500001, IBAN, BIC, two empty fields, MREF-1051-1, FRST, 1
// January of the seeding year and Anna Ackermann.
std::vector<std::string> DemoBankdatenCsv(CommStore& store, int vereinId) {
    std::vector<std::string> zeilen;
    store.withConnection([&](db::Connection& c) {
        // The inner SELECT takes the pass with the lowest id, so a person with several passes does
        // not multiply the lines. Mandates that start in the future are listed too; rows marked as
        // deleted are not.
        db::Statement st(
            c,
            "SELECT P.NAMEN, P.VORNAME, P.GEBURTSDATUM, (SELECT FIRST 1 X.PASSNUMMER FROM "
            "PASSDATEN X WHERE X.PERSONID = P.PERSONID ORDER BY X.PASSDATENID), B.IBAN, B.BIC, "
            "B.MANDATNR, B.MANDATSEQ, B.GUELTIGVON, B.KONTOINHABER FROM BANKDATEN B JOIN "
            "MITGLIEDSCHAFTEN M ON M.MITGLIEDSCHAFTID = B.MITGLIEDSCHAFTID JOIN PERSONEN P ON "
            "P.PERSONID = M.PERSONID WHERE M.VEREINID = :V AND B.GELOESCHT = 0 ORDER BY "
            "B.BANKDATENID");
        st.set("V", vereinId);
        st.execute();
        // The stored MANDATSEQ is the index into this list. Null counts as 1, which is FRST, and a
        // number outside 0 to 3 leaves the field empty.
        static const char* const seq[] = {"OOFF", "FRST", "RCUR", "FNAL"};
        while (st.fetch()) {
            const auto s = st.value(7).asInt64Or(1);
            // The three semicolons after the BIC leave account and bank code empty; a German IBAN
            // already contains both.
            zeilen.push_back(st.value(0).asStringOr("") + ";" + st.value(1).asStringOr("") + ";" +
                             germanDate(st.value(2)) + ";" + st.value(3).asStringOr("") + ";" +
                             st.value(4).asStringOr("") + ";" + st.value(5).asStringOr("") + ";;;" +
                             st.value(6).asStringOr("") + ";" + (s >= 0 && s <= 3 ? seq[s] : "") +
                             ";" + germanDate(st.value(8)) + ";" + st.value(9).asStringOr(""));
        }
        st.close();
    });
    return zeilen;
}

}  // namespace ymo::commserver
