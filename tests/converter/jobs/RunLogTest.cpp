#include "converter/jobs/RunLog.h"

#include <gtest/gtest.h>

#include "converter/core/Clock.h"
#include "converter/core/ConverterUtils.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter {
namespace {

using testing::readAnsiLines;
using testing::TempDir;

class RunLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setCurrentClock(&clock);
        std::string d = pathToAnsi(dir.path()) + "/";
        params.LOGFILE = d + "Lauf.log";
        params.ERGEBNIS_UEBW = d + "ErgebnisUebw.txt";
        params.ERGEBNIS_LAST = d + "ErgebnisLast.txt";
        params.FEHLER_UEBW = d + "FehlerUebw.txt";
        params.FEHLER_LAST = d + "FehlerLast.txt";
        params.ERGEBNIS_AZV = d + "ErgebnisAZV.txt";
        params.AZV_DATEI_UEBW = d + "DTAZV_Neu.dat";
        params.KONVERT_PROT = d + "Konvert-Protokoll.txt";
        log.setMessageSink([this](const std::string& t) { messages.push_back(t); });
        ASSERT_TRUE(log.createLog(ansiPath(params.LOGFILE)));
    }
    void TearDown() override { setCurrentClock(nullptr); }
    std::vector<std::string> logLines() {
        log.logFile().close();
        return readAnsiLines(dir / "Lauf.log");
    }
    static PaymentFields payment() {
        PaymentFields p;
        p.kind = 2;
        p.counterName = ansi("Müller, Hans");
        p.counterBic = "COBADEFFXXX";
        p.counterIban = "DE89370400440532013000";
        p.amount = 123456;
        p.orderingName = "Schuetzenverein";
        p.remittanceLine1 = "Beitrag 2025";
        p.endToEndId = "CSVBatch-EtE-1";
        return p;
    }

    PinnedClock clock{{2025, 4, 17, 36000}};
    TempDir dir;
    BatchParams params;
    RunTotals totals;
    BatchCounters counters;
    RunLog log{params, totals, counters};
    std::vector<std::string> messages;
};

TEST_F(RunLogTest, NumberedLinesAndTheFatalMessage) {
    EXPECT_EQ(RunLog::NumberedLine(21, "Text"), " 21       Text");
    EXPECT_EQ(RunLog::NumberedLine(-999, "Text"), "$$$       Text");
    EXPECT_EQ(RunLog::NumberedLine(0, "Text"), "  0       Text");
    log.LogError(true, RunLog::NumberedLine(22, "Sepa fehlt"));
    log.LogError(false, "Zahllauf Version 1.33.2 vom 05.03.2014");
    EXPECT_EQ(logLines(), (std::vector<std::string>{" 22       Sepa fehlt",
                                                    "Zahllauf Version 1.33.2 vom 05.03.2014"}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "Es ist ein schwerwiegender Fehler (Fehler-Nr. 22) aufgetreten.\n\n"
              "Fehlertext: Sepa fehlt\n\n"
              "Bitte beachten Sie die Programmdokumentation und die Log-Datei\n" +
                  params.LOGFILE);
}

TEST_F(RunLogTest, SummaryLinesTheClientReads) {
    log.WriteRunSummary(5, 5, 0, kJobCsv, kDirectionDirectDebit);
    log.WriteRunSummary(1, 1, 1234, kJobDta, kDirectionCreditTransfer);
    log.WriteRunSummary(2, 1, 1, kJobAzv, kDirectionCreditTransfer);
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{
                  "ERGEBNIS FÜR LASTSCHRIFTEN",
                  std::string(26, '='),
                  "Es wurden insgesamt 5 Lastschriften angeliefert.",
                  "5 Lastschriften wurde(n) erfolgreich umgesetzt.",
                  "0 Lastschriften war(en) fehlerhaft.",
                  "ERGEBNIS FÜR ÜBERWEISUNGEN",
                  std::string(26, '='),
                  "Es wurden insgesamt 1 Überweisung angeliefert.",
                  "1 Überweisung wurde(n) erfolgreich umgesetzt.",
                  "1.234 Überweisungen war(en) fehlerhaft.",
                  "ERGEBNIS FÜR ÜBERWEISUNGEN - AUSLANDSZAHLUNGEN DTAZV",
                  std::string(52, '='),
                  "Es wurden insgesamt 2 Überweisungen angeliefert.",
                  "1 Überweisung wurde(n) erfolgreich umgesetzt.",
                  "1 Überweisung war(en) fehlerhaft und wurde(n) als DTAZV-Datensatz zurück "
                  "geschrieben.",
              }));
}

TEST_F(RunLogTest, ResultProtocolOfACsvDirectDebitRun) {
    params.job = kJobCsv;
    ASSERT_TRUE(log.WriteResultProtocol(kJobCsv, kDirectionDirectDebit));
    PaymentFields p = payment();
    log.WriteResultBlock(nullptr, p);
    p.resultCode = 2;
    log.WriteResultBlock(nullptr, p);
    totals.slot[0] = 1234;
    totals.slot[1] = 123456789;
    log.WriteResultTotals();
    log.closeResultAndError();
    auto lines = readAnsiLines(dir / "ErgebnisLast.txt");
    std::string dash(105, '-');
    std::vector<std::string> expected{
        dash,
        "UMSETZUNG DTA-DATEIEN IN SEPA-XML-DATEIEN - LASTSCHRIFTEN - PER 17.04.2025",
        dash,
        "EMPFÄNGER-NAME" + std::string(22, ' ') + "BIC" + std::string(18, ' ') + "IBAN" +
            std::string(38, ' ') + "BETRAG",
        "AUFTRAGGEBER-NAME" + std::string(19, ' ') + "VERWENDUNGSZWECK 1",
        "END-TO-END-ID" + std::string(23, ' ') + "VERWENDUNGSZWECK 2",
        dash,
        " ",
        "Müller, Hans                        COBADEFFXXX          DE89370400440532013000           "
        "   "
        "1.234,56 EUR",
        "Schuetzenverein                     Beitrag 2025" + std::string(53, ' '),
        "CSVBatch-EtE-1",
        dash,
        "Müller, Hans                        COBADEFFXXX          DE89370400440532013000           "
        "   "
        "1.234,56 EUR",
        "Schuetzenverein                     Beitrag 2025" + std::string(53, ' '),
        "CSVBatch-EtE-1",
        "BITTE PRÜFEN SIE DIE IBAN DES EMPFÄNGERS DER ZAHLUNG.",
        dash,
        "ANZAHL DATENSÄTZE: 1.234" + std::string(26, ' ') + std::string(55 - 35, ' ') +
            "SUMME DER BETRÄGE: 1.234.567,89 EUR",
        std::string(105, '='),
    };
    EXPECT_EQ(lines, expected);
    // The client recognises the heading by its first 41 characters.
    EXPECT_EQ(lines[1].substr(0, 41), "UMSETZUNG DTA-DATEIEN IN SEPA-XML-DATEIEN");
    EXPECT_EQ(lines[8].size() - 1, 105u);  // 36 + 21 + 30 + 14 + " EUR"; ü is two bytes in UTF-8
}

TEST_F(RunLogTest, ErrorProtocolsAndTheDtaBlocks) {
    params.job = kJobDta;
    ASSERT_TRUE(
        log.WriteResultProtocol(kJobDta, kDirectionCreditTransfer, DateTextToDay("22042025")));
    ASSERT_TRUE(log.WriteErrorProtocol(kJobDta, kDirectionCreditTransfer));
    DtaBlockFields dta{"37040044", "532013000", "MUELLER HANS", "BEITRAG 2025", "000000123456"};
    PaymentFields p = payment();
    p.counterBankCode = "37040044";
    p.resultCode = -110;
    p.currency = "USD";
    log.WriteResultBlock(&dta, p);
    log.WriteErrorBlock(&dta, p);
    log.closeResultAndError();
    auto result = readAnsiLines(dir / "ErgebnisUebw.txt");
    EXPECT_EQ(result[1],
              "UMSETZUNG DTA-DATEIEN IN SEPA-XML-DATEIEN - ÜBERWEISUNGEN - PER 17.04.2025");
    EXPECT_EQ(result[2], "AUSFÜHRUNGS-DATUM: 22.04.2025");
    EXPECT_EQ(result[8],
              "37040044    COBADEFFXXX             MUELLER HANS                "
              "BEITRAG 2025                     1.234,56");
    EXPECT_EQ(result[9], "532013000   DE89370400440532013000  ");
    auto error = readAnsiLines(dir / "FehlerUebw.txt");
    EXPECT_EQ(error[1],
              "FEHLER BEI DER UMSETZUNG DTA-DATEIEN IN SEPA-XML-DATEIEN - ÜBERWEISUNGEN - PER "
              "17.04.2025");
    EXPECT_EQ(error[4], "FEHLER-BESCHREIBUNG");
    EXPECT_EQ(error[7],
              "37040044    532013000   COBADEFFXXX MUELLER HANS                "
              "BEITRAG 2025                     1.234,56");
    EXPECT_EQ(error[8], "Für die BLZ 37040044 kann keine IBAN ermittelt werden.");
    EXPECT_EQ(p.currency, "EUR");  // the error block sets the currency of non-AZV jobs

    params.job = kJobAzv;
    ASSERT_TRUE(log.WriteErrorProtocol(kJobAzv, kDirectionCreditTransfer));
    p.currency = "USD";
    log.WriteErrorBlock(nullptr, p);
    totals.slot[6] = 1;
    totals.slot[7] = 123456;
    log.WriteErrorTotals();
    log.closeResultAndError();
    error = readAnsiLines(dir / "FehlerUebw.txt");
    EXPECT_EQ(error[1],
              "FEHLERHAFTE DATENSÄTZE - KEINE UMSETZUNG IN SEPA-XML-DATEI - "
              "ÜBERWEISUNGEN - PER 17.04.2025");
    EXPECT_EQ(error[5], "FEHLERTEXT");
    EXPECT_EQ(error[8].substr(error[8].size() - 12), "1.234,56 USD");
    EXPECT_EQ(error[10], "Für die BLZ 37040044 kann keine IBAN ermittelt werden.");
    EXPECT_EQ(error[12].substr(0, 21), "ANZAHL DATENSÄTZE: 1");
    EXPECT_EQ(error.back(), std::string(105, '='));

    // Jobs without protocols of this kind: an empty file and false.
    EXPECT_FALSE(log.WriteResultProtocol(kJobKonvert, kDirectionCreditTransfer));
    log.closeResultAndError();
    EXPECT_TRUE(readAnsiLines(dir / "ErgebnisUebw.txt").empty());
    params.ERGEBNIS_LAST = pathToAnsi(dir.path()) + "/fehlt/ErgebnisLast.txt";
    EXPECT_FALSE(log.WriteResultProtocol(kJobCsv, kDirectionDirectDebit));
}

TEST_F(RunLogTest, ReturnListAndConversionProtocol) {
    params.job = kJobAzv;
    ASSERT_TRUE(log.WriteDtazvReturnList());
    PaymentFields p = payment();
    p.counterCountry = "US";
    p.currency = "USD";
    log.WriteDtazvReturnLine(p);
    totals.slot[8] = 1;
    totals.slot[9] = 123456;
    log.WriteReturnListTotals();
    log.returnListFile().close();
    auto list = readAnsiLines(dir / "ErgebnisAZV.txt");
    EXPECT_EQ(list[1],
              "FOLGENDE DATENSÄRTE WURDEN WIEDER ALS DTAZV IN DIE DATEI DTAZV_Neu.dat "
              "AUSGEGEBEN. PER 17.04.2025");
    EXPECT_EQ(list[6], "Müller, Hans                  Beitrag 2025" + std::string(41, ' ') +
                           " USD  US      1.234,56");
    EXPECT_EQ(list[7], std::string(105, '-'));
    EXPECT_EQ(list.back(), std::string(105, '='));

    ASSERT_TRUE(log.WriteKonvertProtocol());
    log.WriteKonvertProtocolLine("37040044", "532013000", "COBADEFFXXX", "DE89370400440532013000",
                                 "00");
    log.WriteKonvertProtocolLine("123456789", "123456789012", "", "", "123");
    log.konvertProtocolFile().close();
    auto prot = readAnsiLines(dir / "Konvert-Protokoll.txt");
    EXPECT_EQ(prot[0], std::string(70, '-'));
    EXPECT_EQ(prot[1], "PROTOKOLL DER UMSETZUNG im VERFAHREN IBAN-HIN/IBAN-RÜCK PER 17.04.2025");
    EXPECT_EQ(prot[3], "BANKLEITZ.  KONTO-NR.     BIC           IBAN                      CODE");
    EXPECT_EQ(prot[6], "37040044    532013000     COBADEFFXXX   DE89370400440532013000      00");
    EXPECT_EQ(prot[7], "12345678    12345678901" + std::string(3 + 14 + 28, ' ') + "12");
}

TEST_F(RunLogTest, AccompanyingNotesPerDirection) {
    params.DATEI_BEGLEITZETTEL = pathToAnsi(dir.path()) + "/Zettel.txt";
    params.EINREICHER = "Gau Nord";
    for (int k = 0; k < 2; ++k) {
        NoteRecord& n = counters.note[static_cast<size_t>(k)];
        n.kindMarker = static_cast<uint8_t>(k + 1);
        n.creationDate = DateTextToDay("17042025");
        n.total = 2000;
        n.count = 2;
        n.orderingBic = "GENODEF1XXX";
        n.orderingIban = "DE02120300000000202051";
        n.fileName = k == 0 ? "Überweisung.xml" : "Lastschrift.xml";
    }
    log.WriteAccompanyingNote();
    EXPECT_TRUE(std::filesystem::exists(dir / "UEBW_Zettel.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "LAST_Zettel.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Zettel.txt"));

    // Only direct debits: the plain name, 21 blocks of which the note lists 20.
    counters.note[0] = NoteRecord{};
    for (int i = 1; i <= 21; ++i) {
        PaymentFields block;
        block.kind = 2;
        block.blockCtrlSum = 100 * i;
        block.reqdDate = DateTextToDay("22042025");
        block.seqTp = "RCUR";
        log.AddNoteBlock(block);
    }
    counters.note[1].total = 23100;
    counters.note[1].count = 21;
    params.EINREICHER.clear();
    counters.note[1].orderingName = "Schuetzenverein";
    log.WriteAccompanyingNote();
    auto lines = readAnsiLines(dir / "Zettel.txt");
    std::string pad(10, ' ');
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[0], pad);
    EXPECT_EQ(lines[3], pad + "D A T E I  -  B E G L E I T Z E T T E L");
    EXPECT_EQ(lines[5], pad + "LASTSCHRIFT-AUFTRAG");
    EXPECT_EQ(lines[7], pad + "EINREICHER:" + std::string(19, ' ') + "Schuetzenverein");
    EXPECT_EQ(lines[9], pad + "ERSTELLUNGS-DATUM:" + std::string(12, ' ') + "17.04.2025");
    int blockLines = 0;
    for (const auto& l : lines)
        if (l.find("AUSFÜHRUNGS-DATUM:") != std::string::npos)
            ++blockLines;
    EXPECT_EQ(blockLines, 20);
    EXPECT_EQ(lines[11], pad + "AUSFÜHRUNGS-DATUM:" + std::string(12, ' ') + "22.04.2025" +
                             "         1,00 EUR      ");
    EXPECT_EQ(lines[32],
              pad + "GESAMTER BETRAG:" + std::string(14, ' ') + "                 231,00 EUR");
    EXPECT_EQ(lines[34],
              pad + "ANZAHL DATENSÄTZE:" + std::string(12, ' ') + std::string(21, ' ') + "21");
    EXPECT_EQ(lines[40], pad + "DATEI-NAME:" + std::string(19, ' ') + "Lastschrift.xml");
    EXPECT_EQ(lines[43], pad + "17.04.2025");
    EXPECT_EQ(lines[46], pad + std::string(30, '_') + std::string(6, ' ') + std::string(30, '_'));
    EXPECT_EQ(lines[47], pad + "        (Unterschrift)" + std::string(21, ' ') + "(Unterschrift)");
    EXPECT_EQ(lines.size(), 48u);
}

}  // namespace
}  // namespace ymo::converter
