// The sort key, the grouping key of the writer and the sort of payment files, in
// memory and through merge runs on disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "converter/core/PaymentSort.h"
#include "converter/core/RecordBytes.h"
#include "tests/converter/pain/PaymentTestSupport.h"

using namespace ymo::converter;
using namespace ymo::converter::testing;

namespace {

std::vector<PaymentRecord> readAll(const fs::path& file) {
    PaymentFileReader in;
    std::vector<PaymentRecord> v;
    if (!in.Open(file))
        return v;
    PaymentRecord r;
    while (in.Next(r))
        v.push_back(r);
    return v;
}

std::vector<int32_t> seqNos(const std::vector<PaymentRecord>& v) {
    std::vector<int32_t> s;
    for (const auto& r : v)
        s.push_back(r.SeqNo);
    return s;
}

}  // namespace

TEST(PaymentSortKey, GroupsByTheFieldsOfTheBlock) {
    PaymentRecord a = debit("Verein A", "DE98ZZZ09999999999", 100, 1);
    struct Case {
        const char* what;
        std::function<void(PaymentRecord&)> change;
        bool sameBlock;
    } cases[] = {
        {"running number", [](PaymentRecord& r) { r.SeqNo = 77; }, true},
        {"counterparty",
         [](PaymentRecord& r) {
             r.CounterName = "Erika";
             r.CounterIban = "X";
         },
         true},
        {"amount", [](PaymentRecord& r) { r.Amount = 5; }, true},
        {"name case and umlauts", [](PaymentRecord& r) { r.OrderingName = "VEREIN A"; }, true},
        {"sequence type", [](PaymentRecord& r) { r.SeqTp = "FRST"; }, false},
        {"date", [](PaymentRecord& r) { r.ReqdDate += 1; }, false},
        {"local instrument", [](PaymentRecord& r) { r.LocalInstrument = 1; }, false},
        {"ordering IBAN", [](PaymentRecord& r) { r.OrderingIban = "DE02120300000000202051"; },
         false},
        {"creditor identifier", [](PaymentRecord& r) { r.CreditorId = "DE98ABC09999999999"; },
         false},
        {"ultimate creditor", [](PaymentRecord& r) { r.UltimateName = "Abteilung Bogen"; }, false},
        {"category purpose", [](PaymentRecord& r) { r.CtgyPurp = "SALA"; }, false},
    };
    for (const auto& c : cases) {
        PaymentRecord b = a;
        c.change(b);
        EXPECT_EQ(MakePaymentSortKey(a, false) == MakePaymentSortKey(b, false), c.sameBlock)
            << c.what;
    }
    // Credit transfers know no sequence type, instrument or creditor identifier.
    PaymentRecord t1 = transfer("Verein A", 100, 1), t2 = t1;
    t2.SeqTp = "FRST";
    t2.LocalInstrument = 1;
    t2.CreditorId = "DE98ZZZ09999999999";
    EXPECT_EQ(MakePaymentSortKey(t1, false), MakePaymentSortKey(t2, false));
    EXPECT_EQ(MakePaymentSortKey(t1, true).substr(MakePaymentSortKey(t1, false).size()),
              "        1");
}

// The sort takes the grouping key of the record before when the record's bytes
// of the key are the same: every field of the key must lie in those bytes, and
// what differs from payment to payment must not.
TEST(PaymentSortKey, EveryFieldOfTheKeyLiesInTheComparedBytes) {
    const PaymentRecord base = debit("Verein", "DE98ZZZ09999999999", 100, 1);
    const std::string baseBytes = base.Serialize();
    const std::vector<std::pair<const char*, std::function<void(PaymentRecord&)>>> keyFields = {
        {"Kind", [](PaymentRecord& r) { r.Kind = kKindCreditTransfer; }},
        {"SeqTp", [](PaymentRecord& r) { r.SeqTp = "FRST"; }},
        {"CtgyPurp", [](PaymentRecord& r) { r.CtgyPurp = "SALA"; }},
        {"ReqdDate", [](PaymentRecord& r) { r.ReqdDate += 1; }},
        {"OrderingName", [](PaymentRecord& r) { r.OrderingName = "Verein 2"; }},
        {"OrderingIban", [](PaymentRecord& r) { r.OrderingIban = "DE02120300000000202051"; }},
        {"OrderingBic", [](PaymentRecord& r) { r.OrderingBic = "BYLADEM1001"; }},
        {"LocalInstrument", [](PaymentRecord& r) { r.LocalInstrument = 1; }},
        {"UltimateName", [](PaymentRecord& r) { r.UltimateName = "Abteilung"; }},
        {"CreditorId", [](PaymentRecord& r) { r.CreditorId = "DE98ABC09999999999"; }},
    };
    for (const auto& [name, change] : keyFields) {
        PaymentRecord r = base;
        change(r);
        EXPECT_FALSE(SameGroupingBytes(baseBytes, r.Serialize())) << name;
    }
    PaymentRecord other = base;
    other.SeqNo = 77;
    other.Amount = 5;
    other.CounterName = "Mitglied";
    other.EndToEndId = "E2E-77";
    const std::string otherBytes = other.Serialize();
    EXPECT_TRUE(SameGroupingBytes(baseBytes, otherBytes));
    EXPECT_EQ(getLE<int32_t>(otherBytes, kSeqNoOffset), 77);
}

TEST(SortPaymentFile, OrdersByKeyAndKeepsTheFirstDocumentPart) {
    TempDir dir;
    auto file = dir / "xml.tmp";
    std::vector<PaymentRecord> in = {
        debit("Zeta", "DE98ZZZ09999999999", 1, 1),
        debit("alpha", "DE98ZZZ09999999999", 2, 5),
        debit("Alpha", "DE98ZZZ09999999999", 3, 2, "FRST"),
        debit("Alpha", "DE98ZZZ09999999999", 4, 3),
        debit(ansi("Ärzte"), "DE98ZZZ09999999999", 5, 4),
    };
    in[0].MsgId = "first-document-part";
    in[1].MsgId = "second";
    writePaymentFile(file, in);
    ASSERT_TRUE(SortPaymentFile(file));

    auto out = readAll(file);
    // "AERZTE" < "ALPHA"; Alpha FRST < Alpha RCUR; then by running number.
    EXPECT_EQ(seqNos(out), (std::vector<int32_t>{4, 2, 3, 5, 1}));
    EXPECT_EQ(out[0].MsgId, "first-document-part");
    EXPECT_EQ(out[0].CounterName, in[4].CounterName);
    EXPECT_EQ(out[0].Amount, 5);
    EXPECT_EQ(out[3].MsgId, "second");
    EXPECT_EQ(std::filesystem::file_size(file), 5 * kPaymentRecordSize);
    // The sort leaves nothing of its own behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(SortPaymentFile, OneRecordStaysByteForByte) {
    TempDir dir;
    auto file = dir / "xml.tmp";
    writePaymentFile(file, {debit("Verein", "DE98ZZZ09999999999", 1, 1)});
    std::string before = readBytes(file);
    ASSERT_TRUE(SortPaymentFile(file));
    EXPECT_EQ(readBytes(file), before);
}

TEST(SortPaymentFile, MergeRunsGiveTheSameOrderAsMemory) {
    TempDir dir;
    std::mt19937 rng(7);
    std::vector<PaymentRecord> in;
    const char* names[] = {"Verein A", "Verein B", "Verein C"};
    const char* seq[] = {"FRST", "RCUR", "OOFF"};
    for (int i = 0; i < 300; ++i) {
        // Running numbers repeat, so equal full keys must keep their file order.
        PaymentRecord r =
            debit(names[rng() % 3], "DE98ZZZ09999999999", 1000 + i, rng() % 40, seq[rng() % 3]);
        r.ReqdDate += static_cast<int32_t>(rng() % 3);
        in.push_back(r);
    }
    writePaymentFile(dir / "a.tmp", in);
    writePaymentFile(dir / "b.tmp", in);
    ASSERT_TRUE(SortPaymentFile(dir / "a.tmp"));
    ASSERT_TRUE(SortPaymentFile(dir / "b.tmp", 2000));  // 40+ runs of keys
    EXPECT_EQ(readBytes(dir / "a.tmp"), readBytes(dir / "b.tmp"));

    // Expected: a stable sort by the full key, with the first document part.
    std::vector<PaymentRecord> expected = in;
    std::stable_sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) {
        return MakePaymentSortKey(x, true) < MakePaymentSortKey(y, true);
    });
    auto out = readAll(dir / "b.tmp");
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i].Amount, expected[i].Amount) << i;
}

TEST(SortPaymentFile, MissingFileIsLeftAlone) {
    TempDir dir;
    EXPECT_FALSE(SortPaymentFile(dir / "nicht-da.tmp"));
    EXPECT_FALSE(fs::exists(dir / "nicht-da.tmp"));
    writeBytes(dir / "leer.tmp", "");
    EXPECT_TRUE(SortPaymentFile(dir / "leer.tmp"));
    EXPECT_EQ(fs::file_size(dir / "leer.tmp"), 0u);
}
