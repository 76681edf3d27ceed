// The bank-data import against a real database and, for lines with bank code and
// account only, the real converter: which lines find their membership, which are
// stored, and that a failing line leaves the member's old bank data valid.

#include "client/billing/ImportBankdatenCsv.h"

#include <gtest/gtest.h>

#include "platform/text/Text.h"
#include "tests/client/billing/BillingHarness.h"

namespace ymo::client::billing::test {
namespace {

namespace fs = std::filesystem;

class ImportBankdaten : public ::testing::Test {
  protected:
    void SetUp() override {
        dm = inst.start();
        anna = inst.mitgliedschaft(inst.person("Huber", "Anna", 1, "1980-04-03"), 1, "2010-01-01");
        const auto bertPerson = inst.person("Adler", "Bert", 1, "1975-06-30");
        bert = inst.mitgliedschaft(bertPerson, 1, "2010-01-01");
        inst.pass(bertPerson, 1, "110-4711", "Adler", "Bert");
        carl = inst.mitgliedschaft(inst.person("Zeller", "Carl", 1, "1990-01-01"), 1, "2010-01-01");
        // Two members named Max Maier: the name alone finds neither.
        max70 = inst.mitgliedschaft(inst.person("Maier", "Max", 1, "1970-05-05"), 1, "2010-01-01");
        inst.mitgliedschaft(inst.person("Maier", "Max", 1, "2001-01-01"), 1, "2010-01-01");
        // Carl already has a mandate.
        inst.exec(
            "INSERT INTO BANKDATEN (MITGLIEDSCHAFTID, IBAN, BIC, MANDATSTYP, MANDATNR, MANDATSEQ, "
            "GUELTIGVON, ERSTELLTAM) VALUES (:M, 'DE02500105170137075030', 'INGDDEFFXXX', 0, "
            "'ALT-1', 2, '2015-01-01', '2015-01-01')",
            {{"M", carl}});
    }
    std::vector<std::string> importiere(const std::vector<std::string>& zeilen, bool ersetzen) {
        const fs::path datei = inst.dir / "bank daten.csv";
        ymo::text::writeLines(datei, zeilen);
        std::vector<std::string> log;
        TImportBankdatenCsv imp(*dm, [&](const std::string& z) { log.push_back(z); });
        imp.ersetzen = ersetzen;
        imp.Importiere(datei);
        return log;
    }
    std::int64_t gueltig(std::int64_t m, const std::string& iban) {
        return inst.count("BANKDATEN", "MITGLIEDSCHAFTID = :M AND GELOESCHT = 0 AND IBAN = :I",
                          {{"M", m}, {"I", iban}});
    }

    Installation inst;
    std::unique_ptr<Tdm1> dm;
    std::int64_t anna = 0, bert = 0, carl = 0, max70 = 0;
};

TEST_F(ImportBankdaten, LinesFindTheirMembershipAndFailuresLeaveOldBankData) {
    const std::string zuLang(40, 'X');  // longer than MANDATNR: the insert fails
    struct Fall {
        std::string zeile;
        bool ersetzen;
        std::string logBeginn;  // of the line's last log entry
    } faelle[] = {
        {"Name;Vorname;Geburtsdatum;Pass;IBAN;BIC", false,
         "Zugehörige Mitgliedschaft konnte nicht gefunden werden für: "},
        {"Huber;Anna;03.04.1980;;DE02120300000000202051;BYLADEM1001", false, "MitID: "},
        {"Huber;Anna;03.04.1980;;DE02120300000000202051;BYLADEM1001", false,
         "  Bankdaten schon vorhanden. Überspringe Eintrag."},
        {"Zeller;Carl;01.01.1990;;DE89370400440532013000;COBADEFFXXX;;;" + zuLang, true,
         ""},  // the engine's message
        // The pass decides whatever the name says; the IBAN is taken as it stands.
        {"Adler;Falsch;;110-4711;DE03120300000000202051;BYLADEM1001", false, "MitID: "},
        // Birth date and name find nobody: the name alone decides.
        {"Huber;Anna;04.04.1980;;DE89370400440532013000;COBADEFFXXX", true, "MitID: "},
        // Name and birth date pick one of the two namesakes; the name alone neither.
        {"Maier;Max;05.05.1970;;DE89370400440532013000;COBADEFFXXX", false, "MitID: "},
        {"Maier;Max;03.03.1999;;DE89370400440532013000;COBADEFFXXX", false,
         "Zugehörige Mitgliedschaft konnte nicht gefunden werden für: "},
        {"Huber;Anna;;;;;", false, "  Bankdaten schon vorhanden. Überspringe Eintrag."},
        {"Zeller;Carl;1990-01-01;;DE89370400440532013000;COBADEFFXXX;;;M-9;RCUR;15.03.2021;Carl "
         "Zeller",
         true, "MitID: "},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.zeile);
        const auto log = importiere({f.zeile}, f.ersetzen);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().rfind(f.logBeginn, 0), 0u) << log.back();
    }
    // The six-field line: first debit, today as mandate date, no reference, no holder.
    EXPECT_EQ(inst.count("BANKDATEN",
                         "MITGLIEDSCHAFTID = :M AND IBAN = 'DE02120300000000202051' AND "
                         "MANDATSEQ = 1 AND GUELTIGVON = '2024-05-17' "
                         "AND LETZTENUTZUNG = '2024-05-17' AND MANDATNR IS NULL AND KONTOINHABER "
                         "IS NULL AND MANDATSTYP = 0",
                         {{"M", anna}}),
              1);
    // Bert's IBAN as the file gives it; Anna's replaced by the line found by her name;
    // of the namesakes only the one born on the line's day has an account.
    EXPECT_EQ(gueltig(bert, "DE03120300000000202051"), 1);
    EXPECT_EQ(gueltig(anna, "DE02120300000000202051"), 0);
    EXPECT_EQ(gueltig(anna, "DE89370400440532013000"), 1);
    EXPECT_EQ(gueltig(max70, "DE89370400440532013000"), 1);
    EXPECT_EQ(inst.count("BANKDATEN", "IBAN = 'DE89370400440532013000' AND GELOESCHT = 0"), 3);
    // Carl: the failed line kept the old mandate valid; the last line replaced it.
    EXPECT_EQ(inst.count("BANKDATEN",
                         "MITGLIEDSCHAFTID = :M AND MANDATNR = 'ALT-1' AND "
                         "GELOESCHT = 1 AND UEBERTRAGEN = 1",
                         {{"M", carl}}),
              1);
    EXPECT_EQ(inst.count("BANKDATEN",
                         "MITGLIEDSCHAFTID = :M AND GELOESCHT = 0 AND MANDATNR = 'M-9' AND "
                         "MANDATSEQ = 2 AND GUELTIGVON = '2021-03-15' AND KONTOINHABER = 'Carl "
                         "Zeller'",
                         {{"M", carl}}),
              1);
}

TEST_F(ImportBankdaten, ABrokenLineKeepsTheOldMandateValid) {
    const auto log = importiere(
        {"Zeller;Carl;01.01.1990;;DE89370400440532013000;COBADEFFXXX;;;" + std::string(40, 'X')},
        true);
    EXPECT_EQ(gueltig(carl, "DE02500105170137075030"), 1) << log.back();
    EXPECT_EQ(inst.count("BANKDATEN", "MITGLIEDSCHAFTID = :M", {{"M", carl}}), 1);
}

TEST_F(ImportBankdaten, BankCodeAndAccountGoThroughTheRealConverter) {
    KonverterEinrichten(inst.dir / "SEPA", inst.dir.path());
    auto log = importiere({"Adler;Bert;;110-4711;;;532013000;37040044"}, false);
    EXPECT_EQ(gueltig(bert, "DE89370400440532013000"), 1) << log.back();
    EXPECT_EQ(
        inst.count("BANKDATEN", "MITGLIEDSCHAFTID = :M AND BIC = 'COBADEFFXXX'", {{"M", bert}}), 1);
    // An account the converter rejects leaves Carl's bank data as it was.
    log = importiere({"Zeller;Carl;01.01.1990;;;;1;99999999"}, true);
    EXPECT_EQ(log.back().rfind("  IBan konnte nicht aus KontoNr+BLZ ermittelt werden: ", 0), 0u)
        << log.back();
    EXPECT_EQ(gueltig(carl, "DE02500105170137075030"), 1);
}

TEST_F(ImportBankdaten, AMissingFileIsLogged) {
    std::vector<std::string> log;
    TImportBankdatenCsv imp(*dm, [&](const std::string& z) { log.push_back(z); });
    imp.Importiere(inst.dir / "fehlt.csv");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Datei nicht gefunden: ", 0), 0u);
}

}  // namespace
}  // namespace ymo::client::billing::test
