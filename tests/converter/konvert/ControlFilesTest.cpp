// The two control files the client installs in its SEPA folder, read by the
// converter's own parser: every line is a key the converter knows, and the
// settings are those the client's IBAN conversion and direct-debit run rely on.

#include <gtest/gtest.h>

#include <algorithm>

#include "converter/core/ConverterUtils.h"
#include "converter/jobs/ControlFile.h"
#include "platform/ini/IniFile.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter {
namespace {

using testing::readAnsiLines;
namespace fs = std::filesystem;

fs::path installed(const char* name) {
    return testing::sourceDir() / "converter" / "install" / name;
}

ControlSettings parse(const std::string& bytes) {
    ControlSettings s;
    ResetControlSettings(s, DayNumberOf(2025, 4, 17), 0);
    for (const auto& line : SplitControlLines(bytes))
        ApplyControlLine(s, line);
    ApplyColumnPresets(s);
    ApplyDefaultJob(s);
    ApplyDefaults(s, DayNumberOf(2025, 4, 17));
    return s;
}

TEST(InstalledControlFiles, AreAnsiCrLfAndHoldOnlyKnownKeys) {
    const auto known = ControlKeyNames();
    for (const char* name : {"Konvert.ini", "Lastschrift.ini"}) {
        SCOPED_TRACE(name);
        auto lines = readAnsiLines(installed(name));
        ASSERT_FALSE(lines.empty());
        for (const auto& line : lines) {
            EXPECT_NE(line, "<LF>");
            size_t eq = line.find('=');
            if (line.empty() || line[0] == ';' || line[0] == '[') {
                // Comments and the section line must not look like a key.
                EXPECT_EQ(eq, std::string::npos) << line;
                continue;
            }
            ASSERT_NE(eq, std::string::npos) << line;
            std::string key = UpperCaseDE(TrimText(line.substr(0, eq)));
            EXPECT_NE(std::find(known.begin(), known.end(), key), known.end()) << line;
        }
    }
}

TEST(InstalledControlFiles, KonvertIniSelectsTheClientsConversion) {
    ControlSettings s = parse(testing::readBytes(installed("Konvert.ini")));
    const BatchParams& p = s.params;
    EXPECT_EQ(p.job, kJobKonvert);
    EXPECT_EQ(p.INPUT_FILE, "Konvert.csv");
    EXPECT_EQ(p.KONVERT_FILE, "Converted.csv");
    EXPECT_NE(s.konvertBankName, 0);
    EXPECT_EQ(p.TRENNZEICHEN, ";");
    EXPECT_EQ(p.BEGRENZUNG, "");
    EXPECT_EQ(p.BLZ_POS, 1);
    EXPECT_EQ(p.KONTO_POS, 2);
    EXPECT_EQ(p.BIC_POS, 3);
    EXPECT_EQ(p.IBAN_POS, 4);
    EXPECT_EQ(p.TEMPPFAD, "Temp");    // SEPA\Temp, created by the client
    EXPECT_TRUE(p.DATAPFAD.empty());  // bank data beside the converter
}

TEST(InstalledControlFiles, LastschriftIniTakesTheClientsDebitFileAndPaths) {
    testing::TempDir dir;
    fs::copy_file(installed("Lastschrift.ini"), dir / "Lastschrift.ini");

    // The client points the file at its CSV and XML through the ini functions.
    IniFile ini(dir / "Lastschrift.ini");
    ini.writeString("SEPA", "Input-File", "/inst/SEPA/Lastschrift17.csv");
    ini.writeString("SEPA", "XML-Datei-Last", "/inst/SEPA/Lastschrift17.xml");

    // Only those two lines changed.
    auto a = readAnsiLines(installed("Lastschrift.ini"));
    auto b = readAnsiLines(dir / "Lastschrift.ini");
    ASSERT_EQ(a.size(), b.size());
    int changed = 0;
    for (size_t i = 0; i < a.size(); ++i)
        changed += a[i] != b[i];
    EXPECT_EQ(changed, 2);

    ControlSettings s = parse(testing::readBytes(dir / "Lastschrift.ini"));
    const BatchParams& p = s.params;
    EXPECT_EQ(p.job, kJobCsv);
    EXPECT_EQ(p.LASTSCHRIFT, 1);
    EXPECT_EQ(p.INPUT_FILE, "/inst/SEPA/Lastschrift17.csv");
    EXPECT_EQ(p.XML_DATEI_LAST, "/inst/SEPA/Lastschrift17.xml");
    // The client's 26 fields: the standard layout 1 (column n for value n).
    EXPECT_EQ(p.columns[0], 1);
    for (size_t n = 1; n <= 27; ++n)
        EXPECT_EQ(p.columns[n], n) << n;
    EXPECT_EQ(p.TRENNZEICHEN, ";");
    EXPECT_EQ(p.BEGRENZUNG, "");
    EXPECT_EQ(p.TAUSEND, "K");  // "12,5": decimal comma, no thousands separator
    EXPECT_EQ(p.KOMMA, ",");
    // The files the client reads, deletes and archives.
    EXPECT_EQ(p.LOGFILE, "LastschriftLogFile.log");
    EXPECT_EQ(p.ERGEBNIS_LAST, "ErgebnisLast.txt");
    EXPECT_EQ(p.FEHLER_LAST, "LastschriftFehler.txt");
    // No mandate store: the client keeps the mandates in its own database.
    EXPECT_TRUE(p.DATENBANK.empty());
    // The run's temporary files go to a folder of its own in the system's
    // temporary folder: the SEPA folder needs no Temp folder for debits.
    EXPECT_FALSE(s.tempFolderGiven);
}

}  // namespace
}  // namespace ymo::converter
