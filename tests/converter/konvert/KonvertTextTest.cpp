// The text routines of the KONVERT hot path against the shared ones they stand
// in for: the same result for every edge case (blanks, control characters,
// signs and hex forms, quotes, overlong texts).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/core/BankData.h"
#include "converter/core/ConverterTexts.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/IbanDerivation.h"

namespace ymo::converter {
namespace {

using namespace std::string_literals;

const std::vector<std::string>& texts() {
    static const std::vector<std::string> t = {
        "",
        " ",
        "    ",
        "\t",
        "\tabc",
        " \x01x",
        "  \x1f 12",
        "\x7f 12",
        "abc",
        "  abc  ",
        "\0abc"s,
        "abc\0"s,
        " a\tb \r\n",
        "x\r",
        "12345678",
        " 37040044 ",
        "037040044",
        "0037040044",
        "+123",
        "-5",
        "- 5",
        "$1F",
        "0x1F",
        "0X",
        "00000",
        "0",
        "99999",
        "100000",
        "abc123",
        "12a45",
        "1 2",
        "1234567890123",
        "199999999",
        "200000000",
        "999999999",
        "1000000000",
        "9223372036854775807",
        "99999999999999999999",
        "\xe4\xf6\xfc\xc4\xd6\xdc\xdf\x84\x15\x7f\x80\xff",
        "0532013000",
        "  0 1 2 ",
        "00000000000000000000000000000000000000012345678",
        std::string(60, '7'),
    };
    return t;
}

TEST(KonvertTextTest, SingleTextRoutinesMatchTheSharedOnes) {
    for (const std::string& s : texts()) {
        SCOPED_TRACE(testing::PrintToString(s));
        EXPECT_EQ(std::string(konvert::TrimmedView(s)), TrimText(s));
        EXPECT_EQ(std::string(konvert::FirstDigitOn(s)), StripToFirstDigit(s));
        std::string out = "old";
        konvert::KeepPrintableInto(s, out);
        EXPECT_EQ(out, KeepPrintableChars(s));
        konvert::DigitsRightAlignedInto(s, 10, out);
        EXPECT_EQ(out, AccountTo10Digits(s));
        konvert::DigitsRightAlignedInto(s, 11, out);
        EXPECT_EQ(out, NumberTo11Digits(s));

        int64_t v = StrToInt64Def0(TrimText(s));
        EXPECT_EQ(BankDataFiles::BankCodeNumber(s), v < 0 || v > 199999999 ? 0 : v);
        for (uint8_t before : {0, 1}) {
            SetCountryMode(before);
            SetCountryByBankCode(s);
            uint8_t expected = CountryMode();
            SetCountryMode(before);
            konvert::SetCountryOfBankCode(s);
            EXPECT_EQ(CountryMode(), expected);
        }
    }
    SetCountryMode(0);
}

TEST(KonvertTextTest, CsvFieldsSplitAsTheSharedSplitterDoes) {
    const std::vector<std::string> lines = {
        "",
        ";",
        ";;",
        "a;b;c",
        " a ; b ;",
        "\"a;b\";c",
        "\"a\"\"b\";c",
        "a\";b",
        "x\"y\"z;w",
        "\"unterminated;x",
        "\"\"",
        "\";\"",
        "a\tb;c\td",
        "'a;b';'c'",
        "a,b,\"c,d\"",
    };
    for (const std::string& line : lines) {
        for (char separator : {';', 'T', '\t', ','}) {
            for (char quote : {'K', '\0', '"', '\''}) {
                SCOPED_TRACE(testing::PrintToString(line) + " separator " +
                             testing::PrintToString(separator) + " quote " +
                             testing::PrintToString(quote));
                CsvLayout layout;
                layout.separator = separator;
                layout.quote = quote;
                layout.raw = true;
                size_t sharedPos = 0, localPos = 0;
                std::string shared, local = "old";
                int fields = 0;
                do {
                    NextCsvField(layout, line, sharedPos, shared);
                    konvert::NextRawCsvField(separator, quote, line, localPos, local);
                    EXPECT_EQ(local, shared);
                    EXPECT_EQ(localPos, sharedPos);
                } while (sharedPos < line.size() && ++fields < 20);
            }
        }
    }
}

}  // namespace
}  // namespace ymo::converter
