// The DTAUS reader on real files: the public samples, and files built here record
// by record where a sample does not show the case.

#include <gtest/gtest.h>

#include "converter/core/AnsiText.h"
#include "converter/core/DtaReader.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter {
namespace {

using testing::readBytes;
using testing::TempDir;
using testing::testData;
using testing::writeBytes;
namespace fs = std::filesystem;

// ---- building DTAUS records (positions from 1 as the format counts them)

std::string blankBlock() {
    return std::string(128, ' ');
}
void at(std::string& b, size_t pos, const std::string& text) {
    b.replace(pos - 1, text.size(), text);
}
std::string num(int64_t v, int width) {
    std::string s = std::to_string(v);
    return std::string(static_cast<size_t>(width) - s.size(), '0') + s;
}

std::string aRecord(const std::string& kind, const std::string& bank, const std::string& account,
                    const std::string& name, const std::string& ddmmyy, bool euro = true) {
    std::string b = blankBlock();
    at(b, 1, "0128A" + kind);
    at(b, 8, bank);
    at(b, 24, name);
    at(b, 51, ddmmyy);
    at(b, 61, account);
    at(b, 128, euro ? "1" : " ");
    return b;
}

struct CParts {
    std::vector<std::pair<std::string, std::string>> ext;  // type, text
};

std::string cRecord(const std::string& bank, const std::string& account, int64_t cents,
                    const std::string& name, const std::string& purpose,
                    const std::vector<std::pair<std::string, std::string>>& ext = {}) {
    int k = static_cast<int>(ext.size());
    std::string s1 = blankBlock();
    at(s1, 1, num(187 + 29 * k, 4) + "C");
    at(s1, 6, "00000000");
    at(s1, 14, bank);
    at(s1, 22, account);
    at(s1, 32, "0000000000000");
    at(s1, 45, "51000 ");
    at(s1, 51, "00000000000");
    at(s1, 62, "37040044");
    at(s1, 70, "0532013000");
    at(s1, 80, num(cents, 11));
    at(s1, 94, name);
    std::string s2 = blankBlock();
    at(s2, 1, "AUFTRAGGEBER GMBH");
    at(s2, 28, purpose);
    at(s2, 55, "1");
    at(s2, 58, num(k, 2));
    std::vector<std::string> segs{s1, s2};
    for (int j = 0; j < k; ++j) {
        std::string part = ext[static_cast<size_t>(j)].first + ext[static_cast<size_t>(j)].second;
        if (j < 2) {
            at(segs[1], j == 0 ? 60 : 89, part);
        } else {
            size_t seg = 2 + static_cast<size_t>((j - 2) / 4);
            if (segs.size() <= seg)
                segs.push_back(blankBlock());
            at(segs[seg], 1 + 29 * static_cast<size_t>((j - 2) % 4), part);
        }
    }
    std::string all;
    for (const auto& s : segs)
        all += s;
    return all;
}

std::string eRecord(int count, int64_t accountSum, int64_t bankSum, int64_t cents) {
    std::string b = blankBlock();
    at(b, 1, "0128E");
    at(b, 11, num(count, 7));
    at(b, 18, num(0, 13));
    at(b, 31, num(accountSum, 17));
    at(b, 48, num(bankSum, 17));
    at(b, 65, num(cents, 13));
    return b;
}

class DtaReaderTest : public ::testing::Test {
  protected:
    std::string path(const std::string& name) { return pathToAnsi(dir / name); }

    // Normalises and checks a file; returns the code of the first failing pass.
    int prepare(const std::string& input) {
        DtaPassParams n;
        n.inputFile = input;
        n.outputFile = path("DTA.tmp");
        if (int r = NormalizeDtaFile(n); r != 0)
            return r;
        check = DtaPassParams{};
        check.inputFile = path("DTA.tmp");
        check.outputFile = path("DTA2.tmp");
        return CheckDtaFile(check, errors);
    }
    int prepareBytes(const std::string& bytes) {
        writeBytes(dir / "input.dta", bytes);
        return prepare(path("input.dta"));
    }
    std::vector<DtaPayment> payments(const std::string& file) {
        std::vector<DtaPayment> list;
        DtaPaymentReader reader;
        DtaPayment p;
        for (int r = reader.ReadFirstDtaPayment(file, p); r == 0; r = reader.ReadNextDtaPayment(p))
            list.push_back(p);
        return list;
    }
    std::vector<DtaHeader> headers(const std::string& file, int& lastCode) {
        std::vector<DtaHeader> list;
        DtaHeaderReader reader;
        DtaHeader h;
        bool first = true;
        while ((lastCode = reader.ReadDtaHeader(file, h, first)) == 0) {
            list.push_back(h);
            first = false;
        }
        return list;
    }

    TempDir dir;
    DtaErrorList errors;
    DtaPassParams check;
};

TEST_F(DtaReaderTest, ValidSampleGivesItsLogicalFileAndBothPayments) {
    ASSERT_EQ(prepare(pathToAnsi(testData("dtaus/payment_dta_show_dta_valid_GK.dta"))), 0);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(check.logicalFiles, 1);
    EXPECT_FALSE(check.severalFiles);

    int last = 0;
    auto h = headers(path("DTA2.tmp"), last);
    EXPECT_EQ(last, dta::kNoFurtherFile);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].direction, 0);
    EXPECT_EQ(h[0].bankCode, "16050000");
    EXPECT_EQ(h[0].account, "3503007767");
    EXPECT_EQ(h[0].name, "SENDERS NAME");
    EXPECT_EQ(h[0].creationDate, "30012010");
    EXPECT_EQ(h[0].currency, "EUR");
    EXPECT_EQ(h[0].count, "0000002");
    EXPECT_EQ(h[0].amountSum, "0000000155646");
    EXPECT_EQ(h[0].accountSum, "00000000027158000");
    EXPECT_EQ(h[0].bankCodeSum, "00000000066668888");

    auto p = payments(path("DTA2.tmp"));
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].counterBankCode, "33334444");
    EXPECT_EQ(p[0].counterAccount, "0013579000");
    EXPECT_EQ(p[0].orderingBankCode, "16050000");
    EXPECT_EQ(p[0].orderingAccount, "3503007767");
    EXPECT_EQ(p[0].counterNames, std::vector<std::string>{"FRANZ MUELLER"});
    EXPECT_EQ(p[0].orderingNames, std::vector<std::string>{"SENDERS NAME"});
    EXPECT_EQ(p[0].purposeLines, std::vector<std::string>{"TEST-VERWENDUNGSZWECK"});
    EXPECT_EQ(p[0].textKey, "51");
    EXPECT_EQ(p[0].amountText, "000000123456");
    EXPECT_EQ(p[0].amount, 123456);
    EXPECT_EQ(p[1].amount, 32190);
    EXPECT_EQ(p[0].currency, "EUR");
    EXPECT_EQ(p[0].recordNumber, 2);
    EXPECT_EQ(p[1].recordNumber, 3);
    EXPECT_EQ(p[1].paymentNumber, 2);
    EXPECT_EQ(p[1].logicalFile, 1);
    DtaBlockFields f = p[0].blockFields();
    EXPECT_EQ(f.nameLine1, "FRANZ MUELLER");
    EXPECT_EQ(f.purposeLine1.size(), 27u);
}

TEST_F(DtaReaderTest, SampleWithWrongCRecordLengthIsRefusedByItsTotals) {
    ASSERT_EQ(prepare(pathToAnsi(testData("dtaus/payment_dta_show_dta_invalid_C_length.dta"))), 0);
    // The block with length 0188 is no C record: the E record's totals no longer match.
    std::vector<std::pair<int, std::string>> found;
    for (const auto& e : errors.entries()) {
        found.emplace_back(e.code, e.fieldName);
        EXPECT_EQ(e.name, "E-Satz");
        EXPECT_EQ(e.recordNumber, 3);
        EXPECT_EQ(e.logicalFile, 1);
    }
    std::vector<std::pair<int, std::string>> expected = {
        {-21, "E4"}, {-22, "E8"}, {-23, "E6"}, {-24, "E7"}};
    EXPECT_EQ(found, expected);
    EXPECT_EQ(utf8(errors.entries()[0].message), "Anzahl der Datensätze ist falsch");
    EXPECT_TRUE(errors.TotalsWrong(1));
    auto p = payments(path("DTA2.tmp"));
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].amount, 32190);
    EXPECT_EQ(p[0].recordNumber, 2);
}

TEST_F(DtaReaderTest, LineBreaksAfterEveryBlockGiveTheSameBlocks) {
    std::string bytes = readBytes(testData("dtaus/payment_dta_show_dta_valid_GK.dta"));
    ASSERT_EQ(prepareBytes(bytes), 0);
    std::string plain = readBytes(dir / "DTA.tmp");
    for (const char* lineEnd : {"\r\n", "\n"}) {
        std::string withBreaks;
        for (size_t i = 0; i < bytes.size(); i += 128)
            withBreaks += bytes.substr(i, 128) + lineEnd;
        withBreaks += "\x1a";
        ASSERT_EQ(prepareBytes(withBreaks), 0) << lineEnd;
        EXPECT_EQ(readBytes(dir / "DTA.tmp"), plain);
        EXPECT_TRUE(errors.empty());
    }
    EXPECT_EQ(plain.size(), 768u);
}

TEST_F(DtaReaderTest, PassesReportTheirFileErrors) {
    DtaPassParams p;
    p.inputFile = path("missing.dta");
    p.outputFile = path("");
    EXPECT_EQ(NormalizeDtaFile(p), dta::kInputNotOpened);

    for (const std::string& bytes : {std::string(), std::string("0128AXK") + std::string(200, ' '),
                                     std::string("<?xml version=\"1.0\"?>")}) {
        writeBytes(dir / "x.dta", bytes);
        p.inputFile = path("x.dta");
        EXPECT_EQ(NormalizeDtaFile(p), dta::kNotDta);
    }

    writeBytes(dir / "x.dta", aRecord("GK", "37040044", "0532013000", "X", "010124"));
    p.outputFile = path("no-such-folder/DTA.tmp");
    EXPECT_EQ(NormalizeDtaFile(p), dta::kFolderMissing);
    // A folder as output: the pass names its file itself.
    p.outputFile = path("");
    EXPECT_EQ(NormalizeDtaFile(p), 0);
    EXPECT_TRUE(fs::exists(dir / "DTATMP01.$$$"));

    // A block broken off in the middle is damaged, unless it is the E record.
    writeBytes(dir / "x.dta", aRecord("GK", "37040044", "0532013000", "X", "010124") + "0187C123");
    p.inputFile = path("x.dta");
    EXPECT_EQ(NormalizeDtaFile(p), dta::kDamagedBlock);

    // An E record without any C record stops the check.
    EXPECT_EQ(
        prepareBytes(aRecord("GK", "37040044", "0532013000", "X", "010124") + eRecord(0, 0, 0, 0)),
        dta::kERecordBeforeC);
    EXPECT_EQ(check.recordNumber, 2);
    EXPECT_EQ(prepareBytes(aRecord("GK", "37040044", "0532013000", "X", "010124") +
                           eRecord(0, 0, 0, 0).substr(0, 60)),
              dta::kERecordBeforeC);
}

TEST_F(DtaReaderTest, FieldFaultsAreListedAndOnlyTheirPaymentsMatch) {
    // Two logical files; record numbers run on across both.
    std::string file = aRecord("GK", "37040044", "          ", "ERSTE", "311280") +
                       cRecord("37040044", "0532013000", 0, "ZERO", "EINS") +
                       cRecord("37040044", "0532013000", 500, "OK", "ZWEI") +
                       eRecord(2, 1064026000, 74080088, 500) +
                       aRecord("LK", "00012345", "0000000001", "ZWEITE", "010181") +
                       cRecord("       1", "0000000007", 100, "", "DREI") + eRecord(1, 7, 1, 999);
    ASSERT_EQ(prepareBytes(file), 0);
    EXPECT_EQ(check.logicalFiles, 2);
    EXPECT_TRUE(check.severalFiles);
    struct Expected {
        int code, record, logical;
        const char* field;
        const char* name;
        int direction;
    };
    std::vector<Expected> expected = {
        {-11, 1, 1, "A9", "A-Satz", 0}, {-12, 2, 1, "C12", "ZERO", 0},
        {-11, 5, 2, "A4", "A-Satz", 1}, {-12, 6, 2, "C4", "", 1},
        {-12, 6, 2, "C14a", "", 1},     {-22, 7, 2, "E8", "E-Satz", 1},
    };
    ASSERT_EQ(errors.entries().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& e = errors.entries()[i];
        EXPECT_EQ(e.code, expected[i].code) << i;
        EXPECT_EQ(e.recordNumber, expected[i].record) << i;
        EXPECT_EQ(e.logicalFile, expected[i].logical) << i;
        EXPECT_EQ(e.fieldName, expected[i].field) << i;
        EXPECT_EQ(e.name, expected[i].name) << i;
        EXPECT_EQ(e.direction, expected[i].direction) << i;
    }
    EXPECT_EQ(utf8(errors.entries()[1].message), "Fehlender EUR-Betrag");
    EXPECT_EQ(utf8(errors.entries()[4].message), "Fehlender Empfängername");
    EXPECT_FALSE(errors.TotalsWrong(1));
    EXPECT_TRUE(errors.TotalsWrong(2));

    auto p = payments(path("DTA2.tmp"));
    ASSERT_EQ(p.size(), 3u);
    std::vector<bool> faulty;
    for (const auto& pay : p)
        faulty.push_back(errors.DtaErrorExists(pay.logicalFile, pay.recordNumber));
    EXPECT_EQ(faulty, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(p[2].direction, 1);
    EXPECT_EQ(p[2].paymentNumber, 1);

    int last = 0;
    auto h = headers(path("DTA2.tmp"), last);
    ASSERT_EQ(h.size(), 2u);
    // Two-digit years up to 80 are this century, from 81 on the last one.
    EXPECT_EQ(h[0].creationDate, "31122080");
    EXPECT_EQ(h[1].creationDate, "01011981");
    EXPECT_EQ(h[1].direction, 1);
    EXPECT_EQ(h[0].account, "0000000000");  // blanks became zeros in the check
}

TEST_F(DtaReaderTest, NamesAreNormalisedAndFifteenExtensionPartsAreRead) {
    std::vector<std::pair<std::string, std::string>> ext;
    ext.push_back({"01", "zweiter Empf\xe4nger"});
    ext.push_back({"03", "  Auftraggeber zwei"});
    for (int i = 0; i < 13; ++i)
        ext.push_back({"02", "Zweck " + std::to_string(i + 2) + " caf\xe9 \xdf"});
    std::string c =
        cRecord("37040044", "0532013000", 4200, "M\xfcller & S\xf6hne", "Rechnung 1", ext);
    ASSERT_EQ(c.size(), 6u * 128u);  // length 622: six blocks
    std::string file = aRecord("GK", "37040044", "0532013000", "B\xe4r {gmbh}", "010124") + c +
                       eRecord(1, 532013000, 37040044, 4200);
    ASSERT_EQ(prepareBytes(file), 0);
    EXPECT_TRUE(errors.empty());
    std::string normalised = readBytes(dir / "DTA.tmp");
    EXPECT_EQ(normalised.substr(23, 27), "BAER AEGMBHUE" + std::string(14, ' '));

    auto p = payments(path("DTA2.tmp"));
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].counterNames,
              (std::vector<std::string>{"MUELLER & SOEHNE", "ZWEITER EMPFAENGER"}));
    EXPECT_EQ(p[0].orderingNames,
              (std::vector<std::string>{"AUFTRAGGEBER GMBH", "AUFTRAGGEBER ZWEI"}));
    ASSERT_EQ(p[0].purposeLines.size(), 14u);
    EXPECT_EQ(p[0].purposeLines[0], "RECHNUNG 1");
    EXPECT_EQ(p[0].purposeLines[1], "ZWECK 2 CAF SS");
    EXPECT_EQ(p[0].purposeLines[13], "ZWECK 14 CAF SS");
    DtaTagTexts tags = p[0].tagTexts();
    EXPECT_EQ(tags[14], "ZWEITER EMPFAENGER");
    EXPECT_EQ(tags[15], "AUFTRAGGEBER ZWEI");
}

TEST_F(DtaReaderTest, CRecordCutShortKeepsTheFollowingRecordsInStep) {
    // The second segment of the first C record is missing; the E record follows.
    std::string c = cRecord("37040044", "0532013000", 100, "EINS", "X");
    std::string file = aRecord("GK", "37040044", "0532013000", "A", "010124") + c.substr(0, 128) +
                       cRecord("37040044", "0532013000", 200, "ZWEI", "Y") +
                       eRecord(2, 1064026000, 74080088, 300);
    ASSERT_EQ(prepareBytes(file), 0);
    std::vector<std::string> fields;
    for (const auto& e : errors.entries())
        fields.push_back(e.fieldName + "@" + std::to_string(e.recordNumber));
    EXPECT_EQ(fields, (std::vector<std::string>{"C15@2", "C17a@2"}));
    auto p = payments(path("DTA2.tmp"));
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].recordNumber, 3);
    EXPECT_EQ(p[1].counterNames[0], "ZWEI");
    int last = 0;
    EXPECT_EQ(headers(path("DTA2.tmp"), last).size(), 1u);
    EXPECT_EQ(last, dta::kNoFurtherFile);
    // Unchecked, the readers find the same records.
    auto unchecked = payments(path("DTA.tmp"));
    ASSERT_EQ(unchecked.size(), 2u);
    EXPECT_EQ(unchecked[1].recordNumber, 3);
}

TEST_F(DtaReaderTest, HeaderReaderRefusesBrokenStructure) {
    std::string a = aRecord("GK", "37040044", "0532013000", "A", "010124");
    std::string c = cRecord("37040044", "0532013000", 100, "EINS", "X");
    std::string e = eRecord(1, 532013000, 37040044, 100);
    struct Case {
        std::string bytes;
        int code;
    } cases[] = {
        {c + a + c + e, dta::kStructureError},  // C record before the A record
        {a + c, dta::kStructureError},          // logical file without its E record
        {a + e, dta::kStructureError},          // E record without C records
        {"", dta::kNoFurtherFile},
    };
    for (const Case& k : cases) {
        writeBytes(dir / "h.dta", k.bytes);
        int last = 0;
        auto h = headers(path("h.dta"), last);
        EXPECT_TRUE(h.empty());
        EXPECT_EQ(last, k.code);
    }
    DtaHeaderReader reader;
    DtaHeader h;
    EXPECT_EQ(reader.ReadDtaHeader(path("none.dta"), h, true), dta::kFileMissing);
    DtaPaymentReader payments;
    DtaPayment p;
    EXPECT_EQ(payments.ReadFirstDtaPayment(path("none.dta"), p), dta::kFileMissing);
}

}  // namespace
}  // namespace ymo::converter
