// The converter as the build lays it out and the client runs it: the
// installation's SEPA folder (copied, so tests never change the build's
// installation) with its programs, its Temp folder and its control files, the
// bank data made by scripts/make-bank-data, KONVERT and a direct-debit CSV run
// with the installed Konvert.ini and Lastschrift.ini as they are.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ini/IniFile.h"
#include "tests/converter/csv/CsvTestSupport.h"
#include "tests/converter/pain/PaymentTestSupport.h"

namespace ymo::converter {
namespace {

using testing::readAnsiLines;
using testing::TempDir;
namespace fs = std::filesystem;

class InstalledConverterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path installed = testing::buildBinDir().parent_path() / "installation" / "SEPA";
        for (const char* name :
             {"Zahllauf", "ZahllaufDaten", "Konvert.ini", "Lastschrift.ini", "Temp"})
            ASSERT_TRUE(fs::exists(installed / name)) << name;
        sepa = dir / "Vereinsverwaltung" / "SEPA";
        fs::create_directories(sepa.parent_path());
        fs::copy(installed, sepa, fs::copy_options::recursive);
        auto r = testing::runProcess(
            "/bin/bash",
            {(testing::sourceDir() / "scripts" / "make-bank-data").string(), sepa.string()}, sepa);
        ASSERT_EQ(r.exitCode, 0) << r.stderrText;
        ASSERT_TRUE(fs::exists(sepa / "BLZ.DAT"));
        ASSERT_TRUE(fs::exists(sepa / "Sepa.dat"));
    }

    // As the client starts it: the program in the SEPA folder, that folder as the
    // working folder, the full path of the control file as the one argument.
    testing::ProcessResult run(const char* controlFile) {
        return testing::runProcess(sepa / "Zahllauf", {(sepa / controlFile).string()}, sepa,
                                   {"ZAHLLAUF_TEST_NOW=2025-04-17 10:20:30"});
    }

    TempDir dir;
    fs::path sepa;
};

TEST_F(InstalledConverterTest, KonvertRunsWithTheInstalledControlFile) {
    testing::writeAnsiLines(sepa / "Konvert.csv", {"37040044;532013000;;;", "12030000;202051;;;",
                                                   "99999999;1;;;", std::string(20000, ';')});
    auto r = run("Konvert.ini");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    auto converted = readAnsiLines(sepa / "Converted.csv");
    ASSERT_EQ(converted.size(), 3u);
    EXPECT_NE(converted[0].find("DE89370400440532013000"), std::string::npos) << converted[0];
    EXPECT_NE(converted[0].find("COBADEFFXXX"), std::string::npos);
    EXPECT_NE(converted[1].find("DE02120300000000202051"), std::string::npos) << converted[1];
    EXPECT_EQ(converted[2].find("DE"), converted[2].find("DE;"));  // no IBAN for it
    auto log = readAnsiLines(sepa / "KonvertLogFile.log");
    EXPECT_NE(std::find(log.begin(), log.end(), "Die Umsetzung wurde erfolgreich durchgeführt."),
              log.end());
    // A line beyond the reader's limit is not read, and the log says so.
    EXPECT_NE(std::find(log.begin(), log.end(),
                        " 48       Zeile 4 der Eingabedatei ist länger als 16384 Zeichen und "
                        "wurde nicht gelesen."),
              log.end());
    // The converter's temporary files stayed in SEPA/Temp and are gone.
    EXPECT_TRUE(fs::is_empty(sepa / "Temp"));
}

TEST_F(InstalledConverterTest, ADirectDebitRunWorksWithTheInstalledControlFile) {
    testing::ClientDebit d;
    testing::writeAnsiLines(sepa / "Lastschrift1.csv", {testing::ClientDebitLine(d)});
    // The two keys the client sets before each run; nothing else is changed.
    IniFile ini(sepa / "Lastschrift.ini");
    ini.writeString("SEPA", "Input-File", (sepa / "Lastschrift1.csv").string());
    ini.writeString("SEPA", "XML-Datei-Last", (sepa / "Lastschrift1.xml").string());
    auto r = run("Lastschrift.ini");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    auto log = readAnsiLines(sepa / "LastschriftLogFile.log");
    EXPECT_NE(std::find(log.begin(), log.end(), "0 Lastschriften war(en) fehlerhaft."), log.end());
    EXPECT_EQ(testing::schemaErrors(sepa / "Lastschrift1.xml", "pain.008.003.02.xsd"), "");
}

}  // namespace
}  // namespace ymo::converter
