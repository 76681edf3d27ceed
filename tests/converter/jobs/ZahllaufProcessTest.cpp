// The real Zahllauf program started with control files in a temporary folder:
// what a run leaves behind (log, protocols, note, Process.txt), its exit code
// and its temporary files.

#include <gtest/gtest.h>

#include "converter/core/BankDataBuild.h"
#include "converter/core/Clock.h"
#include "converter/jobs/JobRoutines.h"
#include "converter/jobs/ZahllaufRun.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter {
namespace {

using testing::readAnsiLines;
using testing::TempDir;
namespace fs = std::filesystem;

class ZahllaufProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An installation of its own: the program beside its (absent) settings.
        fs::create_directories(dir / "Programm");
        program = dir / "Programm" / "Zahllauf";
        fs::copy_file(testing::buildBinDir() / "Zahllauf", program);
        fs::permissions(program, fs::perms::owner_all);
        sepa = dir / "SEPA";
        bank = dir / "Bankdaten";
        temp = dir / "Temp";
        for (const auto& p : {sepa, bank, temp})
            fs::create_directories(p);
        testing::writeBytes(sepa / "Lastschrift17.csv", "x\r\n");
    }
    void writeBankData(int sepaVersion = 3) {
        BlzEntry e;
        e.record.bankCode = 37040044;
        e.record.shortName = "Commerzbank";
        e.record.bic = "COBADEFFXXX";
        WriteBlzDat(bank, {e});
        WriteSepaDat(bank, {SepaBankEntry{"COBADEFFXXX", "Commerzbank", "DE", "", "Köln", 3}},
                     {SepaCountryEntry{"DE", "Deutschland", true}}, {}, sepaVersion);
    }
    // The control file as the client's installed Lastschrift.ini would hold it.
    std::vector<std::string> debitControlFile() {
        return {"[SEPA]",
                "AUFTRAG=CSV",
                "LASTSCHRIFT=1",
                "CSV-STANDARD=1",
                "DATAPFAD=" + bank.string(),
                "TEMPPFAD=" + temp.string(),
                "LOGFILE=LastschriftLogFile.log",
                "DATEI-BEGLEITZETTEL=Begleitzettel.txt",
                "Input-File=Lastschrift17.csv",
                "XML-Datei-Last=Lastschrift17.xml"};
    }
    testing::ProcessResult run(const std::vector<std::string>& args) {
        return testing::runProcess(program, args, sepa, {"ZAHLLAUF_TEST_NOW=2025-04-17 10:20:30"});
    }
    std::vector<std::string> processFile() { return readAnsiLines(sepa / "Process.txt"); }
    static std::vector<std::string> flags(int init, int start, int end) {
        return {"INIT=" + std::to_string(init), "START_PROCESS=" + std::to_string(start),
                "ENDE_PROCESS=" + std::to_string(end)};
    }
    static std::vector<std::string> lastThree(const std::vector<std::string>& v) {
        return v.size() < 3 ? v : std::vector<std::string>(v.end() - 3, v.end());
    }

    TempDir dir;
    fs::path program, sepa, bank, temp;
};

TEST_F(ZahllaufProcessTest, AJobMissingFromTheRegistryRunsItsFrameAndEndsWithAClearError) {
    writeBankData();
    testing::writeAnsiLines(sepa / "Lastschrift.ini", debitControlFile());
    testing::writeBytes(temp / "xml.tmp", "left over");  // from an earlier run
    testing::writeBytes(temp / "fremd.tmp", "not ours");

    // Every job is built into the program; a registry without job CSV shows what a
    // build lacking a job does. The run happens in this process, in the folder the
    // client starts the program in, with the clock the program would be given.
    JobRoutines jobs;
    RegisterBuiltInJobs(jobs);
    jobs.RunCsvConversion = nullptr;
    PinnedClock clock{{2025, 4, 17, 10 * 3600 + 20 * 60 + 30}};
    setCurrentClock(&clock);
    const fs::path before = fs::current_path();
    fs::current_path(sepa);
    std::string boxText;
    int exitCode;
    {
        ZahllaufRun zahllauf({"Zahllauf", "Lastschrift.ini"}, program.parent_path(), jobs);
        zahllauf.context().log.setMessageSink([&boxText](const std::string& t) { boxText += t; });
        exitCode = zahllauf.run();
    }
    fs::current_path(before);
    setCurrentClock(nullptr);

    EXPECT_EQ(exitCode, 4);
    EXPECT_NE(boxText.find("CSV ist in dieser Programmversion nicht verfügbar"), std::string::npos)
        << boxText;

    auto log = readAnsiLines(sepa / "LastschriftLogFile.log");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "Zahllauf Version 1.33.2 vom 05.03.2014");
    EXPECT_EQ(log[1], " 30       Der Auftrag CSV ist in dieser Programmversion nicht verfügbar.");
    // Never the line that tells the client the debits went out.
    for (const auto& l : log)
        EXPECT_EQ(l.find("war(en) fehlerhaft"), std::string::npos);

    // The frame of the job: both protocols with their headings, the note.
    auto result = readAnsiLines(sepa / "ErgebnisLast.txt");
    ASSERT_EQ(result.size(), 8u);
    EXPECT_EQ(result[1],
              "UMSETZUNG DTA-DATEIEN IN SEPA-XML-DATEIEN - LASTSCHRIFTEN - PER 17.04.2025");
    auto error = readAnsiLines(sepa / "FehlerLast.txt");
    EXPECT_EQ(error[1],
              "FEHLER BEI DER UMSETZUNG CSV-DATEIEN IN SEPA-XML-DATEIEN - LASTSCHRIFTEN - PER "
              "17.04.2025");
    auto note = readAnsiLines(sepa / "Begleitzettel.txt");
    ASSERT_GT(note.size(), 9u);
    EXPECT_EQ(note[5], std::string(10, ' ') + "LASTSCHRIFT-AUFTRAG");
    EXPECT_EQ(note[9],
              std::string(10, ' ') + "ERSTELLUNGS-DATUM:" + std::string(12, ' ') + "17.04.2025");
    EXPECT_FALSE(fs::exists(sepa / "Lastschrift17.xml"));

    auto process = processFile();
    ASSERT_EQ(process.size(), 8u);
    EXPECT_EQ(process[0], "AUFTRAG=CSV");
    EXPECT_EQ(process[1], "DATUM=17.04.2025");
    EXPECT_EQ(process[2].substr(0, 11), "START_ZEIT=");
    EXPECT_EQ(process[2].size(), 11u + 8u);  // hh:mm.ss
    EXPECT_EQ(process[2].substr(11, 5), "10:20");
    EXPECT_EQ(process[3].substr(0, 12), "FERTIG_ZEIT=");
    EXPECT_EQ(process[4].substr(0, 10), "ZEITDAUER=");
    EXPECT_EQ(lastThree(process), flags(1, 1, 0));

    // Temporary files: the earlier run's are gone, the run's own folder too;
    // other files in the folder stay.
    EXPECT_FALSE(fs::exists(temp / "xml.tmp"));
    EXPECT_TRUE(fs::exists(temp / "fremd.tmp"));
    for (const auto& e : fs::directory_iterator(temp))
        EXPECT_FALSE(e.is_directory()) << e.path();
}

TEST_F(ZahllaufProcessTest, MissingBankCodeFileStopsWithError21) {
    testing::writeAnsiLines(sepa / "Lastschrift.ini", debitControlFile());
    auto r = run({"Lastschrift.ini"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.stderrText.find("(Fehler-Nr. 21)"), std::string::npos) << r.stderrText;
    auto log = readAnsiLines(sepa / "LastschriftLogFile.log");
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Zahllauf Version 1.33.2 vom 05.03.2014",
                       " 21       Die Datenbank mit den Bankleitzahlen (BLZ.dat) konnte nicht "
                       "geöffent werden."}));
    EXPECT_EQ(lastThree(processFile()), flags(1, 0, 0));
    EXPECT_FALSE(fs::exists(sepa / "ErgebnisLast.txt"));
    EXPECT_FALSE(fs::exists(sepa / "Begleitzettel.txt"));  // no job, no note
}

TEST_F(ZahllaufProcessTest, SepaDataOfAnotherVersionStopsWithError23) {
    writeBankData(2);
    testing::writeAnsiLines(sepa / "Lastschrift.ini", debitControlFile());
    auto r = run({"Lastschrift.ini"});
    EXPECT_EQ(r.exitCode, 0);
    auto log = readAnsiLines(sepa / "LastschriftLogFile.log");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], " 23       Die Datenbanken passen nicht zum Programm.");
    EXPECT_EQ(log[2],
              " 23       Bitte aktualisieren Sie Datenbanken und Programm über "
              "https://www.dorv.de/zahllauf.");
    EXPECT_EQ(lastThree(processFile()), flags(1, 0, 0));
    // The hint has no box of its own.
    EXPECT_EQ(r.stderrText.find("Bitte aktualisieren"), std::string::npos);
}

TEST_F(ZahllaufProcessTest, SepaDataWithoutVersionRecordIsAccepted) {
    writeBankData(-1);
    testing::writeAnsiLines(sepa / "Lastschrift.ini", debitControlFile());
    run({"Lastschrift.ini"});
    EXPECT_EQ(lastThree(processFile()), flags(1, 1, 1));
}

TEST_F(ZahllaufProcessTest, FailedPathChecksRunNoJob) {
    writeBankData();
    auto lines = debitControlFile();
    lines.push_back("INPUT-FILE=fehlt.csv");
    lines.push_back("DATENBANK=Mandate");
    testing::writeAnsiLines(sepa / "Lastschrift.ini", lines);
    auto r = run({"Lastschrift.ini"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(readAnsiLines(sepa / "LastschriftLogFile.log"),
              (std::vector<std::string>{" 24       Der Pfad für die Datenbank existiert nicht",
                                        "  4       InputFile wurde nicht gefunden"}));
    auto process = processFile();
    EXPECT_EQ(process[0], "AUFTRAG=CSV");
    EXPECT_EQ(lastThree(process), flags(0, 0, 0));
    EXPECT_EQ(r.stderrText.find("(Fehler-Nr. 24)") < r.stderrText.find("(Fehler-Nr. 4)"), true);
}

TEST_F(ZahllaufProcessTest, WithoutAJobLineTheJobIsDta) {
    writeBankData();
    testing::writeAnsiLines(sepa / "Steuer.ini",
                            {"INPUT-FILE=Lastschrift17.csv", "DATAPFAD=" + bank.string()});
    auto r = run({"Steuer.ini"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(processFile()[0], "AUFTRAG=DTA");
    // Job DTA itself ran: the CSV file is no DTA file.
    auto log = readAnsiLines(sepa / "KlarzahlBatch.log");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "  5       Bei der geöffneten Datei handelt es sich um keine DTA-Datei");
}

TEST_F(ZahllaufProcessTest, DebitFlagOutsideZeroAndOneDoesNothing) {
    writeBankData();
    auto lines = debitControlFile();
    lines.push_back("LASTSCHRIFT=2");
    testing::writeAnsiLines(sepa / "Lastschrift.ini", lines);
    auto r = run({"Lastschrift.ini"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(lastThree(processFile()), flags(1, 1, 1));
    EXPECT_FALSE(fs::exists(sepa / "ErgebnisLast.txt"));
    EXPECT_EQ(readAnsiLines(sepa / "LastschriftLogFile.log").size(), 1u);
}

TEST_F(ZahllaufProcessTest, NoOrUnreadableControlFile) {
    auto none = run({});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.stderrText.find("Es wurde keine Steuerdatei als Parameter übergeben!"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(sepa / "Process.txt"));

    // An earlier run's log stays; the refusal is appended under a number of its own.
    testing::writeAnsiLines(sepa / "KlarzahlBatch.log", {"Zahllauf Version 1.33.2 vom 05.03.2014"});
    auto missing = run({"Fehlt.ini"});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_NE(missing.stderrText.find("Die Steuerdatei \"Fehlt.ini\" konnte nicht zum Lesen "
                                      "geöffnet werden!"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(sepa / "Process.txt"));
    // Logged where a caller looks first.
    auto log = readAnsiLines(sepa / "KlarzahlBatch.log");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "Zahllauf Version 1.33.2 vom 05.03.2014");
    EXPECT_EQ(log[1],
              " 33       Die Steuerdatei \"Fehlt.ini\" konnte nicht zum Lesen geöffnet "
              "werden!");
}

TEST_F(ZahllaufProcessTest, ALogThatCannotBeCreatedEndsWithExitCode1) {
    testing::writeAnsiLines(sepa / "Lastschrift.ini", {"LOGFILE=/proc/gibtsnicht/x.log"});
    auto r = run({"Lastschrift.ini"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.stderrText.find("Die Log-Datei konnte nicht erzeugt werden!"), std::string::npos);
}

TEST_F(ZahllaufProcessTest, CommandLineNamesTheFilesOfTheRun) {
    writeBankData();
    fs::create_directories(dir / "Ausgabe");
    testing::writeAnsiLines(sepa / "Steuer.ini", {"AUFTRAG=CSV", "LASTSCHRIFT=1", "PARAMETER=1",
                                                  "DATAPFAD=" + bank.string()});
    auto r = run({"Steuer.ini", "/INPUT=" + (sepa / "Lastschrift17.csv").string(),
                  "/OUTPUT=" + (dir / "Ausgabe").string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(fs::exists(dir / "Ausgabe" / "LOG_Lastschrift17.log"));
    EXPECT_TRUE(fs::exists(dir / "Ausgabe" / "PROT_LAST_Lastschrift17.txt"));
    EXPECT_TRUE(fs::exists(dir / "Ausgabe" / "FAIL_LAST_Lastschrift17.txt"));
    // Process.txt lies beside the log.
    EXPECT_TRUE(fs::exists(dir / "Ausgabe" / "Process.txt"));
    EXPECT_FALSE(fs::exists(sepa / "Process.txt"));
}

TEST_F(ZahllaufProcessTest, TheConversionFileIsCreatedForKonvert) {
    writeBankData();
    testing::writeAnsiLines(sepa / "Konvert.ini",
                            {"AUFTRAG=KONVERT", "INPUT-FILE=Lastschrift17.csv",
                             "KONVERT-FILE=Converted.csv", "DATAPFAD=" + bank.string()});
    run({"Konvert.ini"});
    EXPECT_TRUE(fs::exists(sepa / "Converted.csv"));
    auto prot = readAnsiLines(sepa / "Konvert-Protokoll.txt");
    ASSERT_EQ(prot.size(), 6u);
    EXPECT_EQ(prot[1], "PROTOKOLL DER UMSETZUNG im VERFAHREN IBAN-HIN/IBAN-RÜCK PER 17.04.2025");
    EXPECT_EQ(lastThree(processFile()), flags(1, 1, 1));
}

}  // namespace
}  // namespace ymo::converter
