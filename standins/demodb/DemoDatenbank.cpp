/*
 * Fills a freshly created database with a small invented federation and gives it the identity of
 * one organisation in it. The level chosen by the caller passes through ParseEbene,
 * DemoOrganisationsNr and DemoLizenz, and it changes nothing but the identity text: the seeded
 * rows are the same for each level. The tables are tied together by fixed ids and numbers repeated
 * in several places, so the identity functions, the member table and the arrays in SeedDemo have
 * to be changed together.
 */
#include "standins/demodb/DemoDatenbank.h"

#include <stdexcept>

#include "platform/db/Statement.h"
#include "platform/text/Text.h"

namespace ymo::standins {

namespace {

using client::TLizenzTyp;

// Runs an INSERT whose SQL ends in a RETURNING clause and hands back the first returned column as
// an integer. SeedDemo needs this for PERSONID and PASSDATENID, which its INSERTs leave to the
// database and its later rows refer to.
std::int64_t insertReturning(db::Connection& c, const std::string& sql,
                             const std::vector<std::pair<std::string, db::Value>>& params) {
    db::Statement st(c, sql);
    for (const auto& [name, value] : params)
        st.set(name, value);
    st.execute();
    // The returned id arrives as a result row, so it has to be fetched before value(0) can be
    // read.
    st.fetch();
    const std::int64_t id = st.value(0).asInt64();
    st.close();
    return id;
}

struct Mitglied {
    const char* namen;
    const char* vorname;
    int geschlecht;  // 1 male, 0 female
    // ISO text, as is eintritt; both become dates through parseIso only when the row is inserted.
    const char* geburtsdatum;
    const char* strasse;
    const char* plz;
    const char* ort;
    // The VEREINID from the club array in SeedDemo (1 to 4), not the six-digit club number;
    // zweitverein uses the same ids.
    int verein;
    const char* eintritt;
    const char* passnummer;  // empty: no pass yet
    int zweitverein;         // second-club entry on the pass (0: none)
    // Empty: no KONTAKTE row is written.
    const char* email;
};

const Mitglied kMitglieder[] = {
    {"Müller", "Anna", 0, "1975-03-14", "Hauptstraße 1", "83022", "Rosenheim", 1, "2001-01-01",
     "11000001", 2, "anna.mueller@example.org"},
    {"Maier", "Josef", 1, "1960-11-02", "Kirchweg 7", "83022", "Rosenheim", 1, "1985-04-01",
     "11000002", 0, ""},
    {"Schmidt", "Lena", 0, "1990-07-21", "Am Anger 3", "83024", "Rosenheim", 1, "2010-09-15",
     "11000003", 0, "lena.schmidt@example.org"},
    {"Öztürk", "Deniz", 1, "1985-01-30", "Bahnhofstraße 12", "83026", "Rosenheim", 1, "2019-02-01",
     "", 0, ""},
    {"Weiß", "Georg", 1, "1950-05-05", "Loisachstraße 4", "82418", "Murnau", 2, "1970-06-01",
     "20500001", 1, ""},
    {"Huber", "Maria", 0, "1968-12-24", "Rottweg 9", "84347", "Pfarrkirchen", 3, "1990-01-01",
     "31000001", 0, ""},
};

}  // namespace

// The last three fields line up with the seeded VEREINID, GAUID and BEZIRKID, with 0 where a level
// has none. For the district, "8;0;2;1" matches Loisachgau, which has GAUID 2 and lies in BEZIRKID
// 1.
std::string DemoLizenz(TLizenzTyp level) {
    switch (level) {
        case client::ltVerein:
            return "7;1;1;1";
        case client::ltGau:
            return "8;0;2;1";
        case client::ltBezirk:
            return "9;0;0;2";
        case client::ltDORV:
            return "10;0;0;0";
    }
    return "?";
}

// Has to name the same organisation as DemoLizenz: 110001 is the number of club 1, 205 that of
// district 2, and 4 that of region 2. The federation office yields 0, for which the caller builds
// a file name without a number.
int DemoOrganisationsNr(TLizenzTyp level) {
    switch (level) {
        case client::ltVerein:
            return 110001;
        case client::ltGau:
            return 205;
        case client::ltBezirk:
            return 4;
        case client::ltDORV:
            return 0;
    }
    return 0;
}

// Compares in ASCII upper case, so "gau" and "GAU" give the same level. The error quotes the text
// as it was typed.
TLizenzTyp ParseEbene(const std::string& text) {
    const std::string t = ymo::text::asciiUpper(text);
    if (t == "VEREIN")
        return client::ltVerein;
    if (t == "GAU")
        return client::ltGau;
    if (t == "BEZIRK")
        return client::ltBezirk;
    if (t == "DORV")
        return client::ltDORV;
    throw std::invalid_argument("Unbekannte Ebene \"" + text +
                                "\" (erlaubt: Verein, Gau, Bezirk, DORV).");
}

void SeedDemo(db::Connection& c, TLizenzTyp level) {
    db::Transaction t(c);
    // An UPDATE, so the settings row must already exist; on an empty EINSTELLUNGEN table no
    // identity would be stored.
    c.execute("UPDATE EINSTELLUNGEN SET LIZENZ = :L", {{"L", DemoLizenz(level)}});
    c.execute(
        "INSERT INTO DORV (DORVID, NAMEN, STRASSE, PLZ, ORT, EMAIL) VALUES (1, "
        "'Demo-Schützenverband', 'Schießstättstraße 1', '80331', 'München', "
        "'geschaeftsstelle@example.org')");
    // Id, number and name. Regions, districts and clubs are inserted in this order, so that each
    // parent row is there before a child names its id.
    const char* bezirke[][3] = {{"1", "3", "Oberbayern"}, {"2", "4", "Niederbayern"}};
    for (auto& b : bezirke)
        c.execute(
            "INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR, "
            "UEBERTRAGEN) VALUES (:ID, :NR, :NAME, 1900, 1950, 0)",
            {{"ID", std::stoi(b[0])}, {"NR", std::stoi(b[1])}, {"NAME", b[2]}});
    // GAUID, BEZIRKID, number and name.
    const char* gaue[][4] = {
        {"1", "1", "110", "Inngau"}, {"2", "1", "205", "Loisachgau"}, {"3", "2", "310", "Rottgau"}};
    for (auto& g : gaue)
        c.execute(
            "INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR, "
            "UEBERTRAGEN) VALUES (:ID, :B, :NR, :NAME, 1900, 1950, 0)",
            {{"ID", std::stoi(g[0])},
             {"B", std::stoi(g[1])},
             {"NR", std::stoi(g[2])},
             {"NAME", g[3]}});
    // VEREINID, GAUID, number and name. The first three digits of a club's number repeat its
    // district's: 205003 belongs to district 205.
    const char* vereine[][4] = {{"1", "1", "110001", "SG Edelweiß Rosenheim"},
                                {"2", "2", "205003", "SV Tell Murnau"},
                                {"3", "3", "310007", "FSG Rott"},
                                {"4", "1", "110002", "Schützengilde Inntal"}};
    for (auto& v : vereine)
        c.execute(
            "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
            "AUFNAHMEJAHR, AUFNAHMEDORV, UEBERTRAGEN) VALUES (:ID, :G, :NR, :NAME, 1900, 1950, "
            "'1950-01-01', 0)",
            {{"ID", std::stoi(v[0])},
             {"G", std::stoi(v[1])},
             {"NR", std::stoi(v[2])},
             {"NAME", v[3]}});
    // The ids 0 and 1 are written as literals in the membership INSERTs below: 0 for the first
    // club, 1 for the second.
    c.execute(
        "INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP, UEBERTRAGEN) VALUES (0, "
        "'Erstmitglied', 0)");
    c.execute(
        "INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP, UEBERTRAGEN) VALUES (1, "
        "'Zweitmitglied', 0)");
    // The activities behind the members' INTERESSEN bits (3: the first two).
    for (auto [id, name] : {std::pair{1, "Gewehr"}, {2, "Pistole"}, {3, "Bogen"}, {4, "Flinte"}})
        c.execute(
            "INSERT INTO INTERESSENTYPEN (INTERESSENTYPID, BEZEICHNUNG, UEBERTRAGEN) "
            "VALUES (:I, :N, 0)",
            {{"I", id}, {"N", name}});
    // The second-club entries below refer to this DISZIPLINID 1.
    c.execute(
        "INSERT INTO DISZIPLINEN (DISZIPLINID, DISZIPLINNR, DISZIPLIN, UEBERTRAGEN) VALUES (1, "
        "'1.10', 'Luftgewehr', 0)");
    c.execute(
        "INSERT INTO DISZIPLINEN (DISZIPLINID, DISZIPLINNR, DISZIPLIN, UEBERTRAGEN) VALUES (2, "
        "'2.10', 'Luftpistole', 0)");

    // The six members yield six persons, eight memberships (two of them in a second club), two
    // contacts, five passes and two second-club entries.
    for (const Mitglied& m : kMitglieder) {
        const std::int64_t person = insertReturning(
            c,
            "INSERT INTO PERSONEN (NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, STRASSE, PLZ, ORT, "
            "ERSTVEREINID, UEBERTRAGEN) VALUES (:N, :V, :G, :D, :S, :PLZ, :ORT, :E, 0) RETURNING "
            "PERSONID",
            {{"N", m.namen},
             {"V", m.vorname},
             {"G", m.geschlecht},
             {"D", db::Date::parseIso(m.geburtsdatum)},
             {"S", m.strasse},
             {"PLZ", m.plz},
             {"ORT", m.ort},
             {"E", m.verein}});
        c.execute(
            "INSERT INTO MITGLIEDSCHAFTEN (VEREINID, PERSONID, MITGLIEDSTYPID, EINTRITTVEREIN, "
            "INTERESSEN, ZAHLUNGSART, UEBERTRAGEN) VALUES (:V, :P, 0, :E, 3, 1, 0)",
            {{"V", m.verein}, {"P", person}, {"E", db::Date::parseIso(m.eintritt)}});
        if (*m.email)
            c.execute(
                "INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP, KONTAKT, UEBERTRAGEN) VALUES (:P, 4, "
                ":K, 0)",
                {{"P", person}, {"K", m.email}});
        // Without a pass the rest of the loop is skipped, including the second club: a zweitverein
        // set for such a member would have no effect. Deniz Öztürk ends here with a person and one
        // membership.
        if (!*m.passnummer)
            continue;
        // The pass row carries its own copy of name and birth date, so both INSERTs must take them
        // from the same entry.
        const std::int64_t pass = insertReturning(
            c,
            "INSERT INTO PASSDATEN (PERSONID, ERSTVEREINID, NAMEN, VORNAME, GEBURTSDATUM, "
            "PASSNUMMER, PASSSTATUS, ANTRAGSTYP, PRODUKTIONSDATUM, UEBERTRAGEN) VALUES (:P, :E, "
            ":N, :V, :D, :NR, 1, 1, '2023-05-04', 0) RETURNING PASSDATENID",
            {{"P", person},
             {"E", m.verein},
             {"N", m.namen},
             {"V", m.vorname},
             {"D", db::Date::parseIso(m.geburtsdatum)},
             {"NR", m.passnummer}});
        // A second club takes two rows: a membership of type 1 and an entry attached to the pass.
        // Anna Müller, at home in club 1, gets both for club 2.
        if (m.zweitverein > 0) {
            c.execute(
                "INSERT INTO MITGLIEDSCHAFTEN (VEREINID, PERSONID, MITGLIEDSTYPID, "
                "EINTRITTVEREIN, INTERESSEN, ZAHLUNGSART, UEBERTRAGEN) VALUES (:V, :P, 1, "
                "'2015-01-01', 3, 1, 0)",
                {{"V", m.zweitverein}, {"P", person}});
            c.execute(
                "INSERT INTO PASSDATENZV (PASSDATENID, VEREINID, DISZIPLINID, UEBERTRAGEN) "
                "VALUES (:PASS, :V, 1, 0)",
                {{"PASS", pass}, {"V", m.zweitverein}});
        }
    }
    // All rows and the identity become permanent together here; an exception thrown earlier never
    // reaches this commit.
    t.commit();
}

}  // namespace ymo::standins
