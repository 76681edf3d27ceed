// The direct-debit run against a real database and the real converter in a SEPA
// folder whose path has blanks: the CSV line the converter reads, the pain.008 it
// writes, the package number in the protocol, the archive and the marked invoices;
// a faulty debit that marks nothing; the earliest execution date; which mandates
// count.

#include "client/billing/SepaLastschrift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>

#include "platform/ini/IniFile.h"
#include "platform/text/Text.h"
#include "platform/zip/Zip.h"
#include "tests/client/billing/BillingHarness.h"
#include "tests/support/ChildProcess.h"

namespace ymo::client::billing::test {
namespace {

namespace fs = std::filesystem;

// The German IBAN carries bank code and account after the check digits: here 37040044 and
// 0532013000, the two values the expected CSV line shows as separate fields.
constexpr const char* kGlaeubigerIban = "DE89370400440532013000";  // COBADEFFXXX
constexpr const char* kSchuldnerIban = "DE02120300000000202051";   // BYLADEM1001
// Differs from kSchuldnerIban only in the check digits, 03 instead of 02. The run itself compares
// IBANs as text, so only the converter rejects this one.
constexpr const char* kFalscheIban = "DE03120300000000202051";     // wrong check digits

// A club installation whose program folder has blanks in its path, with the
// converter, its control files and bank data in its SEPA folder.
class Lastschrift : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path programm = inst.dir / "Programm Ordner" / "YMO Verein";
        fs::create_directories(programm);
        fs::copy_file(inst.dir / "YmoClient.ini", programm / "YmoClient.ini");
        inst.services.exePath = programm / "YmoClient";
        // 10:00 lies before the 11:00 change that moves the earliest execution date on by a day,
        // so runs at this clock can collect on Thursday, 2024-02-08.
        inst.clock = {{2024, 2, 5}, {10, 0, 0, 0}};  // a Monday
        dm = inst.start();
        // Only the path is set here, the folder is not created. Tests that need it call
        // konverterEinrichten or create it themselves, and the test without a creditor identifier
        // relies on it being absent or empty.
        sepa = programm / "SEPA";
        inst.exec(
            "INSERT INTO BANKDATENVEREIN (BANKDATENVEREINID, VEREINID, KONTOINHABER, BANKNAME, "
            "IBAN, BIC, ERSTELLTAM) VALUES (1, 1, 'SV Muster e.V.', 'Commerzbank', :I, "
            "'COBADEFFXXX', '2020-01-01')",
            {{"I", kGlaeubigerIban}});
        inst.exec("UPDATE EINSTELLUNGEN SET CI = 'DE98ZZZ09999999999'");
        // With this restart the first run of a test gets package number 17 and the next one 18.
        // The file names and the previews carry these numbers.
        inst.exec("ALTER SEQUENCE GEN_SEPAPAKET_NR RESTART WITH 16");
        // The creditor identifier was written past dm, which was already started, so its settings
        // query has to be read again before a run can see the new value.
        dm->qrEinstellungen().refresh();
    }

    void konverterEinrichten() { KonverterEinrichten(sepa, inst.dir.path()); }

    // A member with a membership; returns the person key.
    std::int64_t mitglied(const std::string& namen, const std::string& vorname,
                          std::int64_t* mitgliedschaft = nullptr) {
        const auto p = inst.person(namen, vorname, 1);
        const auto m = inst.mitgliedschaft(p, 1, "2010-01-01");
        if (mitgliedschaft)
            *mitgliedschaft = m;
        return p;
    }
    // Stores a mandate valid from 2021-03-15 and returns its key. The sequence number is 0 for
    // OOFF, 1 for FRST, 2 for RCUR and 3 for FNAL, as the CSV line spells them.
    std::int64_t mandat(std::int64_t mitgliedschaft, const std::string& iban, int seq,
                        const std::string& letzteNutzung = "", const std::string& nr = "M-1",
                        const std::string& bic = "BYLADEM1001") {
        ymo::db::Statement st(
            inst.side(),
            "INSERT INTO BANKDATEN (MITGLIEDSCHAFTID, IBAN, BIC, MANDATSTYP, MANDATNR, "
            "MANDATSEQ, GUELTIGVON, LETZTENUTZUNG, ERSTELLTAM) VALUES (:M, :I, :B, 0, :NR, :S, "
            "'2021-03-15', :L, '2021-03-15') RETURNING BANKDATENID");
        st.set("M", mitgliedschaft);
        st.set("I", iban);
        st.set("B", bic);
        st.set("NR", nr);
        st.set("S", seq);
        // An empty text becomes NULL, a mandate that was never used, and not a date that would
        // have to be parsed.
        st.set("L", letzteNutzung.empty() ? ymo::db::Value()
                                          : ymo::db::Value(ymo::db::Date::parseIso(letzteNutzung)));
        st.execute();
        st.fetch();
        // The key comes from the RETURNING clause, so the row has to be fetched before its value
        // is read and the statement closed.
        const auto id = st.value(0).asInt64();
        st.close();
        return id;
    }
    // Inserts an open direct-debit invoice, taking the name from the person's row; an unknown
    // person key would select nothing and so insert nothing. The invoice number is 400000 plus the
    // person key, so two invoices of one person share it and only the returned BELEGID tells them
    // apart.
    std::int64_t rechnung(std::int64_t person, const std::string& iban, const std::string& betrag,
                          const std::string& zweck = "Beitrag 2024",
                          const std::string& bic = "BYLADEM1001") {
        ymo::db::Statement st(
            inst.side(),
            "INSERT INTO BELEGE (BELEGTYP, BELEGNR, BELEGDATUM, BELEGSTATUS, VORNAME, NAMEN, "
            "STRASSE, PLZ, ORT, GESAMTBETRAG, IBAN, BIC, ZAHLUNGSART, VERWENDUNGSZWECK, "
            "REFERENZTYP, REFERENZID) SELECT 4, 400000 + :P, '2024-01-10', 2, VORNAME, NAMEN, "
            "'Weg 1', '80331', 'München', :BETRAG, :I, :B, 0, :Z, 1, PERSONID FROM PERSONEN "
            "WHERE PERSONID = :P RETURNING BELEGID");
        st.set("P", person);
        // The amount goes in as a decimal parsed from text, so 12.50 never passes through a
        // floating-point value.
        st.set("BETRAG", ymo::db::Decimal::parse(betrag));
        st.set("I", iban);
        st.set("B", bic);
        st.set("Z", zweck);
        st.execute();
        st.fetch();
        const auto id = st.value(0).asInt64();
        st.close();
        return id;
    }

    // Dialogs that record instead of showing anything. The callbacks capture the fixture and
    // append to its vectors, so a test with several runs has to clear the ones it checks per run.
    SepaDialoge dialoge() {
        SepaDialoge d;
        d.frage = [this](const std::string& f) {
            fragen.push_back(f);
            return antwort;
        };
        d.hinweis = [this](const std::string& t) { hinweise.push_back(t); };
        d.fehler = [this](const std::string& t) { fehler.push_back(t); };
        // The preview is the moment to read the run's files: after a successful run the CSV and
        // the protocol are gone from the SEPA folder, so their contents are copied here for later
        // checks.
        d.vorschau = [this](int n) {
            vorschauen.push_back(n);
            // The CSV is found by its extension, because its name contains the package number.
            // Konvert.csv is left out, or its lines could replace those of the run.
            for (const auto& e : fs::directory_iterator(sepa))
                if (e.path().extension() == ".csv" && e.path().stem() != "Konvert")
                    csvZeilen = ymo::text::readLines(e.path());
            protokoll = ymo::text::readLines(sepa / TdmSEPALastschrift::kErgebnis);
            xml = ymo::text::readFileBytes(sepa / ("Lastschrift" + std::to_string(n) + ".xml"));
        };
        d.oeffne = [this](const fs::path& p) { geoeffnet.push_back(p); };
        return d;
    }

    Installation inst;
    // Declared after inst and therefore destroyed before it, so the data module goes while the
    // installation it was started from still exists.
    std::unique_ptr<Tdm1> dm;
    fs::path sepa;
    // The answer given to each question the run asks; true lets it go on.
    bool antwort = true;
    std::vector<std::string> fragen, hinweise, fehler, csvZeilen, protokoll;
    std::vector<int> vorschauen;
    std::vector<fs::path> geoeffnet;
    std::string xml;
};

TEST_F(Lastschrift, ARunWithTheRealConverterMarksArchivesAndUsesTheMandate) {
    konverterEinrichten();
    std::int64_t ms = 0;
    const auto anna = mitglied("Huber", "Anna", &ms);
    const auto mandatId = mandat(ms, kSchuldnerIban, 1);
    const auto beleg = rechnung(anna, kSchuldnerIban, "12.50");
    // The converter's own today, so the execution date lies ahead of it.
    setenv("ZAHLLAUF_TEST_NOW", "2024-02-05 10:00:00", 1);

    // Two passes over the same invoice, with a decimal point in the C locale and a comma in the
    // German one. The CSV line must be the same in both.
    for (const char* sprache : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(sprache);
        // LANG is inherited by child processes, while setlocale changes number formatting in the
        // test process itself; both sides have to cope with either locale.
        setenv("LANG", sprache, 1);
        std::setlocale(LC_ALL, sprache);
        // The pass before has marked the invoice as exported; without this reset the second run
        // would have nothing to collect.
        inst.exec("UPDATE BELEGE SET SEPAEXPORTDATUM = NULL, SEPAPAKETNR = NULL");
        // The mandate goes back to its first debit as well. The pass before made it recurring, and
        // the expected line would then read RCUR instead of FRST.
        inst.exec("UPDATE BANKDATEN SET MANDATSEQ = 1, LETZTENUTZUNG = NULL");
        // Only the preview fills this, so lines left from the first pass could otherwise satisfy
        // the check of the second.
        csvZeilen.clear();
        TdmSEPALastschrift lauf(*dm, dialoge());
        lauf.setBelegTyp(btRechnungMitgl);
        // Precedes the building of debits: the sender's columns in the CSV come from the club's
        // bank data. The test of the earliest date manages without it.
        lauf.OpenAbsenderBank();
        ymo::db::Date am;
        ASSERT_TRUE(lauf.GetNextAusfuehrDatum(mtNurMitgliedsbeitraege, am));
        EXPECT_EQ(am.toIso(), "2024-02-08");
        ASSERT_TRUE(lauf.CreateSEPALastschrift(mtNurMitgliedsbeitraege, am))
            << (fehler.empty() ? "" : fehler.back()) << (hinweise.empty() ? "" : hinweise.back());
        // The number belongs to this run and is read after it; it leads to the protocol heading,
        // the archived files and the marked invoices.
        const int n = lauf.SepaPaketNr;
        ASSERT_EQ(csvZeilen.size(), 1u);
        // The amount 12.50 loses its trailing zero and gets a comma, the sequence 1 reads FRST,
        // and the mandate date 2021-03-15 becomes 15032021. Nine empty fields follow before the
        // execution date, so that it lands in the last of the 26 columns.
        EXPECT_EQ(csvZeilen[0],
                  "SV Muster e.V.;37040044;0532013000;COBADEFFXXX;DE89370400440532013000;Anna "
                  "Huber;12030000;0000202051;BYLADEM1001;DE02120300000000202051;12,5;Beitrag "
                  "2024;DE98ZZZ09999999999;FRST;M-1;15032021;;;;;;;;;;08022024");
        bool kopf = false;
        // rfind with position 0 tests whether a line starts with the text. All lines are tried, so
        // the heading may stand anywhere in the protocol.
        for (const auto& z : protokoll)
            kopf |= z.rfind("SEPA-PAKET-NR " + std::to_string(n) + "     - LASTSCHRIFTEN", 0) == 0;
        EXPECT_TRUE(kopf) << ymo::text::readFileBytes(sepa / "Lastschrift.ini");
        EXPECT_NE(xml.find("<MndtId>M-1</MndtId>"), std::string::npos);

        const fs::path archiv = fs::path(dm->getArchivDir("SEPA/Lastschriften"));
        const fs::path archivXml = archiv / ("Lastschrift" + std::to_string(n) + ".xml");
        ASSERT_TRUE(fs::exists(archivXml));
        // The archived XML is checked against the pain.008.003.02 schema; xmllint returns 0 only
        // if the file is well-formed and valid.
        ymo::test::ChildProcess lint(
            "/usr/bin/xmllint",
            {"--noout", "--schema",
             (fs::path(YMO_SOURCE_DIR) / "tests/converter/data/xsd/pain.008.003.02.xsd").string(),
             archivXml.string()},
            archiv, inst.dir.path());
        EXPECT_EQ(lint.wait(), 0) << lint.stderrText();
        const auto eintraege =
            zip::listEntries(archiv / ("Lastschrift" + std::to_string(n) + ".zip"));
        ASSERT_EQ(eintraege.size(), 3u);
        EXPECT_FALSE(fs::exists(sepa / ("Lastschrift" + std::to_string(n) + ".csv")));
        EXPECT_FALSE(fs::exists(sepa / TdmSEPALastschrift::kErgebnis));
        EXPECT_FALSE(fs::exists(sepa / "Process.txt"));

        // The invoice carries the day of the run, 2024-02-05, and not the collection date three
        // days later, which goes to the mandate.
        EXPECT_EQ(inst.count("BELEGE",
                             "BELEGID = :B AND SEPAEXPORTDATUM = '2024-02-05' AND SEPAPAKETNR = :N",
                             {{"B", beleg}, {"N", n}}),
                  1);
        // The first debit made the mandate recurring, used on the collection date.
        EXPECT_EQ(inst.count("BANKDATEN",
                             "BANKDATENID = :M AND MANDATSEQ = 2 AND LETZTENUTZUNG = '2024-02-08'",
                             {{"M", mandatId}}),
                  1);
    }
    // One preview per pass, each with a package number of its own: the second run does not reuse
    // the 17 of the first.
    EXPECT_EQ(vorschauen, std::vector<int>({17, 18}));
}

// A large club, a district, the federation: the converter counts with thousands
// points ("12.345 Lastschriften wurde(n) erfolgreich umgesetzt."), and the run
// takes that count for what it says.
TEST_F(Lastschrift, ThousandsOfDebitsThroughTheRealConverterAreAllMarked) {
    konverterEinrichten();
    setenv("ZAHLLAUF_TEST_NOW", "2024-02-05 10:00:00", 1);
    std::int64_t ms = 0;
    const auto anna = mitglied("Huber", "Anna", &ms);
    mandat(ms, kSchuldnerIban, 2);
    // Offset for the invoice numbers of the next round: the first uses 500000 to 500999, the
    // second starts at 501000.
    int bisher = 0;
    for (int anzahl : {1000, 12345}) {
        SCOPED_TRACE(anzahl);
        // The block runs inside the database, so 12345 invoices take one call instead of as many
        // inserts. Its IBAN is that of kSchuldnerIban, so Anna's one recurring mandate serves them
        // all, and the amounts cycle from 1 to 97.
        inst.exec(
            "EXECUTE BLOCK (N INTEGER = :N, P BIGINT = :P, I0 INTEGER = :I0) AS DECLARE I "
            "INTEGER = 0; BEGIN WHILE (I < N) DO BEGIN INSERT INTO BELEGE (BELEGTYP, BELEGNR, "
            "BELEGDATUM, BELEGSTATUS, VORNAME, NAMEN, STRASSE, PLZ, ORT, GESAMTBETRAG, IBAN, BIC, "
            "ZAHLUNGSART, VERWENDUNGSZWECK, REFERENZTYP, REFERENZID) VALUES (4, 500000 + :I0 + :I, "
            "'2024-01-10', 2, 'Anna', 'Huber', 'Weg 1', '80331', 'München', 1 + MOD(:I, 97), "
            "'DE02120300000000202051', 'BYLADEM1001', 0, 'Beitrag 2024', 1, :P); I = I + 1; END "
            "END",
            {{"N", anzahl}, {"P", anna}, {"I0", bisher}});
        bisher += anzahl;
        hinweise.clear();
        fehler.clear();
        TdmSEPALastschrift lauf(*dm, dialoge(), std::chrono::seconds(600));
        lauf.setBelegTyp(btRechnungMitgl);
        lauf.OpenAbsenderBank();
        ASSERT_TRUE(lauf.CreateSEPALastschrift(mtNurMitgliedsbeitraege, {2024, 2, 8}))
            << (fehler.empty() ? "" : fehler.back()) << (hinweise.empty() ? "" : hinweise.back());
        // The invoices of the first round are still in the table but already marked. The second
        // run must therefore hold exactly 12345 debits and not 13345.
        EXPECT_EQ(lauf.SEPALastschriftArray.size(), static_cast<size_t>(anzahl));
        EXPECT_EQ(inst.count("BELEGE", "SEPAPAKETNR = :N AND SEPAEXPORTDATUM = '2024-02-05'",
                             {{"N", lauf.SepaPaketNr}}),
                  anzahl);
        // Counts over both rounds: a single invoice left unmarked would be collected again by the
        // next run.
        EXPECT_EQ(inst.count("BELEGE", "SEPAEXPORTDATUM IS NULL"), 0);
    }
}

// The counts of the converter's log as it writes them, and texts it never writes.
TEST(AnzahlDesKonverters, ThousandsPointsAndNothingElse) {
    // -1 stands for a text that is no count, which keeps it apart from a real count of 0. Four
    // digits without a point are refused too: 1000 is only accepted as 1.000, with exactly three
    // digits after each point.
    struct Fall {
        const char* text;
        long anzahl;
    } faelle[] = {{"0", 0},        {"7", 7},          {"999", 999},
                  {"1.000", 1000}, {"12.345", 12345}, {"1.234.567", 1234567},
                  {"1000", -1},    {"1.00", -1},      {"1.0000", -1},
                  {".100", -1},    {"1.", -1},        {"1,000", -1},
                  {"", -1},        {"-1", -1}};
    for (const Fall& f : faelle)
        EXPECT_EQ(AnzahlDesKonverters(f.text), f.anzahl) << f.text;
}

TEST_F(Lastschrift, AFaultyDebitMarksAndArchivesNothing) {
    konverterEinrichten();
    setenv("ZAHLLAUF_TEST_NOW", "2024-02-05 10:00:00", 1);
    std::int64_t ms = 0;
    const auto anna = mitglied("Huber", "Anna", &ms);
    // Mandate and invoice share the same wrong IBAN, so they match and the debit does reach the
    // converter. With different accounts the run would leave the invoice out and the converter's
    // error would not be tested.
    mandat(ms, kFalscheIban, 1);
    rechnung(anna, kFalscheIban, "12.50");
    TdmSEPALastschrift lauf(*dm, dialoge());
    lauf.setBelegTyp(btRechnungMitgl);
    lauf.OpenAbsenderBank();
    EXPECT_FALSE(lauf.CreateSEPALastschrift(mtNurMitgliedsbeitraege, {2024, 2, 8}));
    EXPECT_EQ(fehler,
              std::vector<std::string>({"Es gibt Probleme.\r\nEs folgt ein Fehlerbericht"}));
    // The error report is opened for the user in place of the preview, which must not appear for a
    // failed run.
    ASSERT_EQ(geoeffnet.size(), 1u);
    EXPECT_EQ(geoeffnet[0].filename(), "LastschriftFehler.txt");
    EXPECT_TRUE(vorschauen.empty());
    EXPECT_EQ(inst.count("BELEGE", "SEPAEXPORTDATUM IS NOT NULL OR SEPAPAKETNR IS NOT NULL"), 0);
    // The mandate must still count as unused; if the failed run had moved it on to recurring, the
    // repeated first debit would go out as RCUR.
    EXPECT_EQ(inst.count("BANKDATEN", "MANDATSEQ = 1 AND LETZTENUTZUNG IS NULL"), 1);
    // is_empty throws for a path that does not exist, so this also requires the archive folder to
    // be there.
    EXPECT_TRUE(fs::is_empty(fs::path(dm->getArchivDir("SEPA/Lastschriften"))));
}

TEST_F(Lastschrift, EarliestDateFollowsTheClockAndTheMandates) {
    std::int64_t ms = 0;
    const auto anna = mitglied("Huber", "Anna", &ms);
    mandat(ms, kSchuldnerIban, 1);
    rechnung(anna, kSchuldnerIban, "10");
    // All cases start on Monday, 2024-02-05. At 10:59 the date lies three weekdays ahead, from
    // 11:00 on four, and with a one-off mandate six, which crosses the weekend to the 13th.
    struct Fall {
        int stunde, minute;
        bool einmalig;
        const char* erwartet;
    } faelle[] = {
        {10, 59, false, "2024-02-08"},  // Thursday
        {11, 0, false, "2024-02-09"},   // Friday
        {10, 59, true, "2024-02-13"},   // an OOFF mandate: Tuesday of the next week
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.erwartet);
        // The clock is changed after dm was started; the run has to read it when the date is asked
        // for.
        inst.clock = {{2024, 2, 5}, {f.stunde, f.minute, 0, 0}};
        // 0 makes the only mandate a one-off, 1 a first debit. The mandate behind the open invoice
        // thus decides the lead time, not the clock alone.
        inst.exec("UPDATE BANKDATEN SET MANDATSEQ = :S", {{"S", f.einmalig ? 0 : 1}});
        TdmSEPALastschrift lauf(*dm, dialoge());
        lauf.setBelegTyp(btRechnungMitgl);
        ymo::db::Date am;
        EXPECT_TRUE(lauf.GetNextAusfuehrDatum(mtNurMitgliedsbeitraege, am));
        EXPECT_EQ(am.toIso(), f.erwartet);
    }
}

TEST_F(Lastschrift, AValidMandateOfTheInvoicesAccountCountsWhoeverItIsAddressedTo) {
    // Each case on an account of its own (the run matches texts, it checks no IBAN),
    // so no other case's mandate answers for it.
    struct Fall {
        const char* name;
        // IBANs are compared with their case, so a mandate stored in lower case does not match.
        // With the clock in 2024 a last use on 2023-01-02 still counts although it is more than a
        // year back, while one on 2022-12-31 does not.
        std::string rechnungIban, mandatIban, letzteNutzung;
        bool eingezogen;
    } faelle[] = {
        {"Gleich", "DE01000000000000000001", "DE01000000000000000001", "", true},
        {"Kleinschrift", "DE01000000000000000002", "de01000000000000000002", "", false},
        {"Vorjahr", "DE01000000000000000003", "DE01000000000000000003", "2023-01-02", true},
        {"VorZweiJahren", "DE01000000000000000004", "DE01000000000000000004", "2022-12-31", false},
    };
    // Filled in the order in which the invoices are inserted. The comparison of the vectors at the
    // end covers this order as well as the selection.
    std::vector<std::int64_t> erwartet;
    for (const Fall& f : faelle) {
        std::int64_t ms = 0;
        const auto p = mitglied(f.name, "Test", &ms);
        mandat(ms, f.mandatIban, 2, f.letzteNutzung);
        const auto b = rechnung(p, f.rechnungIban, "10");
        if (f.eingezogen)
            erwartet.push_back(b);
    }
    // A family sharing one account: the parent's mandate for it serves the child's
    // invoice too.
    std::int64_t msVater = 0;
    const auto vater = mitglied("Familie", "Vater", &msVater);
    mandat(msVater, kFalscheIban, 2);
    const auto kind = mitglied("Familie", "Kind");
    erwartet.push_back(rechnung(vater, kFalscheIban, "20"));
    erwartet.push_back(rechnung(kind, kFalscheIban, "5"));
    // An address-book addressee paying from that account is debited as well.
    const auto adresse = rechnung(kind, kFalscheIban, "3");
    // The invoice no longer points to the child's person record, so nothing but its account can
    // lead to the father's mandate.
    inst.exec("UPDATE BELEGE SET REFERENZTYP = 6, REFERENZID = 77 WHERE BELEGID = :B",
              {{"B", adresse}});
    erwartet.push_back(adresse);
    // A direct-debit invoice without an account, and one without a mandate: left out
    // without a word, they stay open for a later run.
    const auto ohneKonto = rechnung(mitglied("Ohnekonto", "Otto"), "", "7", "Beitrag 2024", "");
    const auto ohneMandat = rechnung(mitglied("Ohnemandat", "Olga"), "DE01000000000000000009", "8");

    TdmSEPALastschrift lauf(*dm, dialoge());
    lauf.setBelegTyp(btRechnungMitgl);
    lauf.OpenAbsenderBank();
    // Only collects the debits and writes no files, so this test needs no converter, and accounts
    // with wrong check digits pass.
    ASSERT_TRUE(lauf.BuildSEPALastschriftArray(mtNurMitgliedsbeitraege));
    std::vector<std::int64_t> ids;
    for (const auto& r : lauf.SEPALastschriftArray)
        ids.push_back(r.ID);
    EXPECT_EQ(ids, erwartet);
    EXPECT_TRUE(hinweise.empty()) << hinweise.front();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), ohneKonto), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), ohneMandat), 0);
}

// Builds the CSV line from a record alone, without a database. A semicolon or line break inside a
// text would shift the following columns or split the line, so each one becomes a blank.
TEST(LastschriftZeile, TextsNeverShiftAColumnAndNumbersIgnoreTheLocale) {
    TSEPALastschriftRecord r;
    r.AbsenderKontoInhaber = "SV Muster; e.V.";
    r.EmpfaengerKontoInhaber = "Anna\r\nHuber";
    r.Verwendungszweck = "Beitrag;2024\nRest";
    r.EmpfaengerMandatsNr = "M;1";
    r.EmpfaengerMandatGueltigAb = {2021, 3, 5};
    struct Fall {
        const char* betrag;
        int seq;
        const char* betragText;
        const char* seqText;
    } faelle[] = {{"12.50", 1, "12,5", "FRST"},
                  {"12.00", 0, "12", "OOFF"},
                  {"1234.56", 2, "1234,56", "RCUR"},
                  {"0.05", 3, "0,05", "FNAL"},
                  {"7", 9, "7", ""}};
    for (const Fall& f : faelle) {
        // Scale 4 turns 12.50 into 12.5000. The line must still read 12,5, and a whole amount such
        // as 12.0000 just 12, without a comma.
        r.Betrag = ymo::db::Decimal::parse(f.betrag).rescaled(4);
        r.EmpfaengerSeq = f.seq;
        const std::string z = LastschriftZeile(r, {2024, 2, 8});
        std::vector<std::string> felder;
        size_t start = 0;
        // Cuts at each semicolon and keeps empty fields. The last field has no semicolon behind it
        // and is added after the loop.
        for (size_t p; (p = z.find(';', start)) != std::string::npos; start = p + 1)
            felder.push_back(z.substr(start, p - start));
        felder.push_back(z.substr(start));
        ASSERT_EQ(felder.size(), 26u) << z;
        EXPECT_EQ(z.find_first_of("\r\n"), std::string::npos);
        // The semicolon is replaced, not removed, which leaves two blanks in a row here.
        EXPECT_EQ(felder[0], "SV Muster  e.V.");
        EXPECT_EQ(felder[10], f.betragText);
        EXPECT_EQ(felder[11], "Beitrag 2024 Rest");
        // The sequence 9 has no code and leaves its column empty; the column itself remains, so
        // the later ones keep their places.
        EXPECT_EQ(felder[13], f.seqText);
        EXPECT_EQ(felder[15], "05032021");
        EXPECT_EQ(felder[25], "08022024");
    }
}

TEST_F(Lastschrift, TheControlFileKeepsEveryOtherByteAndAHeadlessProtocolSaysSo) {
    fs::create_directories(sepa);
    // A comment, foreign keys and CRLF line ends surround the two values that change, Input-File
    // and XML-Datei-Last. The XML path is the CSV path with its extension exchanged.
    const std::string vorher =
        "; Steuerdatei\r\n[SEPA]\r\nAUFTRAG=CSV\r\nInput-File=alt.csv\r\nTRENNZEICHEN=;\r\n"
        "XML-Datei-Last=alt.xml\r\nKOMMA=,\r\n";
    ymo::text::writeFileBytes(sepa / "Lastschrift.ini", vorher);
    TdmSEPALastschrift lauf(*dm, dialoge());
    lauf.WriteLastschriftIni(sepa / "Lastschrift17.csv");
    // Read as raw bytes, so that a changed line end or a reordered key shows up in the comparison.
    const std::string nachher = ymo::text::readFileBytes(sepa / "Lastschrift.ini");
    EXPECT_EQ(nachher, "; Steuerdatei\r\n[SEPA]\r\nAUFTRAG=CSV\r\nInput-File=" +
                           (sepa / "Lastschrift17.csv").string() +
                           "\r\nTRENNZEICHEN=;\r\nXML-Datei-Last=" +
                           (sepa / "Lastschrift17.xml").string() + "\r\nKOMMA=,\r\n");

    // A protocol without the expected heading cannot take the package number: the method returns
    // false and gives one hint that names the heading.
    ymo::text::writeLines(sepa / TdmSEPALastschrift::kErgebnis, {"-----", "anderer Kopf"});
    EXPECT_FALSE(lauf.RewriteResultProtocolHeading(17));
    ASSERT_EQ(hinweise.size(), 1u);
    EXPECT_NE(hinweise[0].find("Überschrift"), std::string::npos);
}

// The creditor identifier as the settings take it and the run checks it.
TEST(GlaeubigerId, FormCountryLengthAndCheckDigits) {
    // A German identifier has its own message for its form: one character short, or 18 characters
    // ending in a letter, both name the 18 characters. Wrong check digits are reported only for
    // one whose form is right.
    struct Fall {
        const char* ci;
        const char* fehler;  // part of the reason; empty: valid
    } faelle[] = {
        {"DE98ZZZ09999999999", ""},
        {" de98 zzz 0999 9999 999 ", ""},  // as typed: blanks and lower case
        {"AT32ZZZ0000123456789", ""},      // other countries, other lengths
        {"NL58ZZZABC123456", ""},          // letters in the national identifier
        {"DE97ZZZ09999999999", "Prüfziffern"},
        {"DE98ZZZ09999999990", "Prüfziffern"},
        {"DE98ZZZ0999999999", "18 Zeichen"},
        {"DE98ZZZ0999999999X", "18 Zeichen"},
        {"D198ZZZ09999999999", "Länderkennzeichen"},
        {"DEXXZZZ09999999999", "Länderkennzeichen"},
        {"DE98ZZZ-9999999999", "Länderkennzeichen"},
        {"DE98ZZ", "Länderkennzeichen"},
        {"AT32ZZZ0000000000000000000123456", "Länderkennzeichen"},  // longer than stored
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.ci);
        const std::string fehler = GlaeubigerIdFehler(f.ci);
        // A valid identifier needs an exact comparison: searching for an empty text succeeds in
        // any string, so the other branch would accept every error message.
        if (*f.fehler == 0)
            EXPECT_EQ(fehler, "");
        else
            EXPECT_NE(fehler.find(f.fehler), std::string::npos) << fehler;
    }
    EXPECT_EQ(GlaeubigerIdNormiert(" de98 zzz 09999999999"), "DE98ZZZ09999999999");
}

// Without a well-formed creditor identifier no run starts: the user is told what is
// missing and where to set it, no package number is drawn and nothing is written.
TEST_F(Lastschrift, WithoutACreditorIdentifierNoRunStarts) {
    std::int64_t ms = 0;
    const auto anna = mitglied("Huber", "Anna", &ms);
    mandat(ms, kSchuldnerIban, 1);
    rechnung(anna, kSchuldnerIban, "12.50");
    // GEN_ID with an increment of 0 reads the counter without moving it, so the check itself uses
    // up no package number.
    const auto zaehler =
        inst.scalar("SELECT GEN_ID(GEN_SEPAPAKET_NR, 0) FROM RDB$DATABASE").asInt64();
    const ymo::db::Value faelle[] = {ymo::db::Value(), ymo::db::Value(std::string()),
                                     ymo::db::Value(std::string("   ")),
                                     ymo::db::Value(std::string("DE97ZZZ09999999999"))};
    // The hints are cleared for each case, while the questions are not: none may be asked in any
    // of them.
    for (const auto& ci : faelle) {
        SCOPED_TRACE("CI '" + ci.asStringOr("NULL") + "'");
        inst.exec("UPDATE EINSTELLUNGEN SET CI = :CI", {{"CI", ci}});
        dm->qrEinstellungen().refresh();
        hinweise.clear();
        TdmSEPALastschrift lauf(*dm, dialoge());
        lauf.setBelegTyp(btRechnungMitgl);
        lauf.OpenAbsenderBank();
        EXPECT_FALSE(lauf.CreateSEPALastschrift(mtNurMitgliedsbeitraege, {2024, 2, 8}));
        ASSERT_EQ(hinweise.size(), 1u);
        EXPECT_NE(hinweise[0].find("Gläubiger-Identifikationsnummer (CI)"), std::string::npos)
            << hinweise[0];
        EXPECT_NE(hinweise[0].find("„Einstellungen“, Reiter „Belege“"), std::string::npos)
            << hinweise[0];
        // NULL and a value of blanks only are reported as missing, a filled one with wrong check
        // digits as invalid. isNull is tested first, so asString is not called on NULL.
        EXPECT_NE(hinweise[0].find(ci.isNull() ||
                                           ci.asString().find_first_not_of(' ') == std::string::npos
                                       ? "fehlt"
                                       : "ungültig"),
                  std::string::npos)
            << hinweise[0];
        EXPECT_TRUE(fragen.empty());
        // The identifier is checked before any invoices are collected, so the run holds no debits
        // although Anna's invoice is ready for one.
        EXPECT_TRUE(lauf.SEPALastschriftArray.empty());
    }
    // The package counter stands where the fixture put it.
    EXPECT_EQ(inst.scalar("SELECT GEN_ID(GEN_SEPAPAKET_NR, 0) FROM RDB$DATABASE").asInt64(),
              zaehler);
    // Passes for a missing folder as well as an empty one; is_empty is only reached if the folder
    // exists, because it would throw otherwise.
    EXPECT_FALSE(fs::exists(sepa) && !fs::is_empty(sepa));
    EXPECT_EQ(inst.count("BELEGE", "SEPAEXPORTDATUM IS NOT NULL"), 0);
}

}  // namespace
}  // namespace ymo::client::billing::test
