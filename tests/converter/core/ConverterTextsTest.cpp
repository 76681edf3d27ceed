#include "converter/core/ConverterTexts.h"

#include <gtest/gtest.h>

#include "converter/core/BankDataBuild.h"
#include "converter/core/Clock.h"
#include "converter/core/ConverterUtils.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter {
namespace {

std::string errorText(int64_t code, const PaymentFields& base = {}) {
    PaymentFields p = base;
    p.resultCode = code;
    std::string t;
    SepaErrorText(p, t);
    return utf8(t);
}

TEST(SepaErrorTextTest, TextsWithTheirRecordFields) {
    PaymentFields p;
    p.orderingBankCode = "37040044";
    p.orderingAccount = "532013000";
    p.orderingBic = "COBADEFFXXX";
    p.counterBankCode = "10000000";
    p.counterAccount = "123";
    p.counterIban = "DE00";
    EXPECT_EQ(errorText(0), "Es ist kein Fehler aufgetreten.");
    EXPECT_EQ(errorText(2), "Bitte prüfen Sie die IBAN des Empfängers der Zahlung.");
    EXPECT_EQ(errorText(-167, p),
              "Die Kontonummer 532013000 ist bezogen auf die Bankleitzahl 37040044 ungültig.");
    EXPECT_EQ(errorText(-170, p),
              "Die Bank des Auftraggebers  ist für B2B-Lastschriften über SEPA nicht erreichbar "
              "(BLZ=37040044).");
    EXPECT_EQ(errorText(-164, p),
              "Die Bank des Auftraggebers ist über SEPA nicht erreichbar (BIC=COBADEFFXXX).");
    EXPECT_EQ(errorText(-111, p),
              "Für die BLZ 10000000 und Kto-Nr. 123 kann keine eindeutige IBAN ermittelt werden.");
    EXPECT_EQ(errorText(-103, p), "Die Empfänger-IBAN ist ungültig (IBAN=DE00).");
    EXPECT_EQ(errorText(-163),
              "Das Ausführungsdatumist ungültig, oder liegt in der Vergangenheit.");
    EXPECT_EQ(errorText(-160), "Es wurde kein Mandat angegeben");
    EXPECT_EQ(errorText(-154), "Unbekannter Fehler.");
    // Only the low 32 bits choose the text.
    EXPECT_EQ(errorText((int64_t{5} << 32) | 0xFFFFFF98u),
              errorText(-103, p).substr(0, 0) + "Es wurde kein Betrag angegeben.");
}

TEST(DtaCheckTextTest, OneOrTwoLines) {
    std::string a, b;
    ASSERT_TRUE(DtaCheckText(-21, a, b));
    EXPECT_EQ(utf8(a), "Die Summe der C-Sätze im E-Satz stimmt nicht");
    EXPECT_EQ(utf8(b), "mit der Anzahl der C-Sätze überein.");
    ASSERT_TRUE(DtaCheckText(-3, a, b));
    EXPECT_EQ(b, "");
    EXPECT_FALSE(DtaCheckText(-2, a, b));
}

TEST(ExtractDtaTagsTest, TagsGoToTheMandateDataAndTheirTextsAreCleared) {
    PinnedClock clock({2014, 3, 5, 0});
    setCurrentClock(&clock);
    DtaTagTexts texts;
    texts[0] = "Beitrag 2014";
    texts[1] = "//seq frst";
    texts[2] = "//MID Mitglied-4711 ";
    texts[3] = "//MDAT 1.2.14";
    texts[4] = "//IBA de89 3704 0044 0532";
    texts[5] = "//EIBA 0130 00";
    texts[6] = "//BIC cobadeff";
    texts[14] = "//NR 12345678901";
    texts[15] = "Verein";
    DtaTagData d;
    ExtractDtaTags(texts, d);
    EXPECT_EQ(d.sequenceType, "FRST");
    EXPECT_EQ(d.mandateId, "Mitglied-4711");
    EXPECT_EQ(DayToDottedDate(d.mandateDate), "01.02.2014");
    EXPECT_EQ(d.iban, "DE89370400440532013000");
    EXPECT_EQ(d.bic, "COBADEFF");
    EXPECT_EQ(d.number, "1234567890");
    EXPECT_EQ(texts[0], "Beitrag 2014");
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(texts[static_cast<size_t>(i)], "") << i;
    EXPECT_EQ(texts[14], "");
    EXPECT_EQ(texts[15], "Verein");

    DtaTagTexts bad;
    bad[0] = "//MDAT 31.02.14";
    bad[1] = "//SEQ XYZW";
    DtaTagData none;
    ExtractDtaTags(bad, none);
    EXPECT_EQ(none.mandateDate, 0);
    EXPECT_EQ(none.sequenceType, "");
    setCurrentClock(nullptr);
}

TEST(KonvertFileTest, TwelveFieldsAndOnlyWhileOpen) {
    testing::TempDir dir;
    BlzEntry e;
    e.record.bankCode = 37040044;
    e.record.shortName = ansi("Commerzbank Köln");
    WriteBlzDat(dir.path(), {e});
    RecordStore store;
    store.start(false, 100);
    BankDataFiles bank(store);
    bank.setDataFolder(pathToAnsi(dir.path()));

    KonvertLineData d{"37040044", "532013000", "COBADEFFXXX", "DE89370400440532013000",
                      "00",       "37040044"};
    KonvertLineData failed{"12345678", "1", "", "", "16", "12345678"};
    EXPECT_EQ(KonvertFile::FormatLine(failed, ""), "DE;;;;;12345678;1;;;;;16");

    KonvertFile file;
    file.WriteKonvertFileLine(d);  // not open: nothing, no failure
    ASSERT_TRUE(file.open(dir / "Converted.csv"));
    file.WriteKonvertFileLine(d);  // KONVERT-BANK-NAME = 0: empty third field
    file.setBankNames(&bank);
    file.WriteKonvertFileLine(d);
    file.WriteKonvertFileLine(failed);
    file.close();
    auto lines = testing::readAnsiLines(dir / "Converted.csv");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "DE;;;;;37040044;532013000;;COBADEFFXXX;DE89370400440532013000;;00",
                         "DE;;Commerzbank Köln;;;37040044;532013000;;COBADEFFXXX;"
                         "DE89370400440532013000;;00",
                         "DE;;;;;12345678;1;;;;;16"}));
}

TEST(NextCsvFieldTest, QuotedFieldsKeepTheirSeparator) {
    struct Case {
        CsvLayout layout;
        const char* line;
        std::vector<std::string> fields;
    } cases[] = {
        {{';', '"'}, "a;\"b;c\";d", {"a", "b;c", "d"}},
        {{';', 'K'}, "a;\"b;c\";d", {"a", "\"b", "c\"", "d"}},
        {{'T', 'K'}, " a \t b", {"a", "b"}},
        {{',', '\''}, "'x',  y ,", {"x", "y", ""}},
        {{';', 'K', true}, " a ; b", {" a ", " b"}},
    };
    for (const auto& c : cases) {
        std::string line = c.line;
        std::vector<std::string> got;
        for (size_t i = 0; i < c.fields.size(); ++i) {
            std::string f;
            NextCsvField(c.layout, line, f);
            got.push_back(f);
        }
        EXPECT_EQ(got, c.fields) << c.line;
        EXPECT_EQ(line, "") << c.line;
    }
}

TEST(FormatAmountSeparatorsTest, ControlFileSeparators) {
    std::string t;
    FormatAmountSeparators('.', ',', t, 123456789);
    EXPECT_EQ(t, "1.234.567,89");
    FormatAmountSeparators(',', '.', t, 123456789);
    EXPECT_EQ(t, "1,234,567.89");
    FormatAmountSeparators('K', ',', t, 123456789);
    EXPECT_EQ(t, "1234567,89");
    FormatAmountSeparators('K', '.', t, -5);
    EXPECT_EQ(t, "-0.05");
}

}  // namespace
}  // namespace ymo::converter
