#include "platform/ini/IniFile.h"

#include <gtest/gtest.h>

#include "platform/text/Text.h"
#include "tests/support/TempDir.h"

using ymo::IniFile;
using ymo::text::readFileBytes;
using ymo::text::writeFileBytes;

namespace {
// A settings file as the installations keep it: Windows-1252, CR LF, comments.
const char* kSample =
    "; Einstellungen des Vereins M\xFCnchen\r\n"
    "[DORV_YmoClient]\r\n"
    "DriverID=FB_EMBED\r\n"
    "Database = Datenbank\\YMO.FDB \r\n"
    "User_Name=abc==\r\n"
    "\r\n"
    "[Einstellungen]\r\n"
    "HilfeBox=0\r\n"
    "Ort=K\xF6ln\r\n"
    "AbrechnungsMethode=$10\r\n"
    "Kaputt=zwölf\r\n"
    "\r\n"
    "[Skin]\r\n"
    "Skin=\r\n";
}  // namespace

TEST(IniFile, ReadsCaseInsensitivelyInCp1252) {
    ymo::test::TempDir dir;
    writeFileBytes(dir / "a.ini", kSample);
    IniFile ini(dir / "a.ini");
    EXPECT_EQ(ini.readString("dorv_ymoclient", "DRIVERID"), "FB_EMBED");
    EXPECT_EQ(ini.readString("DORV_YmoClient", "Database"), "Datenbank\\YMO.FDB");
    EXPECT_EQ(ini.readString("DORV_YmoClient", "User_Name"), "abc==");  // '=' in a value stays
    EXPECT_EQ(ini.readString("Einstellungen", "Ort"), "Köln");
    EXPECT_EQ(ini.readString("Einstellungen", "Fehlt", "Vorgabe"), "Vorgabe");
    // Present but empty is not missing.
    EXPECT_TRUE(ini.valueExists("Skin", "Skin"));
    EXPECT_EQ(ini.readString("Skin", "Skin", "Black"), "");
    EXPECT_EQ(ini.readString("Skin", "Fehlt", "Black"), "Black");
}

TEST(IniFile, IntegersAndBooleansAsStoredInSettingsFiles) {
    ymo::test::TempDir dir;
    writeFileBytes(dir / "a.ini", kSample);
    IniFile ini(dir / "a.ini");
    struct Case {
        const char* key;
        long long def, expected;
    } cases[] = {
        {"HilfeBox", 1, 0},
        {"AbrechnungsMethode", 1, 16},
        {"Kaputt", 7, 7},
        {"Fehlt", -3, -3},
    };
    for (const auto& c : cases) EXPECT_EQ(ini.readInteger("Einstellungen", c.key, c.def), c.expected) << c.key;
    EXPECT_FALSE(ini.readBool("Einstellungen", "HilfeBox", true));
    EXPECT_TRUE(ini.readBool("Einstellungen", "AbrechnungsMethode", false));  // any non-zero
    EXPECT_TRUE(ini.readBool("Einstellungen", "Kaputt", true));
    EXPECT_TRUE(ini.readBool("Einstellungen", "Fehlt", true));
}

TEST(IniFile, WriteChangesOnlyItsLine) {
    ymo::test::TempDir dir;
    writeFileBytes(dir / "a.ini", kSample);
    IniFile ini(dir / "a.ini");
    ini.writeString("EINSTELLUNGEN", "ort", "Düsseldorf");
    std::string expected = kSample;
    expected.replace(expected.find("Ort=K\xF6ln"), 8, "Ort=D\xFCsseldorf");
    EXPECT_EQ(readFileBytes(dir / "a.ini"), expected);

    // A new key goes to the end of its section, before the blank separator line.
    ini.writeBool("DORV_YmoClient", "Pooled", false);
    expected.insert(expected.find("\r\n\r\n[Einstellungen]") + 2, "Pooled=0\r\n");
    EXPECT_EQ(readFileBytes(dir / "a.ini"), expected);

    // A new section is appended.
    ini.writeInteger("ProgramUpdate", "Zahl", 42);
    expected += "[ProgramUpdate]\r\nZahl=42\r\n";
    EXPECT_EQ(readFileBytes(dir / "a.ini"), expected);

    IniFile again(dir / "a.ini");
    EXPECT_EQ(again.readString("Einstellungen", "Ort"), "Düsseldorf");
    EXPECT_EQ(again.sectionKeys("DORV_YmoClient"),
              (std::vector<std::string>{"DriverID", "Database", "User_Name", "Pooled"}));
}

TEST(IniFile, WriteKeepsWhatAnotherProgramWroteMeanwhile) {
    ymo::test::TempDir dir;
    writeFileBytes(dir / "a.ini", "[A]\r\nx=1\r\n");
    IniFile first(dir / "a.ini");
    IniFile second(dir / "a.ini");
    second.writeString("A", "y", "2");
    first.writeString("A", "x", "3");
    IniFile check(dir / "a.ini");
    EXPECT_EQ(check.readString("A", "x"), "3");
    EXPECT_EQ(check.readString("A", "y"), "2");
}

TEST(IniFile, MissingFileIsEmptyAndDeleteAndErase) {
    ymo::test::TempDir dir;
    IniFile ini(dir / "neu.ini");
    EXPECT_FALSE(ini.sectionExists("DORV_YmoClient"));
    EXPECT_TRUE(ini.sectionValues("DORV_YmoClient").empty());
    ini.writeString("S", "a", "1");
    ini.writeString("S", "b", "2");
    ini.writeString("T", "c", "3");
    ini.deleteKey("s", "A");
    ini.eraseSection("t");
    EXPECT_EQ(readFileBytes(dir / "neu.ini"), "[S]\r\nb=2\r\n");
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"S"}));
}

TEST(IniFile, UnwritableFileIsAnError) {
    ymo::test::TempDir dir;
    IniFile ini(dir / "fehlt" / "a.ini");
    EXPECT_THROW(ini.writeString("S", "a", "1"), std::runtime_error);
}
