#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

using namespace ymo::text;

TEST(Cp1252, RoundTripsEveryDefinedByte) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string utf8 = cp1252ToUtf8(all);
    EXPECT_EQ(utf8ToCp1252(utf8, 0), all);
}

TEST(Cp1252, KnownCharacters) {
    struct Case {
        std::string cp1252, utf8;
    } cases[] = {
        {"\xC4\xD6\xDC\xE4\xF6\xFC\xDF", "ÄÖÜäöüß"},
        {"\x80", "€"},
        {"\x8A\x9A", "Šš"},
        {"\x84Zitat\x93", "„Zitat“"},
        {"Stra\xDF" "e 1", "Straße 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp1252ToUtf8(c.cp1252), c.utf8);
        EXPECT_EQ(utf8ToCp1252(c.utf8), c.cp1252);
    }
}

TEST(Cp1252, CharactersOutsideTheCodePage) {
    EXPECT_EQ(utf8ToCp1252("Łukasz"), "?ukasz");
    EXPECT_FALSE(fitsCp1252("Łukasz"));
    EXPECT_TRUE(fitsCp1252("Müller €"));
    EXPECT_THROW(utf8ToCp1252("Łukasz", 0), EncodingError);
    // Broken UTF-8 is an error, not silently passed on.
    EXPECT_THROW(utf8ToCp1252("\xC3"), EncodingError);
    EXPECT_THROW(utf8ToCp1252("a\xFF"), EncodingError);
    EXPECT_THROW(utf8ToCp1252("\xED\xA0\x80"), EncodingError);  // surrogate
}

TEST(LineFiles, WritesCrLfInCp1252AndReadsEveryLineEnd) {
    ymo::test::TempDir dir;
    auto file = dir / "a.txt";
    writeLines(file, {"Müller", "", "Ende €"});
    EXPECT_EQ(readFileBytes(file), "M\xFCller\r\n\r\nEnde \x80\r\n");
    EXPECT_EQ(readLines(file), (std::vector<std::string>{"Müller", "", "Ende €"}));

    writeFileBytes(file, "a\nb\r\nc\rd");
    EXPECT_EQ(readLines(file), (std::vector<std::string>{"a", "b", "c", "d"}));
    writeFileBytes(file, "");
    EXPECT_TRUE(readLines(file).empty());
    writeFileBytes(file, "\xEF\xBB\xBFx\r\n");
    EXPECT_EQ(readLines(file, Encoding::Utf8), (std::vector<std::string>{"x"}));
}

TEST(LineFiles, AppendCreatesAndReportsFailure) {
    ymo::test::TempDir dir;
    auto file = dir / "log.txt";
    EXPECT_TRUE(appendLine(file, "eins"));
    EXPECT_TRUE(appendLine(file, "zwei ä"));
    EXPECT_EQ(readFileBytes(file), "eins\r\nzwei \xE4\r\n");
    EXPECT_FALSE(appendLine(dir / "fehlt" / "log.txt", "x"));
    EXPECT_THROW(readFileBytes(dir / "fehlt.txt"), std::runtime_error);
}

TEST(Paths, WindowsPathsAndCaseInsensitiveLookup) {
    EXPECT_EQ(fromWindowsPath("Datenbank\\X.FDB"), "Datenbank/X.FDB");
    ymo::test::TempDir dir;
    writeFileBytes(dir / "Konvert.INI", "");
    EXPECT_EQ(findCaseInsensitive(dir.path(), "konvert.ini").filename(), "Konvert.INI");
    EXPECT_EQ(findCaseInsensitive(dir.path(), "fehlt.ini").filename(), "fehlt.ini");
}

TEST(Strings, TrimAndCase) {
    EXPECT_EQ(trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(trim(""), "");
    EXPECT_TRUE(iequals("DriverID", "DRIVERid"));
    EXPECT_FALSE(iequals("Ä", "ä"));  // only ASCII folds, as the Windows keys do
    EXPECT_EQ(asciiUpper("abcÄ"), "ABCÄ");
}
