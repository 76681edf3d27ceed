// The client's IBAN conversion end to end: the real Zahllauf in an
// installation's SEPA folder, started with the installed Konvert.ini on a
// Konvert.csv as the client writes it, and Converted.csv read back the way the
// client reads it.

#include <gtest/gtest.h>

#include "converter/core/AnsiText.h"
#include "converter/core/BankData.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/IbanDerivation.h"
#include "converter/core/RecordStore.h"
#include "tests/converter/konvert/KonvertTestSupport.h"

namespace ymo::converter {
namespace {

using testing::readAnsiLines;
using testing::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t p = line.find(';', start);
        fields.push_back(line.substr(start, p - start));
        if (p == std::string::npos)
            return fields;
        start = p + 1;
    }
}

class KonvertProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The SEPA folder of an installation: the converter, its bank data and
        // the control file installed with the client; the client creates Temp.
        sepa = dir / "Programm mit Leerzeichen" / "SEPA";
        fs::create_directories(sepa / "Temp");
        fs::copy_file(testing::buildBinDir() / "Zahllauf", sepa / "Zahllauf");
        fs::copy_file(testing::sourceDir() / "converter" / "install" / "Konvert.ini",
                      sepa / "Konvert.ini");
        testing::InstalledBankData::copyTo(sepa);
    }
    testing::ProcessResult run() {
        return testing::runProcess(sepa / "Zahllauf", {(sepa / "Konvert.ini").string()}, sepa,
                                   {"ZAHLLAUF_TEST_NOW=2025-04-17 10:20:30"});
    }

    TempDir dir;
    fs::path sepa;
};

TEST_F(KonvertProcessTest, ConvertedCsvHasOneTwelveFieldLinePerAccount) {
    struct Account {
        const char* bank;
        const char* account;
        const char* code;
    };
    const Account accounts[] = {
        {"37040044", "532013000", "00"},   // converted
        {"37040044", "532013100", "11"},   // check digit wrong
        {"10050006", "1234567890", "12"},  // the bank allows no derivation
        {"13061088", "1156071", "13"},     // successor bank code
        {"10090300", "1234567", "14"},     // marked for deletion
        {"13061028", "1156071", "16"},     // deleted
        {"12345679", "1234567", "23"},     // unknown bank code
    };
    std::vector<std::string> input;
    for (const Account& a : accounts)
        input.push_back(std::string(a.bank) + ";" + a.account + ";;;");
    // The client's line for a BIC looked up by IBAN: bank code and account
    // taken from the IBAN, BIC and IBAN left empty.
    input.push_back("37040044;0532013000;;;");
    testing::writeAnsiLines(sepa / "Konvert.csv", input);

    auto r = run();
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;

    // Each line names the bank the derivation ended with (the successor for
    // "13"), as the bank data gives it for that bank code; none for an unknown one.
    RecordStore store;
    store.start(false, 100);
    BankDataFiles bank(store);
    bank.setDataFolder(pathToAnsi(sepa));
    SetCountryMode(0);

    auto lines = readAnsiLines(sepa / "Converted.csv");
    ASSERT_EQ(lines.size(), input.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        auto f = split(lines[i]);
        ASSERT_EQ(f.size(), 12u) << lines[i];
        EXPECT_EQ(f[0], "DE");
        const Account& a = accounts[i < std::size(accounts) ? i : 0];
        EXPECT_EQ(f[11], a.code) << lines[i];
        const std::string used = f[11] == "13" ? "13061078" : a.bank;
        EXPECT_EQ(f[2], utf8(bank.GetBankName(used))) << lines[i];
        EXPECT_EQ(f[2].empty(), f[11] == "23") << lines[i];
        if (f[11] == "00") {
            // What the client takes over: bank name, bank code, account, BIC, IBAN.
            EXPECT_EQ(f[2], "Commerzbank Köln");
            EXPECT_EQ(f[5], "37040044");
            EXPECT_EQ(f[6], "0532013000");
            EXPECT_EQ(f[8], "COBADEFFXXX");
            EXPECT_EQ(f[9], "DE89370400440532013000");
        }
    }
    EXPECT_EQ(split(lines[3])[9], GermanIban("13061078", "0001156071"));
    EXPECT_EQ(split(lines[1])[9], "");

    // The job's own output and protocol tell the same codes.
    auto out = readAnsiLines(sepa / "KonvertErgebnis.csv");
    ASSERT_EQ(out.size(), input.size());
    for (size_t i = 0; i < std::size(accounts); ++i)
        EXPECT_EQ(split(out[i]).back(), accounts[i].code) << out[i];
    EXPECT_EQ(readAnsiLines(sepa / "Konvert-Protokoll.txt").size(), 6 + input.size());

    auto log = readAnsiLines(sepa / "KonvertLogFile.log");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], "Es handelt sich um eine  CSV-Datei.");
    EXPECT_EQ(log[2], "Die Umsetzung wurde erfolgreich durchgeführt.");
    auto process = readAnsiLines(sepa / "Process.txt");
    ASSERT_EQ(process.size(), 8u);
    EXPECT_EQ(process[0], "AUFTRAG=KONVERT");
    EXPECT_EQ(process[7], "ENDE_PROCESS=1");
    // The temporary folder is left as the client made it.
    EXPECT_TRUE(fs::is_empty(sepa / "Temp"));
}

TEST_F(KonvertProcessTest, WithoutTheTempFolderTheRunStopsBeforeTheJob) {
    fs::remove(sepa / "Temp");
    testing::writeAnsiLines(sepa / "Konvert.csv", {"37040044;532013000;;;"});
    run();
    EXPECT_FALSE(fs::exists(sepa / "Converted.csv"));
    auto log = readAnsiLines(sepa / "KonvertLogFile.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "  3       Verzeichnis für Temppfad existiert nicht");
}

}  // namespace
}  // namespace ymo::converter
