/*
 * Fills a test database with fixed master data and supplies a complete input record for saving a
 * new member. The two halves are tied by ids: the record names clubs, disciplines and an interest
 * that must exist as rows, some added here and some brought by the base installation. Tests
 * therefore create the installation, call ergaenze on it, and then change single fields of the
 * record to reach the case they want.
 */
#pragma once
// The member tests' installation with what the new-member tests need besides:
// clubs to search for, disciplines for second-club entries and a price list.

#include "client/newmember/Neuanlage.h"
#include "client/newmember/TdmValVer1.h"
#include "tests/client/members/MembersHarness.h"

namespace ymo::client::neumitglied::test {

using members::test::Installation;
using members::test::Params;

inline void ergaenze(Installation& inst) {
    const char* vereine[][3] = {{"4", "120001", "SCHUTZENGILDE Zwölfling"},
                                {"5", "121003", "Kgl. priv. Feuerschützen"},
                                {"6", "312000", "SV Rott 1912"},
                                {"7", "205010", "Hubertus Loisach"}};
    // The district id follows from the first three digits of the club number: 205010 goes to
    // district 2, the other three, 312000 included, to district 1.
    for (auto& v : vereine)
        inst.exec(
            "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, PLZ, ORT, "
            "GRUENDUNGSJAHR, AUFNAHMEJAHR, AUFNAHMEDORV, UEBERTRAGEN) VALUES (:ID, :G, :NR, "
            ":NAME, '82380', 'Peißenberg', 1900, 1950, '1950-01-01', 0)",
            {{"ID", std::stoi(v[0])},
             {"G", std::string(v[1]).substr(0, 3) == "205" ? 2 : 1},
             {"NR", std::stoi(v[1])},
             {"NAME", v[2]}});
    // A club flagged with AUSBLENDEN. Its number and its name both contain 12, as do the numbers
    // of three of the clubs above.
    inst.exec(
        "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
        "AUFNAHMEJAHR, AUFNAHMEDORV, AUSBLENDEN, UEBERTRAGEN) VALUES (8, 1, 120099, "
        "'Ausgeblendet 12', 1900, 1950, '1950-01-01', 1, 0)");
    inst.exec(
        "INSERT INTO DISZIPLINEN (DISZIPLINID, DISZIPLINNR, DISZIPLIN, UEBERTRAGEN) VALUES "
        "(2, '1.20', 'Luftpistole', 0)");
    inst.exec(
        "INSERT INTO DISZIPLINEN (DISZIPLINID, DISZIPLINNR, DISZIPLIN, UEBERTRAGEN) VALUES "
        "(3, '1.35', 'Kleinkaliber', 0)");
    inst.exec(
        "INSERT INTO MABRECHNUNGSGRP (MABRECHNUNGSGRPID, MITGLIEDSTYPID, BEZEICHNUNG, "
        "UEBERTRAGEN) VALUES (1, 0, 'Erwachsene', 0)");
    // BITMASKE holds one bit per interest, so 1 and 2 can be combined in one number.
    inst.exec(
        "INSERT INTO INTERESSENTYPEN (INTERESSENTYPID, BITMASKE, BEZEICHNUNG, UEBERTRAGEN) "
        "VALUES (1, 1, 'Sportschießen', 0)");
    inst.exec(
        "INSERT INTO INTERESSENTYPEN (INTERESSENTYPID, BITMASKE, BEZEICHNUNG, UEBERTRAGEN) "
        "VALUES (2, 2, 'Bogen', 0)");
    inst.exec(
        "INSERT INTO MABRECHNUNGSGRP (MABRECHNUNGSGRPID, MITGLIEDSTYPID, BEZEICHNUNG, "
        "UEBERTRAGEN) VALUES (2, 0, 'Jugend', 0)");
}

// A complete new first member of club 2 (district 205) with three second-club entries.
inline TNeuanlage neuesErstmitglied() {
    TNeuanlage n;
    n.VereinID = 2;
    // Must fit the club: a test that moves the record to another district changes VereinID and
    // GauNr together.
    n.GauNr = 205;
    n.Vorname = "Anna";
    n.Namen = "Huber";
    n.Geburtsdatum = db::Date{1990, 3, 4};
    n.Maennlich = false;
    n.Strasse = "Hauptstr. 1";
    n.Land = "D";
    n.PLZ = "82362";
    n.Ort = "Weilheim";
    n.Interessen = 1;
    n.Art = TNeuanlageArt::Erstmitglied;
    n.ZveErstmitglied = TZveWahl::Ja;
    n.Eintritt = db::Date{2024, 5, 17};
    // Each pair is club id, then discipline id. The disciplines 3, 1, 2 are deliberately unsorted,
    // so that a test can tell insert order from id order.
    n.Zve = std::vector<TZveZeile>{{1, 3}, {3, 1}, {4, 2}};
    // The leading 0 marks a contact without a row yet; an existing contact carries its KONTAKTID
    // there.
    n.Kontakte = {{0, 1, "0881 1234", "privat"}, {0, 4, "anna@example.org", ""}};
    // Without this the final check refuses a new person, because the duplicate search counts as
    // unanswered.
    n.DoublettenGeklaert = true;
    return n;
}

}  // namespace ymo::client::neumitglied::test
