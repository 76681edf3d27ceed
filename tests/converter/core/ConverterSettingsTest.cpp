#include "converter/core/ConverterSettings.h"

#include <gtest/gtest.h>

#include "converter/core/AnsiText.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter {
namespace {

using testing::TempDir;

TEST(ConverterSettingsTest, WithoutAnySettingsTheProgramFolderDecides) {
    TempDir prog;
    ProgSettings s;
    bool net = true;
    LoadProgramSettings(s, net, prog.path());
    EXPECT_EQ(s.programFolder, pathToAnsi(prog.path()));
    EXPECT_EQ(s.dataFolder, pathToAnsi(prog.path()) + "/Daten");
    EXPECT_FALSE(net);
    EXPECT_EQ(s.DatenFilePresent, 1);
    EXPECT_EQ(s.updateSite, kDefaultUpdateSite);
    DataFileNames n = SetDataFileNames(s);
    EXPECT_EQ(n.zvDat, s.dataFolder + "/0000000000_ZVDat");
    EXPECT_EQ(n.datenIdx, s.dataFolder + "/0000000000_DatenIdx");
}

TEST(ConverterSettingsTest, TheSettingsFileStandsInForTheRegistry) {
    TempDir prog;
    std::filesystem::create_directories(prog / "Daten");
    testing::writeAnsiLines(
        SettingsFilePath(prog.path()),
        {std::string("[") + kMachineSection + "]", "DataPath=/srv/klarzahl", "ProgPath=/opt/kz/",
         "Netz=1", std::string("[") + kUserSection + "]", "DateiNummer=42"});
    ProgSettings s;
    bool net = false;
    LoadProgramSettings(s, net, prog.path());
    EXPECT_TRUE(net);
    EXPECT_EQ(s.programFolder, "/opt/kz");
    EXPECT_EQ(s.dataFolder, "/srv/klarzahl/Daten");
    EXPECT_EQ(SetDataFileNames(s).zvIdx, "/srv/klarzahl/Daten/0000000042_ZVIdx");

    // The user's own data folder wins over the machine's.
    testing::writeAnsiLines(SettingsFilePath(prog.path()),
                            {std::string("[") + kMachineSection + "]", "DataPath=/srv/klarzahl",
                             std::string("[") + kUserSection + "]", "DataPath=/home/k/Zahlen/",
                             "UpdateSeite=https://example.org/update"});
    LoadProgramSettings(s, net, prog.path());
    EXPECT_FALSE(net);
    EXPECT_EQ(s.dataFolder, "/home/k/Zahlen");
    EXPECT_EQ(s.updateSite, "https://example.org/update");
}

}  // namespace
}  // namespace ymo::converter
