// Identifiers, ISO dates, the SEPA character set, XML text decoding, the formal
// checks, IBAN building and the TARGET calendar.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <set>

#include "converter/core/AnsiText.h"
#include "converter/core/Clock.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/SepaIdentifiers.h"

using namespace ymo::converter;

namespace {

int day(int y, int m, int d) {
    return DayNumberOf(y, m, d);
}

// Pins "now" for one test and puts the clock and the time zone back afterwards.
class SepaNow : public ::testing::Test {
  protected:
    void pin(int y, int mo, int d, int h, int mi, int s) {
        clock_ = std::make_unique<PinnedClock>(ClockReading{y, mo, d, h * 3600 + mi * 60 + s});
        setCurrentClock(clock_.get());
    }
    void zone(const char* tz) {
        if (!savedZone_) {
            const char* old = std::getenv("TZ");
            savedZone_ = old ? std::optional<std::string>(old) : std::optional<std::string>("");
            hadZone_ = old != nullptr;
        }
        setenv("TZ", tz, 1);
        tzset();
    }
    void TearDown() override {
        setCurrentClock(nullptr);
        if (savedZone_) {
            if (hadZone_)
                setenv("TZ", savedZone_->c_str(), 1);
            else
                unsetenv("TZ");
            tzset();
        }
    }
    std::optional<std::string> savedZone_;
    bool hadZone_ = false;
    std::unique_ptr<PinnedClock> clock_;
};

}  // namespace

TEST(ToSepaText, FoldsReplacesAndDropsCharactersOutsideTheSet) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Müller & Söhne", "Mueller + Soehne"},
        {"Preis 5 €", "Preis 5"},
        {"  Café Olé à Nîmes  ", "Cafe Ole a Nimes"},
        {"Straße Ärger Übel Öl", "Strasse Aerger Uebel Oel"},
        {"Ëlla ÿ", "lla"},  // not folded, so removed
        {"a_b*c;d=e", "abcde"},
        {"Re.-Nr. 12/3 (Teil:1)? 'x',+", "Re.-Nr. 12/3 (Teil:1)? 'x',+"},
        {"€", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToSepaText(ansi(c.in)), ansi(c.out)) << c.in;
}

TEST(DecodeXmlText, UndoesDoubleEncodingAndEscapedAmpersands) {
    struct Case {
        std::string utf8In;
        const char* ansiOutUtf8;
    } cases[] = {
        {"Müller", "Müller"},
        {"M\xC3\x83\xC2\xBC"
         "ller",
         "Müller"},  // "Müller" encoded twice
        {"\xC3\x83\xC5\x93"
         "bel \xC3\x83\xC5\xB8",
         "Übel ß"},
        {"\xC3\x82\xC2\xA7 5", "§ 5"},
        {"A &amp; B", "A & B"},  // no stray ";"
        {"A &amp;amp; B", "A & B"},
        {"Gr&amp", "Gr&"},
        {"5 €", "5 €"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeXmlText(c.utf8In), ansi(c.ansiOutUtf8)) << c.utf8In;
}

TEST(DecodeXmlText, ReadsTheFirstChildOfThatName) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<a><b>Gr&amp;amp;Co</b><b>zwei</b><c>Jos\xC3\xA9</c></a>"));
    pugi::xml_node a = doc.child("a");
    EXPECT_EQ(ReadXmlChildText(a, "b"), "Gr&Co");
    EXPECT_EQ(ReadXmlChildText(a, "c"), ansi("José"));
    EXPECT_EQ(ReadXmlChildText(a, "d"), "");
}

TEST(SepaChecks, Bic) {
    struct Case {
        const char* bic;
        const char* country;
        bool valid;
    } cases[] = {
        {"", "", true},           {"COBADEFFXXX", "", true},
        {"COBADEFF", "", true},   {"COBADEFF", "AT", false},
        {"COBADEFF", "DE", true}, {"COBADEF", "", false},
        {"1OBADEFF", "", false},  {"cobadeff", "DE", true},
        {"COBA DEFF", "", true},  {"COBADEFF1", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidBic(c.bic, c.country), c.valid) << c.bic << " " << c.country;
}

TEST(SepaChecks, IbanByMod97) {
    struct Case {
        const char* iban;
        bool valid;
    } cases[] = {
        {"", true},
        {"DE89370400440532013000", true},
        {"DE89 3704 0044 0532 0130 00", true},
        {"DE88370400440532013000", false},
        {"de89370400440532013000", false},
        {"DE89370400440532013001", false},
        {"AT611904300234573201", true},
        {"GB82WEST12345698765432", true},
        {"GB82west12345698765432", false},
        {"DE89-370400440532013000", false},
        {"DE8937040044", false},
        {"89DE370400440532013000", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidIban(c.iban), c.valid) << c.iban;
}

TEST(SepaChecks, CreditorIdIgnoresTheBusinessCode) {
    EXPECT_TRUE(IsValidCreditorId(""));
    EXPECT_TRUE(IsValidCreditorId("DE98ZZZ09999999999"));
    EXPECT_TRUE(IsValidCreditorId("DE98ABC09999999999"));
    EXPECT_TRUE(IsValidCreditorId("DE98 ZZZ 09999999999"));
    EXPECT_FALSE(IsValidCreditorId("DE97ZZZ09999999999"));
    EXPECT_FALSE(IsValidCreditorId("DE97ABC09999999999"));
    EXPECT_FALSE(IsValidCreditorId("DE98ZZZ09999999998"));
}

TEST(SepaChecks, IbanCheckDigitsAndBuildIban) {
    EXPECT_EQ(IbanCheckDigits("DE00370400440532013000"), "89");
    EXPECT_EQ(IbanCheckDigits("DE00 3704 0044 0532 0130 00"), "89");
    EXPECT_EQ(IbanCheckDigits("1234"), "");
    EXPECT_EQ(IbanCheckDigits(""), "");
    EXPECT_EQ(BuildIban("37040044", "532013000"), "DE89370400440532013000");
    EXPECT_EQ(BuildIban(" 37040044 ", "0532013000"), "DE89370400440532013000");
    EXPECT_TRUE(IsValidIban(BuildIban("10020030", "1234")));

    SetCountryMode(1);
    std::string at = BuildIban("19043", "234573201");
    SetCountryMode(0);
    EXPECT_EQ(at, "AT611904300234573201");
}

TEST(TargetCalendar, BusinessDaysAndNextDay) {
    struct Case {
        const char* what;
        int result;
        int expected;
    } cases[] = {
        {"Thursday before Easter + 1", AddTargetBusinessDays(day(2025, 4, 17), 1),
         day(2025, 4, 22)},
        {"24.12.2029 + 1", AddTargetBusinessDays(day(2029, 12, 24), 1), day(2029, 12, 27)},
        {"Friday + 1 over the weekend", AddTargetBusinessDays(day(2025, 6, 13), 1),
         day(2025, 6, 16)},
        {"30.04.2025 + 1 over 1 May", AddTargetBusinessDays(day(2025, 4, 30), 1), day(2025, 5, 2)},
        {"31.12.2025 + 1 over New Year", AddTargetBusinessDays(day(2025, 12, 31), 1),
         day(2026, 1, 2)},
        {"Monday + 5", AddTargetBusinessDays(day(2025, 6, 2), 5), day(2025, 6, 9)},
        {"Saturday + 0", NextTargetDay(day(2025, 6, 14), 0), day(2025, 6, 16)},
        {"Good Friday + 0", NextTargetDay(day(2025, 4, 18), 0), day(2025, 4, 22)},
        {"Easter Monday + 0", NextTargetDay(day(2025, 4, 21), 0), day(2025, 4, 22)},
        {"Christmas Day + 0", NextTargetDay(day(2025, 12, 25), 0), day(2025, 12, 29)},
        {"n = 0 through AddTarget", AddTargetBusinessDays(day(2025, 6, 14), 0), day(2025, 6, 16)},
        {"invalid day", AddTargetBusinessDays(0, 3), -1},
        {"invalid day, next", NextTargetDay(-3, 0), -1},
        {"empty day", AddTargetBusinessDays(kEmptyDay, 3), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what << ": " << DayToDottedDate(c.result);
}

TEST(TargetCalendar, HolidaysAndTheLimitOfBusinessDays) {
    EXPECT_FALSE(IsTargetDay(day(2025, 1, 1)));
    EXPECT_FALSE(IsTargetDay(day(2025, 5, 1)));
    EXPECT_FALSE(IsTargetDay(day(2025, 12, 25)));
    EXPECT_FALSE(IsTargetDay(day(2025, 12, 26)));
    EXPECT_FALSE(IsTargetDay(day(2024, 3, 29)));  // Good Friday in March
    EXPECT_FALSE(IsTargetDay(day(2024, 4, 1)));   // Easter Monday
    EXPECT_FALSE(IsTargetDay(day(2025, 6, 14)));  // Saturday
    EXPECT_TRUE(IsTargetDay(day(2025, 12, 24)));
    EXPECT_TRUE(IsTargetDay(day(2025, 10, 3)));  // a German holiday, not a TARGET one
    EXPECT_FALSE(IsTargetDay(0));

    int start = day(2025, 1, 2);
    EXPECT_EQ(AddTargetBusinessDays(start, 5000), AddTargetBusinessDays(start, 1001));
    EXPECT_GT(AddTargetBusinessDays(start, 1001), AddTargetBusinessDays(start, 1000));
}

TEST(SepaSequenceTypes, NormaliseCodeAndText) {
    EXPECT_EQ(NormalizeSequenceType(" frst "), "FRST");
    EXPECT_EQ(NormalizeSequenceType("R-C-U-R"), "RCUR");
    EXPECT_EQ(NormalizeSequenceType("OOFFX"), "OOFF");
    EXPECT_EQ(NormalizeSequenceType("FIRST"), "");
    EXPECT_EQ(SequenceTypeCode(" fnal "), 3);
    EXPECT_EQ(SequenceTypeCode("OOFF"), 2);
    EXPECT_EQ(SequenceTypeCode("xyz"), 0);
    EXPECT_EQ(SequenceTypeText(1), "FRST");
    EXPECT_EQ(SequenceTypeText(9), "RCUR");
}

TEST_F(SepaNow, SepaIdsCarryDateTimeAndCounter) {
    pin(2025, 4, 17, 10, 30, 5);
    int32_t counter = 6;
    EXPECT_EQ(MakeSepaId("DTABatch", kSepaIdEndToEnd, counter), "DTABatch-EtE17042025-1030-7");
    EXPECT_EQ(counter, 7);
    int32_t blocks = 0;
    EXPECT_EQ(MakeSepaId("  ", kSepaIdPaymentInfo, blocks), "Kennung-PmInf17042025-1030-1");
    EXPECT_EQ(
        MakeSepaId(ansi("Zahl&Lauf Überlang-Präfix ABCDEFGHIJ"), kSepaIdEndToEnd, counter).size(),
        35u);
}

// The text before the counter is worked out once per prefix, kind, day and
// minute: each of them changing gives the identifier its new text.
TEST_F(SepaNow, SepaIdsFollowPrefixKindAndClock) {
    int32_t counter = 7;
    const struct {
        int day, hour, minute;
        std::string prefix;
        int kind;
        std::string id;
    } cases[] = {
        {17, 10, 30, "DTABatch", kSepaIdEndToEnd, "DTABatch-EtE17042025-1030-8"},
        {17, 10, 30, "DTABatch", kSepaIdEndToEnd, "DTABatch-EtE17042025-1030-9"},
        {17, 10, 31, "DTABatch", kSepaIdEndToEnd, "DTABatch-EtE17042025-1031-10"},
        {18, 10, 31, "DTABatch", kSepaIdEndToEnd, "DTABatch-EtE18042025-1031-11"},
        {18, 10, 31, "CSVBatch", kSepaIdEndToEnd, "CSVBatch-EtE18042025-1031-12"},
        {18, 10, 31, "CSVBatch", kSepaIdPaymentInfo, "CSVBatch-PmInf18042025-1031-13"},
        {18, 10, 31, ansi("Zahl&Lauf Ü"), kSepaIdEndToEnd, "Zahl+Lauf Ue-EtE18042025-1031-14"},
        {18, 10, 31, ansi("Zahl&Lauf Überlang-Präfix ABCDEFGHIJ"), kSepaIdEndToEnd,
         "Zahl+Lauf Ueberlang-Praefix ABCD-Et"},
        // A prefix that starts with a control character counts as none.
        {18, 10, 31, "\x01" "Batch", kSepaIdEndToEnd, "Kennung-EtE18042025-1031-16"},
        {18, 10, 31, " ", kSepaIdEndToEnd, "Kennung-EtE18042025-1031-17"},
    };
    for (const auto& c : cases) {
        pin(2025, 4, c.day, c.hour, c.minute, 5);
        EXPECT_EQ(MakeSepaId(c.prefix, c.kind, counter), c.id) << c.prefix;
    }
    EXPECT_EQ(counter, 17);
}

TEST_F(SepaNow, MessageIdsDifferWithinOneSecond) {
    pin(2025, 4, 17, 10, 30, 5);
    int32_t unused = 0;
    std::set<std::string> seen;
    std::regex form("CSVBatch-Msg17042025-103005-[0-9A-Z]{5}");
    for (int i = 0; i < 50; ++i) {
        std::string id = MakeSepaId("CSVBatch", kSepaIdMessage, unused);
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_EQ(unused, 0);
    std::string longPrefix = MakeSepaId("ABCDEFGHIJKLMNOP", kSepaIdMessage, unused);
    EXPECT_EQ(longPrefix.size(), 35u);
    EXPECT_EQ(longPrefix.substr(0, 14), "ABCDEFGHIJ-Msg");
    EXPECT_EQ(MakeSepaId(ansi("Müller"), kSepaIdMessage, unused).substr(0, 11), "Mueller-Msg");
}

TEST_F(SepaNow, MessageIdsOfTwoRunsInTheSameSecondDiffer) {
    pin(2025, 4, 17, 10, 30, 5);
    int32_t unused = 0;
    MakeSepaId("X", kSepaIdMessage, unused);  // this process has drawn its tags already
    std::vector<std::string> ids;
    for (int run = 0; run < 2; ++run) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            int32_t c = 0;
            std::string id = MakeSepaId("CSVBatch", kSepaIdMessage, c);
            ssize_t n = write(fds[1], id.data(), id.size());
            _exit(n == static_cast<ssize_t>(id.size()) ? 0 : 1);
        }
        close(fds[1]);
        char buf[64];
        ssize_t n = read(fds[0], buf, sizeof buf);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_GT(n, 0);
        ids.emplace_back(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(ids[0].substr(0, 27), ids[1].substr(0, 27));
    EXPECT_NE(ids[0], ids[1]);
}

TEST_F(SepaNow, NumericMessageId) {
    pin(2025, 4, 17, 0, 1, 5);
    std::string a = MakeNumericMsgId();
    std::string b = MakeNumericMsgId();
    ASSERT_EQ(a.size(), 20u);
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9]{20}"))) << a;
    EXPECT_EQ(a.substr(0, 6), std::to_string(day(2025, 4, 17)));
    EXPECT_EQ(a.substr(6, 5), "00065");
    EXPECT_NE(a, b);
}

TEST_F(SepaNow, CreationTimeCarriesTheRealOffset) {
    zone("CET-1CEST,M3.5.0,M10.5.0/3");
    pin(2025, 1, 15, 10, 30, 0);
    EXPECT_EQ(IsoDateTime(), "2025-01-15T10:30:00+01:00");
    pin(2025, 7, 1, 23, 59, 58);
    EXPECT_EQ(IsoDateTime(), "2025-07-01T23:59:58+02:00");
    zone("UTC0");
    EXPECT_EQ(IsoDateTime(), "2025-07-01T23:59:58Z");
    zone("<-0330>3:30");
    EXPECT_EQ(IsoDateTime(), "2025-07-01T23:59:58-03:30");
    EXPECT_EQ(IsoTimeNow(), "23:59:58");
}

TEST(SepaIsoDates, WriteAndParse) {
    EXPECT_EQ(IsoDate(day(2025, 4, 7)), "2025-04-07");
    EXPECT_EQ(IsoDate(day(1999, 12, 31)), "1999-12-31");
    int d = 0, s = 0;
    ParseIsoDateTime("2025-04-17T10:30:15.000Z", d, s);
    EXPECT_EQ(d, day(2025, 4, 17));
    EXPECT_EQ(s, 10 * 3600 + 30 * 60 + 15);
    ParseIsoDateTime("2025-02-30T00:00:00", d, s);
    EXPECT_FALSE(IsValidDay(d));
    ParseIsoDateTime("2025-04-17Txx:30:15", d, s);
    EXPECT_EQ(s, 30 * 60 + 15);
    EXPECT_EQ(ParseIsoDate("2024-02-29"), day(2024, 2, 29));
    EXPECT_FALSE(IsValidDay(ParseIsoDate("abcd-04-17")));
}
