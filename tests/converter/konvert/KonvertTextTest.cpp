// The text routines of the KONVERT hot path against the shared ones they stand
// in for: the same result for every edge case (blanks, control characters,
// signs and hex forms, quotes, overlong texts).

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "converter/core/BankData.h"
#include "converter/core/ConverterTexts.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/IbanDerivation.h"
#include "converter/jobs/JobKonvert.h"
#include "tests/support/TempDir.h"

namespace ymo::converter {
namespace {

using namespace std::string_literals;

// The digits of a ten-digit account from its first non-zero one on.
int SignificantLengthOfTenDigits(const std::string& account10) {
    size_t p = account10.find_first_not_of('0');
    return p == std::string::npos ? 0 : static_cast<int>(account10.size() - p);
}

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
        EXPECT_EQ(std::string(konvert::FirstDigitOn(s)), StripToFirstDigit(s));
        std::string out = "old";
        konvert::KeepPrintableInto(s, out);
        EXPECT_EQ(out, KeepPrintableChars(s));
        std::string scratch = "old";
        EXPECT_EQ(konvert::KeepPrintable(s, scratch), KeepPrintableChars(s));
        EXPECT_EQ(konvert::Trimmed(s), TrimTextView(s));
        EXPECT_EQ(SignificantLength(s), SignificantLengthOfTenDigits(AccountTo10Digits(s)));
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

TEST(KonvertTextTest, InputLinesReadInBlocksAsTheSharedReaderReadsThem) {
    const size_t max = AnsiLineReader::kMaxInputLine;
    const std::vector<std::string> files = {
        "",
        "\n",
        "\r",
        "\r\n",
        "\n\r",
        "a",
        "a\r\nb\r\n",
        "a\rb\nc\r\r\nd",
        "one\r\n\r\n  \r\ntwo\n\n\rthree\r",
        "x\0y\r\n\0\r\n"s,
        "ok\r\n\x7f\r\n\xe4\xdf\x84\x15\tz\r\n\x01\x80\xff\n" + std::string(70, 'p') + "\x02\n",
        std::string(max, 'L') + "\r\n" + std::string(max + 1, 'M') + "\r\nnext\r\n" +
            std::string(3 * max, 'N') + "\rlast",
        // UTF-8 with its mark: read as UTF-8; bytes that are no UTF-8 stay.
        "\xEF\xBB\xBF",
        "\xEF\xBB\xBF\r\nJ\xC3\xB6rg;\xE2\x82\xAC;\xE2\x86\x92\r\n",
        "\xEF\xBB\xBFx\xE4y\n" + std::string(max, 'U') + "\xC3\xA4\n",
        "\xEF\xBB",
    };
    ymo::test::TempDir dir;
    int n = 0;
    for (const std::string& content : files) {
        const std::string name = pathToAnsi(dir / ("in" + std::to_string(++n) + ".csv"));
        std::ofstream(ansiPath(name), std::ios::binary) << content;
        // Small blocks put line ends and CR LF pairs across block borders.
        for (size_t block : {1, 2, 3, 7, 4096, 1 << 16}) {
            SCOPED_TRACE("file " + std::to_string(n) + " block " + std::to_string(block));
            AnsiLineReader shared(name);
            KonvertLineReader local(name, block);
            ASSERT_TRUE(local.isOpen());
            std::string a, b = "old";
            bool more = true;
            for (int lines = 0; more && lines < 50; ++lines) {
                more = shared.next(a);
                ASSERT_EQ(local.next(b), more);
                EXPECT_EQ(b, a);
                EXPECT_EQ(local.tooLong(), shared.tooLong());
                EXPECT_EQ(local.lineNumber(), shared.lineNumber());
                if (more) {
                    EXPECT_EQ(local.allPrintable(), KeepPrintableChars(b) == b);
                }
            }
            EXPECT_FALSE(more);
        }
    }
    EXPECT_FALSE(KonvertLineReader(pathToAnsi(dir / "missing.csv")).isOpen());
}

}  // namespace
}  // namespace ymo::converter
