#include "converter/core/ConverterUtils.h"

#include <gtest/gtest.h>

#include "converter/core/AnsiText.h"
#include "converter/core/Clock.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter {
namespace {

using testing::TempDir;

struct TextCase {
    const char* name;
    std::string (*fn)(std::string_view);
    const char* input;   // UTF-8
    const char* output;  // UTF-8
};

std::string upper(std::string_view s) {
    return UpperCaseDE(s);
}
std::string trimText(std::string_view s) {
    return TrimText(s);
}
std::string umlauts(std::string_view s) {
    return ReplaceUmlauts(s);
}
std::string umlautsDin(std::string_view s) {
    return ReplaceUmlautsDin(s);
}
std::string accents0(std::string_view s) {
    return ReplaceAccents(s, 0);
}
std::string accents1(std::string_view s) {
    return ReplaceAccents(s, 1);
}
std::string printable(std::string_view s) {
    return KeepPrintableChars(s);
}
std::string dta(std::string_view s) {
    return KeepDtaCharacters(s);
}
std::string strip(std::string_view s) {
    return StripToFirstDigit(s);
}
std::string acct10(std::string_view s) {
    return AccountTo10Digits(s);
}
std::string num11(std::string_view s) {
    return NumberTo11Digits(s);
}
std::string collapse(std::string_view s) {
    return CollapseSpaces(s, true);
}
std::string normDate(std::string_view s) {
    return NormalizeDateText(s);
}

TEST(ConverterUtilsTest, TextRoutinesOnWindows1252Bytes) {
    PinnedClock clock({2000, 6, 1, 0});
    setCurrentClock(&clock);
    const TextCase cases[] = {
        {"trim tab start", trimText, "\tabc", ""},
        {"trim blanks", trimText, "  a  ", "a"},
        {"trim control", trimText, "a\r\n\0", "a"},
        {"trim empty", trimText, "   ", ""},
        {"upper umlauts", upper, "äöü ß abc é ÿ", "ÄÖÜ ß ABC É Ÿ"},
        {"umlauts ansi", umlauts, "Müller Öß", "Mueller Oess"},
        {"umlauts din", umlautsDin, "M}ller [", "Mueller Ae"},
        {"accents", accents0, "Crème & Ñandú ÄÖ", "Creme & Nandu ÄÖ"},
        {"accents mode 1", accents1, "A & B", "A + B"},
        {"printable", printable,
         "a\x01\x7f"
         "b€ä",
         "abä"},
        {"dta set", dta, "Ab-1.2/3€%", "A-1.2/3%"},
        {"strip to digit", strip, "  -0012a", "12a"},
        {"strip no digit", strip, "abc", ""},
        {"account 10", acct10, "12-34", "0000012034"},
        {"account 10 empty", acct10, "", "0000000000"},
        {"account 10 long", acct10, "123456789012", "1234567890"},
        {"number 11", num11, " 532013000 ", "00532013000"},
        {"collapse", collapse, "  a    b  c ", "a b c"},
        {"date two parts", normDate, "1.2.25", "01022025"},
        {"date before window", normDate, "1.2.26", "01021926"},
        {"date full", normDate, "01.02.2025", "01022025"},
        {"date plain", normDate, "01022025", "01022025"},
        {"date six digits", normDate, "010299", "01021999"},
    };
    for (const auto& c : cases) {
        std::string in = ansi(c.input);
        if (std::string(c.name) == "trim control")
            in = std::string("a\r\n\0", 4);
        EXPECT_EQ(utf8(c.fn(in)), c.output) << c.name;
    }
    setCurrentClock(nullptr);
}

TEST(ConverterUtilsTest, TwoDigitYearsSlideWithToday) {
    PinnedClock clock({2030, 1, 1, 0});
    setCurrentClock(&clock);
    EXPECT_EQ(NormalizeDateText("1.2.26"), "01022026");  // fixed rule would say 1926
    EXPECT_EQ(NormalizeDateText("1.2.55"), "01022055");
    EXPECT_EQ(NormalizeDateText("1.2.56"), "01021956");
    setCurrentClock(nullptr);
}

TEST(ConverterUtilsTest, AlignmentAndFill) {
    EXPECT_EQ(AlignText("abc", 6, 'R'), "   abc");
    EXPECT_EQ(AlignText("abc", 6, 'c'), " abc  ");
    EXPECT_EQ(AlignText("abc", 6, 'Z'), " abc  ");
    EXPECT_EQ(AlignText("abcdef", 3, 'R'), "abc");
    EXPECT_EQ(AlignText("ab", 4, 'x'), "ab  ");
    EXPECT_EQ(CharString(3, '-'), "---");
    EXPECT_EQ(BlankString(0), "");
    EXPECT_EQ(SpacesToZeros(" 1 2"), "0102");
}

TEST(ConverterUtilsTest, NumbersFormatWithCommaAndPoints) {
    struct Case {
        int width, decimals, mode;
        double value;
        const char* expected;
    } cases[] = {
        {5, 2, 0, 1234.5, "$$$$$"},
        {10, 2, 1, 1234.5, "  1.234,50"},
        {3, 0, 0, 21, " 21"},
        {3, 0, 0, -999, "$$$"},
        {13, 0, 1, 1234, "        1.234"},
        {15, 2, 1, -1234567.891, "  -1.234.567,89"},
        {0, 2, 1, 0.001, "0,00"},
        {9, 0, 1, 0, "        0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatNumber(c.width, c.decimals, c.mode, c.value), c.expected) << c.value;
    EXPECT_EQ(FormatCents(16, 1, 123456789012LL), "1.234.567.890,12");
    EXPECT_EQ(FormatCents(14, 1, 123456789012LL), "$$$$$$$$$$$$$$");
    EXPECT_EQ(FormatCents(20, 1, INT64_MIN + 1), "$$$$$$$$$$$$$$$$$$$$");
    EXPECT_EQ(FormatCents(0, 1, -5), "-0,05");
}

TEST(ConverterUtilsTest, WholeNumbersAndAmounts) {
    EXPECT_EQ(StrToInt64Def0("42"), 42);
    EXPECT_EQ(StrToInt64Def0("-1"), -1);
    EXPECT_EQ(StrToInt64Def0("$ff"), 255);
    EXPECT_EQ(StrToInt64Def0("12a"), 0);
    EXPECT_EQ(StrToInt64Def0(""), 0);
    EXPECT_EQ(StrToInt64Def0("99999999999999999999"), 0);
    EXPECT_EQ(StrToInt64Def0("-9223372036854775808"), INT64_MIN);
    EXPECT_DOUBLE_EQ(TextToAmount("12,34"), 12.34);
    EXPECT_DOUBLE_EQ(TextToAmount("1.234,56"), 0);  // thousands points are not amounts
    EXPECT_DOUBLE_EQ(TextToAmount(" -5 EUR"), -5);
    EXPECT_DOUBLE_EQ(TextToAmount("abc"), 0);
    EXPECT_TRUE(BitsContained(0x5, 0x1, 0x7, 0x3));
    EXPECT_FALSE(BitsContained(0x8, 0, 0x7, 0xFFFFFFFF));
}

TEST(ConverterUtilsTest, DayNumbersSince1600) {
    EXPECT_EQ(DateTextToDay("01011880"), kFirstValidDay);
    EXPECT_EQ(DateTextToDay("31123999"), kLastValidDay);
    EXPECT_EQ(DateTextToDay("01011600"), 0);
    EXPECT_EQ(DateTextToDay("29022023"), kInvalidDay);
    EXPECT_EQ(DateTextToDay("29022024"), DateTextToDay("28022024") + 1);
    EXPECT_EQ(DateTextToDay("1.1.2000"), kInvalidDay);
    EXPECT_EQ(DayToDateText(DateTextToDay("17042025")), "17042025");
    EXPECT_EQ(DayToDateText(kEmptyDay), "00000000");
    EXPECT_EQ(DayToDateText(0), "        ");
    EXPECT_EQ(DayToDottedDate(kEmptyDay), "00.00.0000");
    EXPECT_EQ(DayToDottedDate(-6), "          ");
    EXPECT_EQ(DayToDottedDate(kLastValidDay + 1), "          ");
    EXPECT_EQ(DayToDottedDate(DateTextToDay("24122029")), "24.12.2029");
    // A short day number counts from 1900.
    EXPECT_EQ(ExpandShortDay(1), 109574);
    EXPECT_EQ(DayToDottedDate(1), "02.01.1900");
    EXPECT_TRUE(IsValidDay(kEmptyDay));
    EXPECT_FALSE(IsValidDay(0));
    EXPECT_FALSE(IsValidDay(-1));
    EXPECT_FALSE(IsValidDay(kLastValidDay + 1));
    EXPECT_EQ(DmyToYmd("17042025"), "20250417");
    EXPECT_EQ(DmyToDotted("1704 025"), "17.04.0025");
    EXPECT_EQ(TimeToText(3661), "01:01.01");
    EXPECT_EQ(TimeToText(86400), "");
    EXPECT_EQ(TimeToText(-1), "");
    EXPECT_TRUE(IsValidTimeOfDay(86399));
}

TEST(ConverterUtilsTest, EasterDates) {
    struct Case {
        int year, kind, day, month;
    } cases[] = {
        {2024, 0, 31, 3}, {2025, 0, 20, 4}, {2019, 0, 21, 4}, {2038, 0, 25, 4},
        {2024, 2, 5, 5},  {2025, 2, 20, 4}, {2024, 1, 22, 4}, {1600, 2, 2, 4},
    };
    for (const auto& c : cases) {
        auto [d, m] = EasterDate(c.year, c.kind);
        EXPECT_EQ(d, c.day) << c.year << "/" << c.kind;
        EXPECT_EQ(m, c.month) << c.year << "/" << c.kind;
    }
}

TEST(ConverterUtilsTest, FilesAndFolders) {
    TempDir dir;
    std::string folder = pathToAnsi(dir.path());
    testing::writeBytes(dir / "Xyyz00000000.yxz", "x");
    EXPECT_EQ(UniqueFileName(folder, "Xyyz", "yxz", true), "Xyyz00000001.yxz");
    EXPECT_EQ(UniqueFileName(folder, "Xyyz", "yxz", false), folder + "/Xyyz00000001.yxz");
    EXPECT_TRUE(CanWriteToFolder(folder));
    EXPECT_FALSE(FileExistsFind(folder + "/Xyyz00000001.yxz"));  // the probe is gone again

    testing::writeBytes(dir / "z.zip", std::string("PK\x03\x04rest", 8));
    testing::writeBytes(dir / "n.zip", "PK00");
    EXPECT_TRUE(IsZipFile(folder + "/z.zip"));
    EXPECT_FALSE(IsZipFile(folder + "/n.zip"));
    EXPECT_FALSE(IsZipFile(folder + "/missing.zip"));

    EXPECT_TRUE(FileExistsFind(folder + "/*.ZIP"));
    EXPECT_TRUE(FileExistsFind(folder + "/Z.ZIP"));  // names are found whatever their case
    EXPECT_EQ(FileSizeByName(folder + "/z.zip"), 8);
    DeleteFileIfExists(folder + "/n.zip");
    EXPECT_FALSE(FileExistsFind(folder + "/n.zip"));

    EXPECT_TRUE(CreatePath(folder + "/a/b/c"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(CreatePath(folder + "/a/b/c"));         // already there
    EXPECT_FALSE(CreatePath(folder + "/z.zip/unter"));  // a file stands in the way
    std::filesystem::permissions(
        dir / "a", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (geteuid() != 0) {  // root writes everywhere
        EXPECT_FALSE(CreatePath(folder + "/a/x/y"));
        EXPECT_FALSE(CanWriteToFolder(folder + "/a"));
    }
    std::filesystem::permissions(dir / "a", std::filesystem::perms::owner_all);

    EXPECT_EQ(IncludeBackslash("/x"), "/x/");
    EXPECT_EQ(IncludeBackslash("C:\\x\\"), "C:\\x\\");
    EXPECT_EQ(IncludeBackslash("  "), "  ");
    EXPECT_EQ(ExcludeBackslash("/x/"), "/x");
    EXPECT_EQ(ExcludeBackslash("/"), "/");
    EXPECT_EQ(ExtractFileDir("C:\\In\\Zahlungen.csv"), "C:\\In");
    EXPECT_EQ(ExtractFileName("/in/Zahlungen.csv"), "Zahlungen.csv");
    EXPECT_EQ(ChangeFileExt("Zahlungen.csv", "xml"), "Zahlungen.xml");
    EXPECT_EQ(ChangeFileExt("a.b/Zahlungen", "xml"), "a.b/Zahlungen.xml");
}

TEST(ConverterUtilsTest, DeletingByMaskStaysInsideWorkFolders) {
    TempDir work, other;
    for (const char* n : {"a.tmp", "b.tmp", "c.txt"}) {
        testing::writeBytes(work / n, "1");
        testing::writeBytes(other / n, "1");
    }
    std::vector<std::filesystem::path> workFolders{work.path()};
    EXPECT_EQ(DeleteFilesInFolder(pathToAnsi(other.path()) + "/*.tmp", workFolders), 0);
    EXPECT_TRUE(std::filesystem::exists(other / "a.tmp"));
    // A way out of the work folder by ".." is outside too.
    EXPECT_EQ(DeleteFilesInFolder(
                  pathToAnsi(work.path()) + "/../" + other.path().filename().string() + "/*.tmp",
                  workFolders),
              0);
    EXPECT_EQ(DeleteFilesInFolder(pathToAnsi(work.path()) + "/*.tmp", workFolders), 2);
    EXPECT_FALSE(std::filesystem::exists(work / "a.tmp"));
    EXPECT_TRUE(std::filesystem::exists(work / "c.txt"));
    EXPECT_EQ(DeleteFilesInFolder("/etc/*.conf", workFolders), 0);
}

TEST(ConverterUtilsTest, CountryModeFollowsTheBankCode) {
    SetCountryByBankCode("20111");
    EXPECT_EQ(CountryMode(), 1);
    EXPECT_EQ(std::get<std::string>(CountryParameter(0)), "AT");
    EXPECT_EQ(std::get<int>(CountryParameter(10)), 20);
    EXPECT_TRUE(std::get<bool>(CountryParameter(4)));
    SetCountryByBankCode("37040044");
    EXPECT_EQ(CountryMode(), 0);
    EXPECT_EQ(std::get<std::string>(CountryParameter(5)), "BLZ");
    EXPECT_EQ(std::get<int>(CountryParameter(9)), 10000000);
    EXPECT_FALSE(std::get<bool>(CountryParameter(4)));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(CountryParameter(11)));
    SetCountryByBankCode("abc");
    EXPECT_EQ(CountryMode(), 0);
}

TEST(ConverterUtilsTest, UniqueNumberCountsFromItsBaseDay) {
    int y, m, d;
    DateOfDayNumber(142984 + 1, y, m, d);
    PinnedClock clock({y, m, d, 10});
    setCurrentClock(&clock);
    int32_t n = UniqueNumber();
    EXPECT_GE(n, 86401 + 10);
    EXPECT_LE(n, 86401 + 12);
    setCurrentClock(nullptr);
}

}  // namespace
}  // namespace ymo::converter
