// The save of a new member at the four levels on a real database, its refusals and
// the checks the wizard's pages and "Mitglied anlegen" run.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/client/newmember/NeuHarness.h"

namespace ymo::client::neumitglied::test {
namespace {

// Passed to the save as today's date. The expected rows spell it out as '2024-05-17', and the
// sample record uses the same day as its entry date, so all three must change together.
const db::Date kHeute{2024, 5, 17};

// Row counts of the tables a save can write to. The members all have one type, so the struct has
// no padding and two of them can be compared with memcmp.
struct Zaehler {
    std::int64_t personen, mitglieder, paesse, zve, todos, kontakte, bank, preislisten;
};

// The values are assigned by position, so their order must match the members of Zaehler.
Zaehler zaehle(Installation& inst) {
    return {inst.count("PERSONEN"),  inst.count("MITGLIEDSCHAFTEN"),
            inst.count("PASSDATEN"), inst.count("PASSDATENZV"),
            inst.count("TODO"),      inst.count("KONTAKTE"),
            inst.count("BANKDATEN"), inst.count("MABRECHNUNGSGRPZUORDNUNG")};
}

// One case of the save: level, input, and what the rows must show.
struct Fall {
    const char* name;
    TLizenzTyp ebene;
    // May stay empty when the sample record is used as it is; the loop tests it before the call.
    // It gets the installation too, so a case can also change rows before the save.
    std::function<void(TNeuanlage&, Installation&)> vorbereiten;
    // Has to be set in each case, since the loop calls it without testing it.
    std::function<void(Installation&, const TNeuanlageErgebnis&)> pruefen;
};

TEST(NeuanlageTest, SaveWritesTheRowsOfEachKindAndLevel) {
    const std::vector<Fall> faelle = {
        {"Erstmitglied mit drei Einträgen im Verein", ltVerein,
         [](TNeuanlage& n, Installation&) {
             // The bank details lead to the BANKDATEN row checked below; the case after this one
             // gives none and expects no row.
             n.IBAN = "DE89370400440532013000";
             n.BIC = "COBADEFFXXX";
             // Given in descending order, so that the check below can tell the order of choice
             // from the order of ids.
             n.Preislisten = {2, 1};
         },
         [](Installation& i, const TNeuanlageErgebnis& r) {
             const Params p{{"P", r.PersonID}};
             // ZVVORHANDEN follows the answer Ja, and a title that was never filled in is stored
             // as NULL.
             EXPECT_EQ(i.count("PERSONEN",
                               "PERSONID = :P AND ZVVORHANDEN = 1 AND ERSTVEREINID "
                               "= 2 AND LANDESKENNZEICHEN = 'D' AND TITEL IS NULL",
                               p),
                       1);
             // At club level the membership gets the club's ident number only; the district's
             // stays NULL until a higher level saves.
             EXPECT_EQ(i.count("MITGLIEDSCHAFTEN",
                               "PERSONID = :P AND VEREINID = 2 AND NEUANLAGE = 1 AND "
                               "VEREINIDENTNR IS NOT NULL AND GAUIDENTNR IS NULL AND "
                               "EINTRITTVEREIN = '2024-05-17' AND INTERESSEN = 1 AND "
                               "MITGLIEDSTYPID = 0",
                               p),
                       1);
             // Below the association level a new pass holds just the district number, 205, in
             // place of a full pass number. Of the three processing dates only that of the saving
             // level is set.
             EXPECT_EQ(i.count("PASSDATEN",
                               "PERSONID = :P AND PASSNUMMER = '205' AND ANTRAGSTYP = 1 AND "
                               "PASSSTATUS = 0 AND ERSTVEREINID = 2 AND BEARBEITETVEREIN = "
                               "'2024-05-17' AND BEARBEITETGAU IS NULL AND BEARBEITETDORV IS "
                               "NULL AND GUELTIGVON IS NULL AND UEBERTRAGEN = 1",
                               p),
                       1);
             EXPECT_EQ(i.count("PASSDATENZV", "PASSDATENID = :R", {{"R", r.PassdatenID}}), 3);
             // The frame's order is the insert order.
             EXPECT_EQ(i.scalar("SELECT LIST(DISZIPLINID, ',') FROM (SELECT DISZIPLINID FROM "
                                "PASSDATENZV WHERE PASSDATENID = :R ORDER BY PASSDATENZVID)",
                                {{"R", r.PassdatenID}})
                           .asString(),
                       "3,1,2");
             // The reminder points to the pass application through REFERENZID, not to the person,
             // and its text is built from first name and surname.
             EXPECT_EQ(i.count("TODO",
                               "TODOTYP = 1 AND REFERENZTYP = 2 AND REFERENZID = :R AND "
                               "TODOTEXT = 'Anna Huber: Passantrag nicht vergessen' AND "
                               "ERSTELLTAM = '2024-05-17' AND WIEDERVORLAGEAM IS NULL",
                               {{"R", r.PassdatenID}}),
                       1);
             EXPECT_EQ(i.count("KONTAKTE", "PERSONID = :P", p), 2);
             // An empty note becomes NULL in the table, not an empty string.
             EXPECT_EQ(
                 i.count("KONTAKTE", "PERSONID = :P AND KONTAKTTYP = 4 AND HINWEIS IS NULL", p), 1);
             EXPECT_EQ(i.count("BANKDATEN", "MITGLIEDSCHAFTID = :M AND ERSTELLTAM = '2024-05-17'",
                               {{"M", r.MitgliedschaftID}}),
                       1);
             // No condition on the member is needed, because the fresh installation holds no other
             // assignments.
             EXPECT_EQ(i.scalar("SELECT LIST(MABRECHNUNGSGRPID, ',') FROM (SELECT "
                                "MABRECHNUNGSGRPID FROM MABRECHNUNGSGRPZUORDNUNG ORDER BY "
                                "MABRECHNUNGSGRPZUORDUNGID)")
                           .asString(),
                       "2,1");
         }},
        {"Nein: keine Einträge, keine Erinnerung", ltVerein,
         [](TNeuanlage& n, Installation&) { n.ZveErstmitglied = TZveWahl::Nein; },
         [](Installation& i, const TNeuanlageErgebnis& r) {
             // The record still carries its three entries; the answer Nein overrides them, so
             // neither the flag nor any PASSDATENZV row is written.
             EXPECT_EQ(
                 i.count("PERSONEN", "PERSONID = :P AND ZVVORHANDEN = 0", {{"P", r.PersonID}}), 1);
             // The pass application itself is created all the same; only the entries and the
             // reminder are dropped.
             EXPECT_EQ(i.count("PASSDATEN", "PASSNUMMER = '205' AND PASSSTATUS = 0"), 1);
             EXPECT_EQ(i.count("PASSDATENZV"), 0);
             EXPECT_EQ(i.count("TODO"), 0);
             EXPECT_EQ(i.count("BANKDATEN"), 0);
         }},
        {"Verband, Gau 110 bei Zähler 99998", ltDORV,
         [](TNeuanlage& n, Installation& i) {
             // Leaves exactly one number free: 99998 + 1 = 99999, which after the district number
             // 110 gives 11099999. The next save would fail, as the test of the failure midway
             // shows.
             i.exec("UPDATE GAUE SET PASSNRZAEHLER = 99998 WHERE GAUID = 1");
             n.VereinID = 1;
             n.GauNr = 110;
         },
         [](Installation& i, const TNeuanlageErgebnis& r) {
             EXPECT_EQ(r.Passnummer, "11099999");
             // The association assigns the number at once, so the pass has status 4 and the
             // association's date instead of status 0.
             EXPECT_EQ(i.count("PASSDATEN",
                               "PASSNUMMER = '11099999' AND PASSSTATUS = 4 AND BEARBEITETDORV = "
                               "'2024-05-17' AND BEARBEITETVEREIN IS NULL"),
                       1);
             // Both ident numbers are given at this level, the club's as well as the district's.
             EXPECT_EQ(i.count("MITGLIEDSCHAFTEN",
                               "VEREINIDENTNR IS NOT NULL AND GAUIDENTNR IS NOT NULL"),
                       1);
         }},
        {"Gau: Gau-Identnummer und Bearbeitungsdatum des Gaus",
         ltGau,
         {},
         [](Installation& i, const TNeuanlageErgebnis&) {
             EXPECT_EQ(i.count("MITGLIEDSCHAFTEN", "GAUIDENTNR IS NOT NULL"), 1);
             EXPECT_EQ(i.count("PASSDATEN",
                               "PASSSTATUS = 0 AND BEARBEITETGAU = '2024-05-17' AND "
                               "BEARBEITETVEREIN IS NULL AND BEARBEITETDORV IS NULL"),
                       1);
         }},
        {"Bezirk: kein Bearbeitungsdatum",
         ltBezirk,
         {},
         [](Installation& i, const TNeuanlageErgebnis&) {
             // This level has no processing date of its own, so all three columns stay NULL.
             EXPECT_EQ(i.count("PASSDATEN",
                               "BEARBEITETGAU IS NULL AND BEARBEITETVEREIN IS NULL AND "
                               "BEARBEITETDORV IS NULL"),
                       1);
         }},
        {"Spartenfremd: keine Nummern, kein Pass, keine Erinnerung", ltGau,
         [](TNeuanlage& n, Installation&) {
             n.SchwarzesMitglied = true;
             // The membership type has to be chosen for such a member; page one refuses the input
             // without it.
             n.MitgliedsTypID = 1;
         },
         [](Installation& i, const TNeuanlageErgebnis& r) {
             // 0 in the result means that no pass application was written.
             EXPECT_EQ(r.PassdatenID, 0);
             // The membership is in club 2, yet the person gets no first club from it.
             EXPECT_EQ(i.count("PERSONEN", "ERSTVEREINID IS NULL AND ZVVORHANDEN = 0"), 1);
             EXPECT_EQ(i.count("MITGLIEDSCHAFTEN",
                               "MITGLIEDSTYPID = 1 AND VEREINIDENTNR IS "
                               "NULL AND GAUIDENTNR IS NULL"),
                       1);
             EXPECT_EQ(i.count("PASSDATEN"), 0);
             // The entries in the record are ignored too, since there is no pass they could belong
             // to.
             EXPECT_EQ(i.count("PASSDATENZV"), 0);
             EXPECT_EQ(i.count("TODO"), 0);
         }},
        {"Zweitmitglied: Erstverein der neuen Person, kein Pass", ltVerein,
         [](TNeuanlage& n, Installation&) {
             n.Art = TNeuanlageArt::Zweitmitglied;
             // Set directly because the save is called without the page check, which otherwise
             // finds this id from the club number typed in.
             n.ErstvereinID = 3;
         },
         [](Installation& i, const TNeuanlageErgebnis&) {
             // The person's first club is the one named in the input, 3, and not club 2, where the
             // membership is created.
             EXPECT_EQ(i.count("PERSONEN", "ERSTVEREINID = 3 AND ZVVORHANDEN = 0"), 1);
             EXPECT_EQ(i.count("PASSDATEN"), 0);
             EXPECT_EQ(i.count("TODO"), 0);
         }},
        {"Erstvereinswechsel ohne Einträge: Erinnerung Typ 2", ltVerein,
         [](TNeuanlage& n, Installation&) {
             n.Art = TNeuanlageArt::Erstvereinswechsel;
             // A change of first club has its own answer. ZveErstmitglied is still Ja in the
             // record, so the missing entries prove that ZveWechsel decides here.
             n.ZveWechsel = TZveWahl::Nein;
         },
         [](Installation& i, const TNeuanlageErgebnis& r) {
             EXPECT_EQ(i.count("PASSDATEN", "ANTRAGSTYP = 2"), 1);
             EXPECT_EQ(i.count("PASSDATENZV"), 0);
             // Unlike a new first member who answers Nein, a change of first club leaves a
             // reminder even without entries.
             EXPECT_EQ(i.count("TODO",
                               "TODOTYP = 2 AND REFERENZID = :R AND TODOTEXT = 'Anna Huber: "
                               "Passantag und Pass nicht vergessen'",
                               {{"R", r.PassdatenID}}),
                       1);
         }},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        // A new database for each case lets the checks count whole tables and expect exactly one
        // person and one membership.
        Installation inst(f.ebene);
        ergaenze(inst);
        auto dm = inst.start();
        TNeuanlage n = neuesErstmitglied();
        // Runs after the start and before the save, so changed rows such as a pass number counter
        // are in place when the save reads them.
        if (f.vorbereiten)
            f.vorbereiten(n, inst);
        const auto r = MitgliedAnlegen(*dm, n, kHeute);
        EXPECT_EQ(inst.count("PERSONEN"), 1);
        EXPECT_EQ(inst.count("MITGLIEDSCHAFTEN"), 1);
        EXPECT_TRUE(MitgliedschaftVorhanden(dm->FDConnection1(), r.MitgliedschaftID));
        f.pruefen(inst, r);
    }
}

// A failure in the middle (the district's pass numbers are used up) leaves no row,
// and the shared connection stays open for the next try.
TEST(NeuanlageTest, FailureMidwayLeavesNoRowAndTheConnectionOpen) {
    // The association level is needed because it is the one where the save draws a number from the
    // counter.
    Installation inst(ltDORV);
    ergaenze(inst);
    auto dm = inst.start();
    // 99999 is the last number of five digits, so the save finds none left. District 2 is the one
    // club 2 of the sample record belongs to.
    inst.exec("UPDATE GAUE SET PASSNRZAEHLER = 99999 WHERE GAUID = 2");
    const Zaehler vorher = zaehle(inst);
    EXPECT_ANY_THROW(MitgliedAnlegen(*dm, neuesErstmitglied(), kHeute));
    const Zaehler nachher = zaehle(inst);
    // Equal counts in all eight tables show that the rows written before the failure were undone
    // as well.
    EXPECT_EQ(std::memcmp(&vorher, &nachher, sizeof vorher), 0);
    EXPECT_TRUE(dm->FDConnection1().isOpen());
    // A transaction left open here would get in the way of the next save on the shared connection.
    EXPECT_FALSE(dm->FDConnection1().inTransaction());
    // With the counter at 16 the same input succeeds: 16 + 1 = 17, padded to five digits after
    // 205, gives 20500017.
    inst.exec("UPDATE GAUE SET PASSNRZAEHLER = 16 WHERE GAUID = 2");
    EXPECT_EQ(MitgliedAnlegen(*dm, neuesErstmitglied(), kHeute).Passnummer, "20500017");
    EXPECT_EQ(inst.count("PERSONEN"), 1);
}

// A note longer than the column refuses the save before anything stays.
TEST(NeuanlageTest, ContactNoteOfThirtyCharactersFitsThirtyOneIsRefused) {
    Installation inst;
    ergaenze(inst);
    auto dm = inst.start();
    TNeuanlage n = neuesErstmitglied();
    n.Kontakte = {{0, 1, "0881 1", std::string(30, 'x')}};
    MitgliedAnlegen(*dm, n, kHeute);
    EXPECT_EQ(inst.count("KONTAKTE", "CHAR_LENGTH(HINWEIS) = 30"), 1);
    // One umlaut and thirty x make 31 characters, one more than the column takes.
    n.Kontakte = {{0, 1, "0881 2", "Ä" + std::string(30, 'x')}};
    try {
        MitgliedAnlegen(*dm, n, kHeute);
        // Without this line a save that throws nothing would pass unnoticed.
        ADD_FAILURE() << "no refusal";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), kHinweisZuLang);
    }
    // The one person is from the first save; the refused one has added none.
    EXPECT_EQ(inst.count("PERSONEN"), 1);
}

// An existing person keeps names, birth date and sex; its contacts stay the same rows
// (changed, marked deleted, new); an active pass of another district is not taken over.
TEST(NeuanlageTest, ExistingPersonKeepsStoredDataAndItsContactRows) {
    Installation inst;
    ergaenze(inst);
    // Name, birth date and sex all differ from the sample record, so any overwriting by the input
    // would show.
    const auto person = inst.person("Maier", "Sepp", 3, "1960-07-08", 1);
    // The pass belongs to club 3 in district 310, while the new membership is in district 205.
    inst.pass(person, 3, "31000077", "Maier", "Sepp");
    // The three contacts start with UEBERTRAGEN 0, so a row the save touches can be recognised by
    // the 1.
    inst.exec(
        "INSERT INTO KONTAKTE (KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT, UEBERTRAGEN) VALUES "
        "(901, :P, 1, 'alt 1', 0)",
        {{"P", person}});
    inst.exec(
        "INSERT INTO KONTAKTE (KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT, UEBERTRAGEN) VALUES "
        "(902, :P, 1, 'bleibt', 0)",
        {{"P", person}});
    inst.exec(
        "INSERT INTO KONTAKTE (KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT, UEBERTRAGEN) VALUES "
        "(903, :P, 1, 'weg', 0)",
        {{"P", person}});
    auto dm = inst.start();
    TNeuanlage n = neuesErstmitglied();
    n.PersonID = person;
    n.Art = TNeuanlageArt::Erstvereinswechsel;
    n.ZveWechsel = TZveWahl::Nein;
    n.Strasse = "Neuer Weg 2";
    // Contact 901 changes type, text and note, 902 is sent back unchanged, 903 is left out and so
    // counts as deleted, and the id 0 asks for a new row.
    n.Kontakte = {{901, 2, "neu 1", "Büro"}, {902, 1, "bleibt", ""}, {0, 4, "s@example.org", ""}};
    const auto r = MitgliedAnlegen(*dm, n, kHeute);
    EXPECT_EQ(r.PersonID, person);
    const Params p{{"P", person}};
    // The address is taken from the input, unlike the personal data. The first club remains 3: the
    // save only files the application for the change.
    EXPECT_EQ(inst.count("PERSONEN",
                         "PERSONID = :P AND VORNAME = 'Sepp' AND NAMEN = 'Maier' AND "
                         "GEBURTSDATUM = '1960-07-08' AND GESCHLECHT = 1 AND "
                         "STRASSE = 'Neuer Weg 2' AND ERSTVEREINID = 3",
                         p),
              1);
    // The application starts with the bare district number instead of 31000077 and copies the
    // stored name and birth date, not those typed in.
    EXPECT_EQ(inst.count("PASSDATEN",
                         "PERSONID = :P AND PASSNUMMER = '205' AND VORNAME = 'Sepp' "
                         "AND GEBURTSDATUM = '1960-07-08'",
                         p),
              1);
    EXPECT_EQ(inst.count("KONTAKTE",
                         "KONTAKTID = 901 AND KONTAKTTYP = 2 AND KONTAKT = 'neu 1' "
                         "AND HINWEIS = 'Büro' AND UEBERTRAGEN = 1 AND GELOESCHT = 0"),
              1);
    // An unchanged contact is not written at all, so it is not marked for transfer.
    EXPECT_EQ(inst.count("KONTAKTE", "KONTAKTID = 902 AND UEBERTRAGEN = 0 AND GELOESCHT = 0"), 1);
    EXPECT_EQ(inst.count("KONTAKTE", "KONTAKTID = 903 AND UEBERTRAGEN = 1 AND GELOESCHT = 1"), 1);
    EXPECT_EQ(inst.count("KONTAKTE", "PERSONID = :P AND KONTAKT = 's@example.org'", p), 1);
    // Three old rows and one new one make four: the deleted contact is only flagged and still
    // counted.
    EXPECT_EQ(inst.count("KONTAKTE", "PERSONID = :P", p), 4);
}

// An active pass of the own district keeps its number in the new application.
TEST(NeuanlageTest, ActivePassOfTheOwnDistrictKeepsItsNumber) {
    Installation inst;
    ergaenze(inst);
    const auto person = inst.person("Maier", "Sepp", 7);
    // Club 7 has the number 205010 and so lies in the same district as club 2; this is what lets
    // the number 20500042 carry over.
    inst.pass(person, 7, "20500042", "Maier", "Sepp");
    auto dm = inst.start();
    TNeuanlage n = neuesErstmitglied();
    n.PersonID = person;
    n.Art = TNeuanlageArt::Erstvereinswechsel;
    n.ZveWechsel = TZveWahl::Nein;
    EXPECT_EQ(MitgliedAnlegen(*dm, n, kHeute).Passnummer, "20500042");
}

TEST(NeuanlageTest, PageOneNamesTheFirstMissingField) {
    struct C {
        std::function<void(TNeuanlage&)> aendern;
        const char* text;
    };
    // Each case spoils the valid record and expects the matching text. The first one clears both
    // names to show that the first name is reported before the surname.
    const std::vector<C> faelle = {
        {[](TNeuanlage& n) { n.Vorname.clear(), n.Namen.clear(); },
         "Vorname muss angegeben werden!"},
        {[](TNeuanlage& n) { n.Namen.clear(); }, "Nachname muss angegeben werden!"},
        {[](TNeuanlage& n) {
             // 1 January 1900 stands for a date not entered and gets the same text as a missing
             // one.
             n.Geburtsdatum = db::Date{1900, 1, 1};
         },
         "Ein Geburtsdatum muss eingegeben werden!"},
        {[](TNeuanlage& n) { n.Geburtsdatum.reset(); }, "Ein Geburtsdatum muss eingegeben werden!"},
        {[](TNeuanlage& n) { n.Maennlich.reset(); }, "Ein Geschlecht muss ausgewählt sein!"},
        {[](TNeuanlage& n) { n.Strasse.clear(); }, "Es muss eine Strasse eingegeben werden!"},
        {[](TNeuanlage& n) { n.PLZ.clear(); }, "Es muss eine PLZ eingegeben werden!"},
        {[](TNeuanlage& n) { n.Ort.clear(); }, "Es muss ein Ort eingegeben werden!"},
        {[](TNeuanlage& n) { n.SchwarzesMitglied = true; },
         "Es muss eine Mitgliedschaft ausgewählt werden!"},
    };
    for (const auto& f : faelle) {
        TNeuanlage n = neuesErstmitglied();
        f.aendern(n);
        const auto e = PruefeSeite1(n);
        // Stops the test before the refusal is read, which would not be allowed on an empty
        // result.
        ASSERT_TRUE(e) << f.text;
        EXPECT_EQ(e->Text, f.text);
    }
    TNeuanlage n = neuesErstmitglied();
    // One day after the placeholder date is already accepted as a real birth date.
    n.Geburtsdatum = db::Date{1900, 1, 2};
    EXPECT_FALSE(PruefeSeite1(n));
}

TEST(NeuanlageTest, PageFourAndTheFinalCheckRefuseWithTheirTexts) {
    Installation inst(ltGau);
    ergaenze(inst);
    // Has club 2 both as first club and as an open membership, so it serves two cases: joining
    // again and changing to the club that is already the first one.
    const auto aktiv = inst.person("Aktiv", "Max", 2);
    inst.mitgliedschaft(aktiv, 2, "2000-01-01");
    // Has club 3 as first club but no membership row; the first club alone must block a second
    // first membership.
    const auto erstAnderswo = inst.person("Erst", "Eva", 3);
    auto dm = inst.start();
    TdmValVer1 val(dm->FDConnection1());
    struct C {
        const char* name;
        std::function<void(TNeuanlage&)> aendern;
        const char* text;
        // The expected value of MeldungsBox, which the check returns together with the text.
        bool box;
    };
    const std::vector<C> faelle = {
        {"keine Art", [](TNeuanlage& n) { n.Art = TNeuanlageArt::Keine; }, kArtWaehlen, false},
        {"Ja/Nein offen", [](TNeuanlage& n) { n.ZveErstmitglied = TZveWahl::Offen; }, kZveWaehlen,
         false},
        {"schon Mitglied", [aktiv](TNeuanlage& n) { n.PersonID = aktiv; }, kMitgliedImVerein, true},
        {"Wechsel in den eigenen Erstverein",
         [aktiv](TNeuanlage& n) {
             // This person is also an active member of club 2, but for a change the text about the
             // first club takes precedence.
             n.PersonID = aktiv;
             n.Art = TNeuanlageArt::Erstvereinswechsel;
             n.ZveWechsel = TZveWahl::Nein;
         },
         kBereitsErstmitglied, true},
        {"Zweitmitglied im Erstverein",
         [](TNeuanlage& n) {
             n.Art = TNeuanlageArt::Zweitmitglied;
             n.ErstvereinsNr = "205003";
         },
         kZweitImErstverein, true},
        {"Zweitmitglied ohne Verein",
         [](TNeuanlage& n) {
             n.Art = TNeuanlageArt::Zweitmitglied;
             // A number in valid form that no club has gets the same refusal as one that is not a
             // number.
             n.ErstvereinsNr = "999999";
         },
         kErstvereinUngueltig, false},
        {"Zweitmitglied, Nummer keine Zahl",
         [](TNeuanlage& n) {
             n.Art = TNeuanlageArt::Zweitmitglied;
             // The leading digits must not be read as club 12; the whole input has to be numeric.
             n.ErstvereinsNr = "12a";
         },
         kErstvereinUngueltig, false},
        {"Erstmitglied mit Erstverein anderswo (Gau)",
         [erstAnderswo](TNeuanlage& n) { n.PersonID = erstAnderswo; },
         "Das Mitglied kann nicht als Erstmitglied angelegt werden, da es bereits Erstmitglied "
         "in folgendem Verein ist: \r\n310007 FSG Rott",
         true},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        // A fresh record for each case, because the page check also writes to it, as the first
        // club id below shows.
        TNeuanlage n = neuesErstmitglied();
        f.aendern(n);
        const auto e = PruefeSeite4(*dm, val, n);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Text, f.text);
        EXPECT_EQ(e->MeldungsBox, f.box);
        // "Mitglied anlegen" refuses the same way, whatever page the user got to.
        const auto alles = PruefeAlles(*dm, val, n);
        ASSERT_TRUE(alles);
        EXPECT_EQ(alles->Text, f.text);
    }
    TNeuanlage n = neuesErstmitglied();
    n.Art = TNeuanlageArt::Zweitmitglied;
    n.ErstvereinsNr = "310007";
    EXPECT_FALSE(PruefeSeite4(*dm, val, n));
    // The check turns the typed number 310007 into club id 3 and stores it in the record, where
    // the save takes it from. Skipping the check would leave the id unset.
    EXPECT_EQ(n.ErstvereinID, 3);

    // Pages passed with Ctrl: the final check still holds the person without names,
    // without activity, and a new person whose duplicate search was not answered.
    n = neuesErstmitglied();
    n.Namen.clear();
    // The page number tells where the missing field is, so a surname cleared later still leads
    // back to page one.
    EXPECT_EQ(PruefeAlles(*dm, val, n)->Seite, 1);
    n = neuesErstmitglied();
    n.DoublettenGeklaert = false;
    EXPECT_EQ(PruefeAlles(*dm, val, n)->Text, kDoublettenAbgebrochen);
    n = neuesErstmitglied();
    n.Interessen = 0;
    EXPECT_EQ(PruefeAlles(*dm, val, n)->Text, kAktivitaetFehlt);
    // The unchanged record passes, so each refusal above comes from the one field that was
    // altered.
    n = neuesErstmitglied();
    EXPECT_FALSE(PruefeAlles(*dm, val, n));
}

TEST(TdmValVer1Test, ActiveMembershipAndFirstClub) {
    Installation inst;
    ergaenze(inst);
    const auto p = inst.person("A", "B", 3);
    // Ended in 2010, so it must not count as an active membership in the first check.
    inst.mitgliedschaft(p, 2, "2000-01-01", "2010-01-01");
    const auto storniert = inst.person("S", "T", 3);
    inst.exec("UPDATE PERSONEN SET STORNIERTAM = '2020-01-01' WHERE PERSONID = :P",
              {{"P", storniert}});
    // The last argument is the first club; 0 creates a person without one.
    const auto ohne = inst.person("O", "E", 0);
    auto dm = inst.start();
    TdmValVer1 val(dm->FDConnection1());
    EXPECT_FALSE(val.MitgliedImVerein(2, p));
    // A second, open membership in the same club makes the person active again despite the ended
    // one.
    const auto m = inst.mitgliedschaft(p, 2, "2011-01-01");
    EXPECT_TRUE(val.MitgliedImVerein(2, p));
    // Club 3 is the first club, but without a membership row there the person is not a member of
    // it.
    EXPECT_FALSE(val.MitgliedImVerein(3, p));
    // Cancelling ends the active state although the row still has no leaving date.
    inst.exec("UPDATE MITGLIEDSCHAFTEN SET STORNIERTAM = '2012-01-01' WHERE MITGLIEDSCHAFTID = :M",
              {{"M", m}});
    EXPECT_FALSE(val.MitgliedImVerein(2, p));
    // Read from the person, so the cancelled membership in club 2 makes no difference.
    EXPECT_EQ(val.getStammvereinID(p), 3);
    // -1 covers three situations alike: a cancelled person, although first club 3 is stored, a
    // person without a first club, and an id that does not exist.
    EXPECT_EQ(val.getStammvereinID(storniert), -1);
    EXPECT_EQ(val.getStammvereinID(ohne), -1);
    EXPECT_EQ(val.getStammvereinID(999999), -1);
}

}  // namespace
}  // namespace ymo::client::neumitglied::test
