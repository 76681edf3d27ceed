#include <gtest/gtest.h>

#include "updater/core/Manifest.h"
#include "updater/core/TdmTools.h"

using namespace ymo::updater;
using namespace std::chrono;

namespace {

TEST(UpdManifestTest, ParsesLinesWithAndWithoutSizeAndSkipsEmptyOnes) {
    // "\Grüße.txt" in Windows-1252, CR LF, an empty line in between, no size on line 2.
    std::string bytes =
        "\\Gr\xFC\xDF"
        "e.txt;0123456789ABCDEF0123456789ABCDEF;12\r\n\r\n"
        "\\Unter\\b.dll;FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\r\n";
    auto lines = parseManifest(bytes);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].path, "\\Grüße.txt");
    EXPECT_EQ(lines[0].md5, "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(lines[0].size, 12u);
    EXPECT_EQ(lines[1].path, "\\Unter\\b.dll");
    EXPECT_FALSE(lines[1].size.has_value());
    EXPECT_EQ(formatManifest(lines),
              "\\Gr\xFC\xDF"
              "e.txt;0123456789ABCDEF0123456789ABCDEF;12\r\n"
              "\\Unter\\b.dll;FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\r\n");
}

TEST(UpdManifestTest, LineWithoutDigestMakesTheManifestUnusable) {
    EXPECT_THROW(parseManifest("\\a.txt;ABC;1\r\n\\b.txt\r\n"), UpdateError);
}

TEST(UpdManifestTest, ConfinedPathsTable) {
    struct Case {
        std::string path;
        std::optional<std::string> expected;
    } cases[] = {
        {"\\YmoClient", "YmoClient"},     {"\\frReports\\Rechnung.fr3", "frReports/Rechnung.fr3"},
        {"\\..\\x", std::nullopt},        {"../x", std::nullopt},
        {"\\a\\..\\..\\x", std::nullopt}, {"\\\\server\\x", std::nullopt},
        {"C:\\Windows\\x", std::nullopt}, {"\\", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = confinedRelativePath(c.path);
        ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.path;
        if (r) {
            EXPECT_EQ(r->generic_string(), *c.expected) << c.path;
        }
    }
}

TEST(UpdManifestTest, DatesAsTheSettingsFilesKeepThem) {
    EXPECT_EQ(formatDate(year{2024} / March / 5), "05.03.2024");
    EXPECT_EQ(parseDate("05.03.2024"), year_month_day(year{2024} / March / 5));
    EXPECT_EQ(parseDate("5.3.2024 13:45:00"), year_month_day(year{2024} / March / 5));
    for (const char* bad : {"", "Montag", "31.02.2024", "2024-03-05", "05.03.24", "05.03.2024x"}) {
        EXPECT_FALSE(parseDate(bad).has_value()) << bad;
    }
}

TEST(UpdManifestTest, PathHelpers) {
    EXPECT_EQ(TdmTools::RemoveLastDelimiter("C:\\Prog\\", '\\'), "C:\\Prog");
    EXPECT_EQ(TdmTools::RemoveLastDelimiter("C:\\Prog", '\\'), "C:\\Prog");
    EXPECT_EQ(TdmTools::RemoveLastDelimiter("", '\\'), "");
    EXPECT_EQ(TdmTools::RemoveFirstDelimiter("\\a\\b", '\\'), "a\\b");
    EXPECT_EQ(TdmTools::IncludeLastDelimiter("/DORV/x", '/'), "/DORV/x/");
    EXPECT_EQ(TdmTools::IncludeLastDelimiter("/DORV/x/", '/'), "/DORV/x/");
    EXPECT_EQ(TdmTools::ChangeBackslashToSlash("\\a\\b.txt"), "/a/b.txt");
}

}  // namespace
