// Job CAMT on the public camt samples and on statements written here for the
// cases the samples do not show; archives are real zip files.

#include <gtest/gtest.h>

#include "converter/core/BankDataBuild.h"
#include "converter/core/Clock.h"
#include "converter/jobs/JobCamt.h"
#include "converter/jobs/ZahllaufRun.h"
#include "platform/zip/Zip.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter {
namespace {

using testing::readAnsiLines;
using testing::readBytes;
using testing::TempDir;
using testing::testData;
namespace fs = std::filesystem;

// Key index of the CAMTPOS- keys used below.
enum Key {
    ART = 1,
    DATUM = 2,
    ZEIT = 3,
    KTO_IBAN = 8,
    SALDO_DAT_A = 11,
    SALDO_DAT_E = 12,
    SALDO_A = 13,
    SALDO_E = 14,
    SH_A = 15,
    SH_E = 16,
    BUDAT = 17,
    VALUTA = 18,
    BETRAG = 19,
    SH = 20,
    CRED_NAME = 21,
    CRED_IBAN = 24,
    DEBT_NAME = 25,
    DEBT_IBAN = 28,
    ZWECK1 = 29,
    TSALDO_CODE_1 = 35,
    NUM_BUCHUNG = 52,
    NUM_TX = 53,
    ENDTOEND = 54,
    CODE = 55,
    CODE_GVC = 57,
    MANDAT = 60,
    R_BIC = 61,
    R_GRUND = 62,
};

CamtSettings settingsWith(const std::vector<Key>& keys) {
    CamtSettings s;
    s.format = CsvOutFormatOf(";", "");
    s.thousands = '.';
    s.decimal = ',';
    int column = 0;
    for (Key k : keys)
        s.columns[static_cast<size_t>(29 + k)] = static_cast<uint8_t>(++column);
    return s;
}

struct Reading {
    int code = 0;
    std::vector<std::string> lines;  // UTF-8
    std::vector<std::string> reports;
};

Reading readFile(const CamtSettings& s, const fs::path& file) {
    Reading r;
    CamtReader reader(
        s, [&](const std::string& l) { r.lines.push_back(utf8(l)); },
        [&](const std::string& l) { r.reports.push_back(utf8(l)); });
    r.code = reader.ReadCamtFile(pathToAnsi(file));
    EXPECT_EQ(reader.linesWritten(), static_cast<int64_t>(r.lines.size()));
    return r;
}

Reading readText(const CamtSettings& s, const std::string& xml) {
    Reading r;
    CamtReader reader(
        s, [&](const std::string& l) { r.lines.push_back(utf8(l)); },
        [&](const std::string& l) { r.reports.push_back(utf8(l)); });
    r.code = reader.ReadCamtBytes(xml);
    return r;
}

TEST(JobCamtTest, PublicSamplesAreReadWithTheirValues) {
    CamtSettings s = settingsWith({ART, DATUM, ZEIT, KTO_IBAN, BUDAT, VALUTA, BETRAG, SH, DEBT_NAME,
                                   DEBT_IBAN, CRED_NAME, ZWECK1, NUM_BUCHUNG, NUM_TX, CODE});
    struct Case {
        const char* file;
        std::vector<std::string> lines;
    } cases[] = {
        {"camt053.v2.minimal.xml",
         {"53;10.03.2015;18:43.50;NL26VAYB8060476890;31.12.2014;02.01.2015;8,85;CRDT;NAME NAME;"
          "NL56AGDH9619008421;Company Name;;1;1;544"}},
        // Both statements of the file (the second one debits 7,00).
        {"camt053.v2.multi.statement.xml",
         {"53;10.03.2015;18:43.50;NL26VAYB8060476890;31.12.2014;02.01.2015;8,85;CRDT;;;"
          "Company Name 1;Transaction Description 1;1;1;544",
          "53;10.03.2015;18:43.50;NL26VAYB8060476890;31.12.2014;02.01.2015;7,00;DBIT;;;"
          "Company Name 2;Transaction Description 2;1;1;544"}},
        // One line per entry: the first of its three details. The account has no
        // IBAN, the booking date is given as a time stamp only.
        {"camt054.v2.xml",
         {"54;18.10.2007;12:30.00;;;18.10.2007;200.000,00;DBIT;MUELLER;;;"
          "Unstructured Remittance Information V1;1;1;"}},
        {"test-camt-parse-05200102.xml",
         {"52;23.07.2018;12:43.32;DE12345678901234567890;20.07.2018;21.07.2018;10,00;CRDT;"
          "Max Mustermann;DE12345678901234567891;Erika Empfaenger;Verwendungszweck 1;1;1;"
          "NSTO+152+9201+000",
          "52;23.07.2018;12:43.32;DE12345678901234567890;20.07.2018;22.07.2018;0,50;CRDT;"
          "Bert Bezahler;DE12345678901234567892;Erika Empfaenger;Verwendungszweck 2;2;1;"
          "NSTO+152+9201+000"}},
    };
    for (const Case& c : cases) {
        Reading r = readFile(s, testData(std::string("camt/") + c.file));
        EXPECT_EQ(r.code, 0) << c.file;
        EXPECT_EQ(r.lines, c.lines) << c.file;
    }
}

TEST(JobCamtTest, BalanceSlotsAndAmountsWithFiveDecimals) {
    CamtSettings s = settingsWith({BETRAG, SALDO_DAT_A, SALDO_A, SALDO_E, SALDO_DAT_E});
    for (int slot = 0; slot < 5; ++slot)
        for (int part = 0; part < 4; ++part)
            s.columns[static_cast<size_t>(29 + 32 + 4 * slot + part)] =
                static_cast<uint8_t>(6 + 4 * slot + part);
    // The first five balances fill the slots; the PRCD balance opens the running
    // balance and its date, the CLBD balance gives the closing date.
    Reading r = readFile(s, testData("camt/camt053.v2.all-balance-types.xml"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.lines,
              (std::vector<std::string>{"8,85;21.01.2015;2,02;10,87;22.01.2015;"
                                        "21.01.2015;1,01;CRDT;OPBD;21.01.2015;2,02;CRDT;PRCD;"
                                        "22.01.2015;3,03;CRDT;OPAV;22.01.2015;4,04;CRDT;CLBD;"
                                        "23.01.2015;5,05;CRDT;CLAV"}));
    s = settingsWith({BETRAG, SH});
    r = readFile(s, testData("camt/camt053.v2.five.decimals.xml"));
    EXPECT_EQ(r.lines, (std::vector<std::string>{"8,85;CRDT"}));
}

TEST(JobCamtTest, ReturnedDebitShowsBalanceMandateAndReturnReason) {
    CamtSettings s =
        settingsWith({SALDO_DAT_A, SALDO_DAT_E, SALDO_A, SH_A, SALDO_E, SH_E, BETRAG, SH, DEBT_NAME,
                      DEBT_IBAN, CRED_NAME, MANDAT, ZWECK1, R_BIC, R_GRUND, TSALDO_CODE_1});
    Reading r = readFile(s, testData("camt/test-camt-ruecklastschrift.xml"));
    EXPECT_EQ(r.code, 0);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0],
              "25.03.2021;26.03.2021;100,00;CRDT;47,00;CRDT;53,00;DBIT;Sven Schuldner;"
              "DES1234567890;Erwin Einzieher;TEST1234;RUECKLASTSCHRIFT Sonstige Gruende;TEST1234;"
              "MS03;PRCD");
}

TEST(JobCamtTest, DebitEntriesCanNameTheOtherPartyInTheDebtorColumns) {
    CamtSettings s = settingsWith({DEBT_NAME, DEBT_IBAN, CRED_NAME});
    s.beteiligter = true;
    Reading r = readFile(s, testData("camt/test-camt-ruecklastschrift.xml"));
    EXPECT_EQ(r.lines, (std::vector<std::string>{"Erwin Einzieher;DEE1234567890;Erwin Einzieher"}));
    // A credit entry keeps its debtor.
    r = readFile(s, testData("camt/test-camt-parse-05200102.xml"));
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0], "Max Mustermann;DE12345678901234567891;Erika Empfaenger");
}

TEST(JobCamtTest, FilesThatAreNoStatementsAreRefused) {
    CamtSettings s = settingsWith({ART});
    TempDir dir;
    testing::writeBytes(dir / "broken.xml", "<Document><BkToCstmrStmt>");
    struct Case {
        fs::path file;
        int code;
    } cases[] = {
        {testData("camt/camt053.v2.wrong.xml"), kCamtNoMessage},  // no statement
        {testData("camt/test-pain-parse-00100103.xml"), kCamtNoMessage},
        {dir / "broken.xml", kCamtNotLoaded},
        {dir / "missing.xml", kCamtNotLoaded},
    };
    for (const Case& c : cases) {
        Reading r = readFile(s, c.file);
        EXPECT_EQ(r.code, c.code) << c.file;
        EXPECT_TRUE(r.lines.empty());
    }
}

// A statement with an opening balance of 100,00 debit and three entries.
const char* kStatement = R"(<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02"><BkToCstmrStmt>
<GrpHdr><MsgId>1</MsgId><CreDtTm>2024-02-30T10:00:00</CreDtTm></GrpHdr>
<Stmt><Acct><Id><IBAN>DE89370400440532013000</IBAN></Id></Acct>
<Bal><Tp><CdOrPrtry><Cd>PRCD</Cd></CdOrPrtry></Tp><Amt Ccy="EUR">100.00</Amt>
<CdtDbtInd>DBIT</CdtDbtInd><Dt><Dt>2024-03-01</Dt></Dt></Bal>
<Ntry><Amt Ccy="EUR">150.00</Amt><CdtDbtInd>CRDT</CdtDbtInd>
<NtryDtls><Btch><NbOfTxs>3</NbOfTxs></Btch>
<TxDtls><Refs><EndToEndId>A</EndToEndId></Refs><AmtDtls><TxAmt><Amt Ccy="EUR">100.00</Amt></TxAmt></AmtDtls>
<RltdPties><Dbtr><Nm>=HYPERLINK("http://x")</Nm></Dbtr></RltdPties>
<RmtInf><Ustrd>Beitrag; 2024</Ustrd><Ustrd>zwei</Ustrd></RmtInf></TxDtls>
<TxDtls><Refs><EndToEndId>B</EndToEndId></Refs>
<RltdPties><Dbtr><Nm>M&#xFC;ller</Nm></Dbtr></RltdPties></TxDtls>
<TxDtls><Refs><EndToEndId>C</EndToEndId></Refs><AmtDtls><TxAmt><Amt Ccy="EUR">20.005</Amt></TxAmt></AmtDtls>
<BkTxCd><Prtry><Cd>NTRF+166+9310+997</Cd></Prtry></BkTxCd></TxDtls>
</NtryDtls></Ntry>
<Ntry><Amt Ccy="EUR">30.00</Amt><CdtDbtInd>DBIT</CdtDbtInd>
<BookgDt><Dt>2024-03-04</Dt></BookgDt></Ntry>
</Stmt></BkToCstmrStmt></Document>)";

TEST(JobCamtTest, OneLinePerEntryOrPerDetailWithTheRunningBalance) {
    CamtSettings s =
        settingsWith({NUM_BUCHUNG, NUM_TX, ENDTOEND, SALDO_A, SH_A, BETRAG, SH, SALDO_E, SH_E});
    Reading perEntry = readText(s, kStatement);
    EXPECT_EQ(perEntry.code, 0);
    EXPECT_EQ(perEntry.lines, (std::vector<std::string>{
                                  "1;1;A;100,00;DBIT;150,00;CRDT;50,00;CRDT",
                                  // An entry without details is written as well.
                                  "2;0;;50,00;CRDT;30,00;DBIT;20,00;CRDT",
                              }));

    s.sammler = true;
    Reading perDetail = readText(s, kStatement);
    // Each detail with its own amount; one without keeps the entry's amount,
    // which no earlier detail has changed.
    EXPECT_EQ(perDetail.lines, (std::vector<std::string>{
                                   "1;1;A;100,00;DBIT;100,00;CRDT;0,00;CRDT",
                                   "1;2;B;0,00;CRDT;150,00;CRDT;150,00;CRDT",
                                   "1;3;C;150,00;CRDT;20,00;CRDT;170,00;CRDT",
                                   "2;0;;170,00;CRDT;30,00;DBIT;140,00;CRDT",
                               }));
}

// One entry whose details come in two groups (two batches booked together).
const char* kTwoGroups = R"(<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02"><BkToCstmrStmt>
<GrpHdr><MsgId>1</MsgId></GrpHdr>
<Stmt><Acct><Id><IBAN>DE89370400440532013000</IBAN></Id></Acct>
<Ntry><Amt Ccy="EUR">60.00</Amt><CdtDbtInd>CRDT</CdtDbtInd>
<NtryDtls><TxDtls><Refs><EndToEndId>A1</EndToEndId></Refs></TxDtls>
<TxDtls><Refs><EndToEndId>A2</EndToEndId></Refs></TxDtls></NtryDtls>
<NtryDtls><TxDtls><Refs><EndToEndId>B1</EndToEndId></Refs></TxDtls>
<TxDtls><Refs><EndToEndId>B2</EndToEndId></Refs></TxDtls></NtryDtls>
</Ntry></Stmt></BkToCstmrStmt></Document>)";

TEST(JobCamtTest, WithoutSammlerTheFirstDetailOfEachGroupIsWritten) {
    CamtSettings s = settingsWith({NUM_BUCHUNG, NUM_TX, ENDTOEND});
    EXPECT_EQ(readText(s, kTwoGroups).lines, (std::vector<std::string>{"1;1;A1", "1;1;B1"}));
    s.sammler = true;
    EXPECT_EQ(readText(s, kTwoGroups).lines,
              (std::vector<std::string>{"1;1;A1", "1;2;A2", "1;1;B1", "1;2;B2"}));
}

TEST(JobCamtTest, OutsideTextIsQuotedAndDefused) {
    CamtSettings s = settingsWith({DEBT_NAME, ZWECK1, CODE, CODE_GVC, DATUM, BUDAT});
    Reading r = readText(s, kStatement);
    ASSERT_EQ(r.lines.size(), 2u);
    // An impossible creation date gives an empty field.
    EXPECT_EQ(r.lines[0], "\"'=HYPERLINK(\"\"http://x\"\")\";\"Beitrag; 2024\";;;;");
    EXPECT_EQ(r.lines[1], ";;;;;04.03.2024");
    s.sammler = true;
    s.format = CsvOutFormatOf(";", "\"");
    r = readText(s, kStatement);
    ASSERT_EQ(r.lines.size(), 4u);
    EXPECT_EQ(r.lines[1], "\"Müller\";\"\";\"\";\"\";\"\";\"\"");
    EXPECT_EQ(r.lines[2], "\"\";\"\";\"NTRF+166+9310+997\";\"166\";\"\";\"\"");
}

TEST(JobCamtTest, CreditTextsAndASingleColumn) {
    CamtSettings s = settingsWith({ART});
    Reading r = readText(s, kStatement);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"53", "53"}));

    BatchParams p;
    p.CAMT_CREDIT = "HABEN";
    p.CAMT_DEBIT = "SOLL";
    p.columns[29 + SH] = 1;
    p.TRENNZEICHEN = ";";
    r = readText(CamtSettingsOf(p), kStatement);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"HABE", "SOLL"}));
}

TEST(JobCamtTest, AmountsAndBankTransactionCodes) {
    struct Amount {
        const char* text;
        int64_t cents;
    } amounts[] = {{"8.85", 885},
                   {"2700", 270000},
                   {"1.125", 112},
                   {"1.135", 114},
                   {"1.12501", 113},
                   {"0.005", 0},
                   {"-3.5", -350},
                   {"", 0},
                   {"12a", 0},
                   {".", 0},
                   {"1234567890123456", 0},
                   {"999999999999999.99999", 99999999999999999 + 1}};
    for (const Amount& a : amounts)
        EXPECT_EQ(CamtAmountCents(a.text), a.cents) << a.text;

    using Parts = std::array<std::string, 4>;
    EXPECT_EQ(SplitBankTransactionCode("NTRF+020+00900+997"),
              (Parts{"NTRF", "020", "00900", "997"}));
    EXPECT_EQ(SplitBankTransactionCode("544"), (Parts{"544", "", "", ""}));
    EXPECT_EQ(SplitBankTransactionCode("NMSC+ 201 "), (Parts{"NMSC", "201", "", ""}));
    EXPECT_EQ(SplitBankTransactionCode("ABCDE+12345+12345678901+12345"),
              (Parts{"ABCD", "123", "1234567890", "123"}));
}

std::string sampleBytes(const char* name) {
    return readBytes(testData(std::string("camt/") + name));
}

TEST(JobCamtTest, ArchiveReadsEveryStatementAndReportsTheFilesItCannot) {
    TempDir dir;
    {
        zip::ZipWriter w(dir / "konto.zip");
        w.addBytes("2015/camt053.xml", sampleBytes("camt053.v2.minimal.xml"));
        w.addBytes("readme.txt", "no statement");
        w.addBytes("defekt.xml", "<Document>");
        w.addBytes("2018/Juli/report.XML", sampleBytes("test-camt-parse-05200102.xml"));
        w.addBytes("pain.xml", sampleBytes("test-pain-parse-00100103.xml"));
        w.close();
    }
    CamtSettings s = settingsWith({ART, NUM_BUCHUNG});
    Reading r;
    CamtReader reader(
        s, [&](const std::string& l) { r.lines.push_back(utf8(l)); },
        [&](const std::string& l) { r.reports.push_back(utf8(l)); });
    EXPECT_EQ(reader.RunCamtZip(pathToAnsi(dir / "konto.zip")), kCamtNotLoaded);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"53;1", "52;1", "52;2"}));
    EXPECT_EQ(
        r.reports,
        (std::vector<std::string>{
            " -1       Die Datei \"defekt.xml\" aus der ZIP-Datei wurde nicht ausgelesen: Die "
            "XML-Datei konnte nicht geöffnet werden!",
            " -2       Die Datei \"pain.xml\" aus der ZIP-Datei wurde nicht ausgelesen: Die "
            "Dateiart ist ungültig!"}));

    testing::writeBytes(dir / "kaputt.zip", std::string("PK\x03\x04", 4) + "garbage");
    EXPECT_EQ(reader.RunCamtZip(pathToAnsi(dir / "kaputt.zip")), kCamtZipCorrupt);
    EXPECT_EQ(reader.RunCamtZip(pathToAnsi(dir / "fehlt.zip")), kCamtZipMissing);
}

// Whole runs of the converter with job CAMT.
class CamtRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setCurrentClock(&clock);
        BlzEntry e;
        e.record.bankCode = 37040044;
        WriteBlzDat(dir.path(), {e});
        WriteSepaDat(dir.path(), {}, {}, {}, 3);
        fs::create_directories(dir / "Temp");
    }
    void TearDown() override { setCurrentClock(nullptr); }
    void run(const std::string& input, std::vector<std::string> extra = {}) {
        std::vector<std::string> lines = {
            "AUFTRAG=CAMT",
            "DATAPFAD=" + dir.path().string(),
            "TEMPPFAD=" + (dir / "Temp").string(),
            "LOGFILE=" + (dir / "Lauf.log").string(),
            "INPUT-FILE=" + input,
            "OUTPUT-FILE=" + (dir / "Umsatz.csv").string(),
            "CAMTPOS-ART=1",
            "CAMTPOS-BETRAG=2",
            "CAMTPOS-DEBT-Name=3",
            "TAUSEND=.",
        };
        lines.insert(lines.end(), extra.begin(), extra.end());
        testing::writeAnsiLines(dir / "Steuer.ini", lines);
        JobRoutines jobs;
        RegisterBuiltInJobs(jobs);
        ZahllaufRun zahllauf({"Zahllauf", (dir / "Steuer.ini").string()}, dir / "Programm", jobs);
        zahllauf.context().log.setMessageSink([](const std::string&) {});
        zahllauf.run();
    }
    std::vector<std::string> log() {
        auto l = readAnsiLines(dir / "Lauf.log");
        return std::vector<std::string>(l.begin() + 1, l.end());
    }
    std::string endFlag() { return readAnsiLines(dir / "Process.txt").back(); }

    PinnedClock clock{{2025, 4, 17, 36000}};
    TempDir dir;
};

TEST_F(CamtRunTest, SingleFileAndArchiveEndInTheCsvFile) {
    run(testData("camt/camt054.v2.xml").string());
    EXPECT_EQ(readAnsiLines(dir / "Umsatz.csv"),
              (std::vector<std::string>{"54;200.000,00;MUELLER"}));
    EXPECT_EQ(
        log(),
        (std::vector<std::string>{"  0       Die Camt-Dateien wurden erfolgreich ausgelesen."}));
    EXPECT_EQ(endFlag(), "ENDE_PROCESS=1");

    {
        zip::ZipWriter w(dir / "camt.zip");
        w.addBytes("a/camt054.xml", sampleBytes("camt054.v2.xml"));
        w.addBytes("b/leer.xml", "");
        w.close();
    }
    // Recognised as an archive by its first bytes, CAMT-ZIP or not.
    run((dir / "camt.zip").string(), {"CAMT-SAMMLER=1"});
    EXPECT_EQ(readAnsiLines(dir / "Umsatz.csv").size(), 3u);
    auto l = log();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_NE(l[0].find("\"leer.xml\""), std::string::npos);
    EXPECT_EQ(l[1], " -1       Die XML-Datei konnte nicht geöffnet werden!");
    EXPECT_EQ(endFlag(), "ENDE_PROCESS=0");
}

}  // namespace
}  // namespace ymo::converter
