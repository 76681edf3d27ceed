// The frame the main routine runs around every job, with job routines plugged
// into the registry as the real jobs will be: protocols, fatal errors, result
// texts, summaries, run flags and the ending.

#include <gtest/gtest.h>

#include "converter/core/BankDataBuild.h"
#include "converter/core/Clock.h"
#include "converter/core/ConverterUtils.h"
#include "converter/jobs/ZahllaufRun.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter {
namespace {

using testing::readAnsiLines;
using testing::TempDir;
namespace fs = std::filesystem;

class JobFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setCurrentClock(&clock);
        BlzEntry e;
        e.record.bankCode = 37040044;
        e.record.bic = "COBADEFFXXX";
        WriteBlzDat(dir.path(), {e});
        WriteSepaDat(dir.path(), {}, {}, {}, 3);
        fs::create_directories(dir / "Temp");
        testing::writeBytes(dir / "input.dat", "x");
    }
    void TearDown() override { setCurrentClock(nullptr); }
    std::string at(const std::string& name) { return pathToAnsi(dir / name); }
    int run(std::vector<std::string> lines) {
        lines.push_back("DATAPFAD=" + dir.path().string());
        lines.push_back("TEMPPFAD=" + (dir / "Temp").string());
        lines.push_back("LOGFILE=" + (dir / "Lauf.log").string());
        lines.push_back("INPUT-FILE=" + (dir / "input.dat").string());
        for (const char* key : {"ERGEBNIS-UEBW", "ERGEBNIS-LAST", "FEHLER-UEBW", "FEHLER-LAST",
                                "ERGEBNIS-AZV", "KONVERT-PROT"}) {
            bool given = false;
            for (const auto& l : lines)
                given = given || l.rfind(std::string(key) + "=", 0) == 0;
            if (!given)
                lines.push_back(std::string(key) + "=" + (dir / key).string() + ".txt");
        }
        testing::writeAnsiLines(dir / "Steuer.ini", lines);
        ZahllaufRun zahllauf({"Zahllauf", (dir / "Steuer.ini").string()}, dir / "Programm", jobs);
        zahllauf.context().log.setMessageSink([this](const std::string& t) { boxes.push_back(t); });
        return zahllauf.run();
    }
    std::vector<std::string> log() { return readAnsiLines(dir / "Lauf.log"); }
    std::vector<std::string> flags() {
        auto p = readAnsiLines(dir / "Process.txt");
        return std::vector<std::string>(p.end() - 3, p.end());
    }

    PinnedClock clock{{2025, 4, 17, 36000}};
    TempDir dir;
    JobRoutines jobs;
    std::vector<std::string> boxes;
};

std::vector<std::string> flagLines(int i, int s, int e) {
    return {"INIT=" + std::to_string(i), "START_PROCESS=" + std::to_string(s),
            "ENDE_PROCESS=" + std::to_string(e)};
}

TEST_F(JobFrameTest, DtaConvertsEachDirectionIntoItsProtocolsAndSummary) {
    std::vector<std::string> paymentFiles, xmlFiles;
    jobs.ReadDtaInput = [](RunContext& c) {
        c.dtaExecutionDate = {DateTextToDay("22042025"), DateTextToDay("25042025")};
        return true;
    };
    jobs.DtaDirections = [](RunContext&) { return std::vector<int>{0, 1}; };
    jobs.BuildDtaPaymentFile = [](RunContext& c, int kind) {
        std::string tmp = IncludeBackslash(c.prog.tempFolder) + "xml.tmp";
        testing::writeBytes(ansiPath(tmp), "records of kind " + std::to_string(kind));
        return true;
    };
    jobs.WritePainFromPaymentFile = [&](RunContext& c, const std::string& tmp,
                                        const std::string& xml, PainWriteResult& r) {
        paymentFiles.push_back(tmp);
        xmlFiles.push_back(xml);
        c.counters.note[paymentFiles.size() - 1].total = 500;
        r = PainWriteResult{5, 4, 1};
        return true;
    };
    bool freed = false;
    jobs.FreeDtaLists = [&](RunContext&) { freed = true; };
    EXPECT_EQ(run({"AUFTRAG=DTA", "DATEI-BEGLEITZETTEL=" + at("Zettel.txt")}), kExitOk);

    auto lines = log();
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[1], "ERGEBNIS FÜR ÜBERWEISUNGEN");
    EXPECT_EQ(lines[5], "1 Überweisung war(en) fehlerhaft.");
    EXPECT_EQ(lines[6], "ERGEBNIS FÜR LASTSCHRIFTEN");
    EXPECT_EQ(lines[10], "1 Lastschrift war(en) fehlerhaft.");
    EXPECT_EQ(flags(), flagLines(1, 1, 1));
    EXPECT_TRUE(freed);
    // The payment file lies in the run's own folder below TEMPPFAD, gone afterwards.
    ASSERT_EQ(paymentFiles.size(), 2u);
    EXPECT_EQ(ExtractFileDir(ExtractFileDir(paymentFiles[0])), at("Temp"));
    EXPECT_FALSE(fs::exists(ansiPath(ExtractFileDir(paymentFiles[0]))));
    EXPECT_EQ(utf8(xmlFiles[0]), "Überweisung.xml");
    EXPECT_EQ(xmlFiles[1], "Lastschrift.xml");
    EXPECT_EQ(readAnsiLines(dir / "ERGEBNIS-UEBW.txt")[2], "AUSFÜHRUNGS-DATUM: 22.04.2025");
    EXPECT_EQ(readAnsiLines(dir / "ERGEBNIS-LAST.txt")[2], "AUSFÜHRUNGS-DATUM: 25.04.2025");
    EXPECT_TRUE(fs::exists(dir / "UEBW_Zettel.txt"));
    EXPECT_TRUE(fs::exists(dir / "LAST_Zettel.txt"));
}

TEST_F(JobFrameTest, AReadFailureOfTheDtaInputEndsRegularly) {
    jobs.ReadDtaInput = [](RunContext&) { return false; };
    jobs.DtaDirections = [](RunContext&) { return std::vector<int>{0}; };
    jobs.BuildDtaPaymentFile = [](RunContext&, int) { return true; };
    jobs.WritePainFromPaymentFile = [](RunContext&, const std::string&, const std::string&,
                                       PainWriteResult&) { return true; };
    EXPECT_EQ(run({}), kExitOk);
    EXPECT_EQ(flags(), flagLines(1, 1, 1));
    EXPECT_FALSE(fs::exists(dir / "ERGEBNIS-UEBW.txt"));
}

TEST_F(JobFrameTest, AProtocolThatCannotBeCreatedIsFatal) {
    bool converted = false;
    jobs.RunCsvConversion = [&](RunContext&) { return converted = true; };
    jobs.WritePainFromPaymentFile = [](RunContext&, const std::string&, const std::string&,
                                       PainWriteResult&) { return true; };
    EXPECT_EQ(
        run({"AUFTRAG=CSV", "LASTSCHRIFT=1", "FEHLER-LAST=" + (dir / "fehlt" / "F.txt").string()}),
        kExitOk);
    EXPECT_FALSE(converted);
    EXPECT_EQ(log().back(),
              "  8       Die Fehlerdatei für Lastschriften konnte nicht erzeugt werden.");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("(Fehler-Nr. 8)"), std::string::npos);
    EXPECT_EQ(flags(), flagLines(1, 1, 0));

    EXPECT_EQ(run({"AUFTRAG=AZV", "ERGEBNIS-AZV=" + (dir / "fehlt" / "A.txt").string()}), kExitOk);
    EXPECT_EQ(log().back(),
              " 12       Die Ergebnisdatei für DTAZV-Zahlungen konnte nicht erzeugt werden.");
    EXPECT_EQ(run({"AUFTRAG=KONVERT", "KONVERT-PROT=" + (dir / "fehlt" / "K.txt").string()}),
              kExitOk);
    EXPECT_EQ(log().back(),
              " 13       Die Protokolldatei für die Konvertierung konnte nicht erzeugt werden.");
}

TEST_F(JobFrameTest, CsvSummaryTellsTheClientThatEveryDebitWentOut) {
    jobs.RunCsvConversion = [](RunContext&) { return true; };
    jobs.WritePainFromPaymentFile = [](RunContext&, const std::string&, const std::string& xml,
                                       PainWriteResult& r) {
        r = PainWriteResult{5, 5, 0};
        return true;
    };
    EXPECT_EQ(run({"AUFTRAG=CSV", "LASTSCHRIFT=1"}), kExitOk);
    EXPECT_EQ(log().back(), "0 Lastschriften war(en) fehlerhaft.");
    EXPECT_EQ(flags(), flagLines(1, 1, 1));

    // A conversion that fails writes no summary, and the run still ends regularly.
    jobs.RunCsvConversion = [](RunContext&) { return false; };
    EXPECT_EQ(run({"AUFTRAG=CSV", "LASTSCHRIFT=1"}), kExitOk);
    EXPECT_EQ(log().size(), 1u);
    EXPECT_EQ(flags(), flagLines(1, 1, 1));
}

TEST_F(JobFrameTest, ZkaAndKonvertReportTheirOutcome) {
    std::string outputSeen;
    jobs.DetectZkaFileKind = [](RunContext&) { return -1; };
    jobs.RunZkaConversion = [&](RunContext&, int, const std::string&, const std::string& out) {
        outputSeen = out;
        return true;
    };
    EXPECT_EQ(run({"AUFTRAG=ZKA"}), kExitOk);
    EXPECT_EQ(log().back(), "Die Umsetzung wurde nicht erfolgreich durchgeführt.");
    EXPECT_EQ(outputSeen, "");
    EXPECT_EQ(flags(), flagLines(1, 1, 1));

    jobs.DetectZkaFileKind = [](RunContext&) { return 1; };
    EXPECT_EQ(run({"AUFTRAG=ZKA"}), kExitOk);
    EXPECT_EQ(log().back(), "Die Umsetzung wurde erfolgreich durchgeführt.");
    EXPECT_EQ(utf8(outputSeen), "IBAN-Rück.asc");
}

TEST_F(JobFrameTest, ResultsOfXmlLesenAndCamtAreLoggedWithTheirNumbers) {
    int readResult = -4;
    jobs.ReadPainFile = [&](RunContext&, const std::string&) { return readResult; };
    jobs.WritePaymentCsv = [](RunContext& c, const std::string&) {
        c.totals.slot[0] = 1234;
        return 0;
    };
    EXPECT_EQ(run({"AUFTRAG=XML_LESEN"}), kExitOk);
    EXPECT_EQ(log().back(), " -4       Es wurde kei gültiger Group-Header gefunden!");
    EXPECT_EQ(flags(), flagLines(1, 1, 0));
    readResult = 0;
    EXPECT_EQ(run({"AUFTRAG=XML_LESEN"}), kExitOk);
    auto lines = log();
    EXPECT_EQ(lines[lines.size() - 2], "  0       Alles verlief erfolgreich!");
    EXPECT_EQ(lines.back(), "    1.234 Datensätze wurden ausgelesen.");
    EXPECT_EQ(flags(), flagLines(1, 1, 1));

    jobs.RunCamtZip = [](RunContext&, const std::string&) { return -11; };
    jobs.ReadCamtFile = [](RunContext&, const std::string&, int) { return 0; };
    EXPECT_EQ(run({"AUFTRAG=CAMT", "OUTPUT-FILE=" + (dir / "fehlt" / "c.csv").string()}), kExitOk);
    EXPECT_EQ(log().back(), "$$$       Die CSV-Datei konnte nicht erzeugt werden!");
    EXPECT_EQ(flags(), flagLines(1, 1, 0));
    testing::writeBytes(dir / "input.dat", std::string("PK\x03\x04", 4));
    EXPECT_EQ(run({"AUFTRAG=CAMT", "OUTPUT-FILE=" + (dir / "c.csv").string()}), kExitOk);
    EXPECT_EQ(log().back(), "-11       Die ZIP-Datei ist korrupt und nicht verwendbar!");
    EXPECT_TRUE(boxes.empty());  // results are not fatal
}

TEST_F(JobFrameTest, EveryJobWithoutRoutinesIsReportedNotAvailable) {
    for (const char* job : {"DTA", "AZV", "ZKA", "KONVERT", "CSV", "XML_LESEN", "CAMT"}) {
        SCOPED_TRACE(job);
        EXPECT_EQ(run({std::string("AUFTRAG=") + job, "OUTPUT-FILE=" + at("out.csv")}),
                  kExitJobNotAvailable);
        EXPECT_EQ(log().back(), " 30       Der Auftrag " + std::string(job) +
                                    " ist in dieser Programmversion nicht verfügbar.");
        EXPECT_EQ(flags(), flagLines(1, 1, 0));
    }
}

}  // namespace
}  // namespace ymo::converter
