// Job XML_LESEN: pain documents written by the converter's own job CSV and read
// back by the real Zahllauf program give the CSV values they were made of; the
// reader's refusals; the CSV layouts (presets, separators, amount format) and
// the protection of the columns against outside text.

#include <gtest/gtest.h>

#include "converter/jobs/BatchParams.h"
#include "converter/jobs/JobXmlLesen.h"
#include "tests/converter/dtajob/ConverterRunSupport.h"

namespace ymo::converter {
namespace {

using testing::containsLine;
using testing::Installation;
namespace fs = std::filesystem;

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> f;
    size_t start = 0;
    while (true) {
        size_t end = line.find(';', start);
        f.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return f;
        start = end + 1;
    }
}

struct Payment {
    std::string name, iban, bic, amount, purpose, mandate, mandateDate;
};

// The 26 fields of job CSV's preset 1: ordering party, counterparty, amount,
// purpose, creditor identifier, sequence, mandate, execution date.
std::string csvLine(const Payment& p) {
    std::vector<std::string> f = {"SCHUETZENVEREIN MUSTERDORF",
                                  "",
                                  "",
                                  "COBADEFFXXX",
                                  "DE89370400440532013000",
                                  p.name,
                                  "",
                                  "",
                                  p.bic,
                                  p.iban,
                                  p.amount,
                                  p.purpose,
                                  "DE98ZZZ09999999999",
                                  "RCUR",
                                  p.mandate,
                                  p.mandateDate};
    for (int i = 17; i <= 25; ++i)
        f.push_back("");
    f.push_back("30042025");
    std::string line;
    for (size_t i = 0; i < f.size(); ++i)
        line += (i == 0 ? "" : ";") + f[i];
    return line;
}

TEST(XmlLesenProcessTest, PainWrittenByTheConverterReadsBackToTheOriginalCsvValues) {
    const std::vector<Payment> table = {
        {"MAX MUSTERMANN", "DE02120300000000202051", "BYLADEM1001", "12,50",
         "Mitgliedsbeitrag 2025 Rechnung 4711", "VM-1001", "15012020"},
        {"ERIKA MUSTERFRAU", "DE02500105170137075030", "INGDDEFFXXX", "1234,56",
         "Beitrag/Jugend (2 Kinder) + Startgeld", "VM-1002", "01022021"},
        {"HANS MEIER", "DE02120300000000202051", "BYLADEM1001", "0,01", "Kleinstbetrag?",
         "VM.1003:A", "31122019"},
    };
    for (const bool debit : {true, false}) {
        SCOPED_TRACE(debit ? "debits" : "credit transfers");
        Installation inst;
        std::vector<std::string> input;
        for (const auto& p : table)
            input.push_back(csvLine(p));
        testing::writeAnsiLines(inst.file("Zahlungen.csv"), input);
        inst.run({"AUFTRAG=CSV", std::string("LASTSCHRIFT=") + (debit ? "1" : "0"),
                  "CSV-STANDARD=1", "TRENNZEICHEN=;", "TAUSEND=K", "KOMMA=,",
                  "INPUT-FILE=Zahlungen.csv", "XML-DATEI-LAST=Zahlungen.xml",
                  "XML-DATEI-UEBW=Zahlungen.xml", "ERGEBNIS-LAST=E.txt", "FEHLER-LAST=F.txt",
                  "ERGEBNIS-UEBW=E.txt", "FEHLER-UEBW=F.txt"});
        ASSERT_TRUE(fs::exists(inst.file("Zahlungen.xml")));

        inst.run({"AUFTRAG=XML_LESEN", "INPUT-FILE=Zahlungen.xml", "OUTPUT-FILE=Zurueck.csv",
                  "CSV-STANDARD=1", "TRENNZEICHEN=;", "TAUSEND=K", "KOMMA=,"});
        auto log = inst.log();
        EXPECT_TRUE(containsLine(log, "  0       Alles verlief erfolgreich!"));
        EXPECT_TRUE(containsLine(log, "        3 Datensätze wurden ausgelesen."));
        auto lines = inst.lines("Zurueck.csv");
        ASSERT_EQ(lines.size(), table.size());
        for (size_t i = 0; i < table.size(); ++i) {
            const Payment& p = table[i];
            auto f = split(lines[i]);
            ASSERT_EQ(f.size(), 27u) << lines[i];
            std::vector<std::string> expected = {"SCHUETZENVEREIN MUSTERDORF",
                                                 "",
                                                 "",
                                                 "COBADEFFXXX",
                                                 "DE89370400440532013000",
                                                 p.name,
                                                 "",
                                                 "",
                                                 p.bic,
                                                 p.iban,
                                                 p.amount,
                                                 p.purpose,
                                                 debit ? "DE98ZZZ09999999999" : "",
                                                 debit ? "RCUR" : "",
                                                 debit ? p.mandate : "",
                                                 debit ? p.mandateDate : ""};
            for (int k = 17; k <= 25; ++k)
                expected.push_back("");
            expected.push_back("30042025");
            expected.push_back("");
            EXPECT_EQ(f, expected) << lines[i];
        }
        EXPECT_TRUE(inst.tempFolderEmpty());
    }
}

TEST(XmlLesenProcessTest, DocumentsThatCannotBeReadEndTheJobWithTheirCodeAndNoCsv) {
    const std::string blockWithout =
        "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.001.003.03\"><CstmrCdtTrfInitn>"
        "<GrpHdr><MsgId>M</MsgId><InitgPty><Nm>X</Nm></InitgPty></GrpHdr>"
        "<PmtInf><Dbtr><Nm>A</Nm></Dbtr><CdtTrfTxInf><Amt><InstdAmt Ccy=\"EUR\">1.00</InstdAmt>"
        "</Amt></CdtTrfTxInf></PmtInf><PmtInf><Dbtr><Nm>B</Nm></Dbtr></PmtInf>"
        "</CstmrCdtTrfInitn></Document>";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"kein XML <", " -1       Die XML-Datei konnte nicht geöffnet werden!"},
        {"<Document><Other/></Document>",
         " -3       Es konnte keine gültige XML-Datei gefunden werden!"},
        {testing::readBytes(testing::testData("camt/test-pain-parse-00100103.xml")),
         " -4       Es wurde kei gültiger Group-Header gefunden!"},
        {"<Document><CstmrDrctDbtInitn><GrpHdr><InitgPty/></GrpHdr></CstmrDrctDbtInitn>"
         "</Document>",
         " -5       Es wurden keine Sammlerdaten (PmInfo) gefunden!"},
        {blockWithout, " -6       Es wurden keine Transaktionsdaten (TxInfo) gefunden!"},
    };
    for (const auto& [xml, text] : cases) {
        SCOPED_TRACE(text);
        Installation inst;
        testing::writeBytes(inst.file("in.xml"), xml);
        inst.run(
            {"AUFTRAG=XML_LESEN", "INPUT-FILE=in.xml", "OUTPUT-FILE=out.csv", "CSV-STANDARD=1"});
        auto log = inst.log();
        EXPECT_TRUE(containsLine(log, text)) << (log.size() > 1 ? log[1] : "");
        EXPECT_FALSE(fs::exists(inst.file("out.csv")));
    }
}

PaymentRecord debitRecord() {
    PaymentRecord r;
    r.Kind = kKindDirectDebit;
    r.OrderingName = "VEREIN";
    r.CounterName = "MAX";
    r.CounterIban = "DE02120300000000202051";
    r.Amount = 123456;
    r.SeqTp = "FRST";
    r.LocalInstrument = 1;
    return r;
}

TEST(XmlLesenCsvTest, LayoutsAndAmountFormats) {
    struct Case {
        const char* what;
        uint8_t preset;
        std::string thousands, decimal, quote;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // Preset 2: only the columns put, without gaps.
        {"preset 2", 2, ".", ",", "",
         "VEREIN;;;MAX;;DE02120300000000202051;1.234,56;;;FRST;;;;;;;;;;;;B2B;L"},
        {"no thousands", 2, "K", ",", "",
         "VEREIN;;;MAX;;DE02120300000000202051;1234,56;;;FRST;;;;;;;;;;;;B2B;L"},
        {"quoted", 2, "K", ",", "\"",
         "\"VEREIN\";\"\";\"\";\"MAX\";\"\";\"DE02120300000000202051\";\"1234,56\";\"\";\"\";"
         "\"FRST\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"B2B\";\"L\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BatchParams p;
        p.columns[0] = c.preset;
        for (size_t i = 1; i <= 29; ++i)
            p.columns[i] = static_cast<uint8_t>(i);
        for (size_t i : {2, 3, 7, 8, 17})
            p.columns[i] = 0;
        p.TAUSEND = c.thousands;
        p.KOMMA = c.decimal;
        p.BEGRENZUNG = c.quote;
        p.TRENNZEICHEN = ";";
        EXPECT_EQ(PaymentCsvLine(debitRecord(), p), c.expected);
    }

    // Preset 1 with no CSVPOS- keys: 27 fields, the unused columns empty.
    BatchParams p;
    p.columns[0] = 1;
    for (size_t i = 1; i <= 27; ++i)
        p.columns[i] = static_cast<uint8_t>(i);
    PaymentRecord r = debitRecord();
    r.MandateDate = 0;
    EXPECT_EQ(split(PaymentCsvLine(r, p)).size(), 27u);
}

TEST(XmlLesenCsvTest, OutsideTextCannotShiftColumnsOrBecomeAFormula) {
    BatchParams p;
    p.columns[0] = 1;
    for (size_t i = 1; i <= 27; ++i)
        p.columns[i] = static_cast<uint8_t>(i);
    p.TRENNZEICHEN = ";";
    PaymentRecord r = debitRecord();
    r.CounterName = "Meier; Müller";
    r.RemittanceText = "=HYPERLINK(\"http://x\")";
    r.OrderingName = "@SUMME";
    r.MandateId = "-1+1";
    std::string line = PaymentCsvLine(r, p);
    auto f = split(line);
    EXPECT_EQ(f[0], "'@SUMME");
    EXPECT_EQ(f[5] + ";" + f[6], "\"Meier; Müller\"");  // one field, split here only by the test
    EXPECT_EQ(f.back(), "");
    EXPECT_NE(line.find("\"'=HYPERLINK(\"\"http://x\"\")\""), std::string::npos) << line;
    EXPECT_NE(line.find(";'-1+1;"), std::string::npos) << line;
}

TEST(XmlLesenReaderTest, BlockValuesDoNotComeFromTransactionsAndTextsAreDecoded) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.008.003.02\"><CstmrDrctDbtInitn>"
        "<GrpHdr><MsgId>M</MsgId><InitgPty><Nm>X</Nm></InitgPty></GrpHdr>"
        "<PmtInf><PmtTpInf><LclInstrm><Cd>COR1</Cd></LclInstrm><SeqTp>OOFF</SeqTp></PmtTpInf>"
        "<ReqdColltnDt>2025-04-30</ReqdColltnDt><Cdtr><Nm>Schützen &amp; Co</Nm></Cdtr>"
        "<CdtrAcct><Id><IBAN>DE89370400440532013000</IBAN></Id></CdtrAcct>"
        "<DrctDbtTxInf><Amt><InstdAmt Ccy=\"EUR\">10.005</InstdAmt></Amt>"
        "<UltmtCdtr><Nm>Only the transaction's</Nm></UltmtCdtr>"
        "<MndtRltdInf><MndtId>M1</MndtId><DtOfSgntr>2020-01-15</DtOfSgntr></MndtRltdInf>"
        "<Dbtr><Nm>Jürgen</Nm></Dbtr><RmtInf><Ustrd>Größe</Ustrd></RmtInf>"
        "</DrctDbtTxInf></PmtInf></CstmrDrctDbtInitn></Document>";
    std::vector<PaymentRecord> records;
    ASSERT_EQ(ReadPainDocument(xml,
                               [&records](const PaymentRecord& r) {
                                   records.push_back(r);
                                   return true;
                               }),
              0);
    ASSERT_EQ(records.size(), 1u);
    const PaymentRecord& r = records[0];
    EXPECT_EQ(r.Kind, kKindDirectDebit);
    EXPECT_EQ(r.LocalInstrument, 2);
    EXPECT_EQ(r.SeqTp, "OOFF");
    EXPECT_EQ(r.UltimateName, "");
    EXPECT_EQ(r.Amount, 1000);  // 1000.5 cents, half to even
    EXPECT_EQ(utf8(r.OrderingName), "Schützen & Co");
    EXPECT_EQ(utf8(r.CounterName), "Jürgen");
    EXPECT_EQ(utf8(r.RemittanceText), "Größe");
    EXPECT_EQ(r.MandateId, "M1");
    EXPECT_EQ(r.OrderingIban, "DE89370400440532013000");
}

}  // namespace
}  // namespace ymo::converter
