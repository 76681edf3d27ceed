// The payment record's fixed layout, its clearing and the temporary payment files.

#include <gtest/gtest.h>

#include <functional>

#include "converter/core/PaymentRecord.h"
#include "tests/converter/pain/PaymentTestSupport.h"

using namespace ymo::converter;
using namespace ymo::converter::testing;

namespace {

int64_t le(const std::string& b, size_t off, size_t size) {
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i)
        v |= static_cast<uint64_t>(static_cast<unsigned char>(b[off + i])) << (8 * i);
    if (size < 8 && (v >> (8 * size - 1)) & 1)
        v |= ~0ULL << (8 * size);  // sign-extend
    return static_cast<int64_t>(v);
}

std::string counted(const std::string& b, size_t off) {
    return b.substr(off + 1, static_cast<unsigned char>(b[off]));
}

// A record in which every field holds a value of its own.
PaymentRecord everyFieldSet() {
    PaymentRecord r;
    int n = 0;
    auto t = [&n](size_t len) {
        std::string s = "v" + std::to_string(++n);
        s.resize(len, static_cast<char>('a' + n % 26));
        return s;
    };
    auto party = [&t](PartyId& p) {
        p.IsOrganisation = 1;
        p.BicOrBei = t(11);
        p.OthrId = t(35);
        p.SchemeProprietary = t(35);
        p.Issuer = t(35);
        p.SchemeCode = t(4);
        p.BirthDate = 123456;
        p.ProvinceOfBirth = t(35);
        p.CityOfBirth = t(35);
        p.CountryOfBirth = t(2);
    };
    r.Kind = 2;
    r.DocTxCount = 7;
    r.DocCtrlSum = -9;
    r.MsgId = t(35);
    r.InitgPtyName = t(70);
    party(r.InitgPtyId);
    r.IdPrefix = t(10);
    r.PmtInfId = t(35);
    r.BlockTxCount = 3;
    r.BlockCtrlSum = 1LL << 40;
    r.SeqTp = t(4);
    r.CtgyPurp = t(4);
    r.ReqdDate = 155000;
    r.OrderingName = t(70);
    party(r.OrderingId);
    r.OrderingAddress = {t(70), t(70), t(2)};
    r.OrderingIban = t(35);
    r.OrderingBic = t(15);
    r.LocalInstrument = 2;
    r.UltimateName = t(70);
    r.CreditorId = t(35);
    r.OrderingBankCode = t(8);
    r.OrderingAccount = t(11);
    r.OrderingBicMissing = 1;
    r.Urgent = 1;
    r.SeqNo = 99;
    r.CounterName = t(70);
    party(r.CounterId);
    r.CounterAddress = {t(70), t(70), t(2)};
    r.CounterIban = t(35);
    r.CounterBic = t(11);
    r.InstrId = t(35);
    r.EndToEndId = t(35);
    r.Currency = t(3);
    r.Amount = 123456789012;
    r.RemittanceText = t(140);
    r.RemittanceLine1 = t(70);
    r.RemittanceLine2 = t(70);
    r.PurposeCode = t(4);
    r.UltimateCounterName = t(70);
    r.StructuredRef = 1;
    r.CreditorRef = t(25);
    r.MandateId = t(35);
    r.MandateDate = 160000;
    r.CounterBankCode = t(8);
    r.CounterAccount = t(11);
    r.CounterBicMissing = 1;
    r.OrgnlMandateId = t(35);
    r.OrgnlCreditorName = t(70);
    r.OrgnlCreditorId = t(35);
    r.OrgnlDebtorIban = t(35);
    r.OrgnlDebtorAgentSmnda = 1;
    r.ResultCode = -155;
    return r;
}

}  // namespace

TEST(PaymentRecord, FieldsLieAtTheirOffsets) {
    PaymentRecord r = everyFieldSet();
    std::string b = r.Serialize();
    ASSERT_EQ(b.size(), 3760u);

    EXPECT_EQ(static_cast<unsigned char>(b[0]), 2);
    EXPECT_EQ(le(b, 2, 8), 7);
    EXPECT_EQ(le(b, 10, 8), -9);
    EXPECT_EQ(counted(b, 99), r.MsgId);
    EXPECT_EQ(counted(b, 149), r.InitgPtyName);
    EXPECT_EQ(counted(b, 220 + 13), r.InitgPtyId.OthrId);
    EXPECT_EQ(counted(b, 937), r.IdPrefix);
    EXPECT_EQ(counted(b, 1048), r.PmtInfId);
    EXPECT_EQ(le(b, 1092, 8), 1LL << 40);
    EXPECT_EQ(counted(b, 1111), r.SeqTp);
    EXPECT_EQ(le(b, 1126, 4), 155000);
    EXPECT_EQ(counted(b, 1406 + 216), r.OrderingAddress.Country);
    EXPECT_EQ(counted(b, 1666), r.OrderingBic);
    EXPECT_EQ(static_cast<unsigned char>(b[1682]), 2);
    EXPECT_EQ(counted(b, 1754), r.CreditorId);
    EXPECT_EQ(static_cast<unsigned char>(b[1858]), 1);
    EXPECT_EQ(le(b, 1873, 4), 99);
    EXPECT_EQ(counted(b, 1960), r.CounterName);
    EXPECT_EQ(le(b, 2031 + 126, 4), 123456);
    EXPECT_EQ(counted(b, 2031 + 202), r.CounterId.CountryOfBirth);
    EXPECT_EQ(counted(b, 2236 + 74), r.CounterAddress.Line1);
    EXPECT_EQ(counted(b, 2491), r.CounterBic);
    EXPECT_EQ(counted(b, 2539), r.EndToEndId);
    EXPECT_EQ(le(b, 2579, 8), 123456789012);
    EXPECT_EQ(counted(b, 2597), r.RemittanceText);
    EXPECT_EQ(static_cast<unsigned char>(b[2965]), 1);
    EXPECT_EQ(le(b, 3028, 4), 160000);
    EXPECT_EQ(static_cast<unsigned char>(b[3226]), 1);
    EXPECT_EQ(counted(b, 3370), r.OrgnlDebtorIban);
    EXPECT_EQ(static_cast<unsigned char>(b[3406]), 1);
    EXPECT_EQ(le(b, 3512, 8), -155);
    // Reserved ranges stay zero.
    for (size_t off :
         {1u, 18u, 98u, 948u, 1047u, 1100u, 1406u, 1877u, 3100u, 3407u, 3511u, 3520u, 3759u})
        EXPECT_EQ(b[off], '\0') << off;

    EXPECT_EQ(PaymentRecord::Deserialize(b), r);
}

TEST(PaymentRecord, LongTextsAreCutToTheirField) {
    PaymentRecord r;
    r.MsgId = std::string(50, 'M');
    r.CounterBic = "COBADEFFXXX-TOO-LONG";
    r.InstrId = "next";
    std::string b = r.Serialize();
    EXPECT_EQ(static_cast<unsigned char>(b[99]), 35);
    EXPECT_EQ(b[99 + 36], '\0');
    PaymentRecord back = PaymentRecord::Deserialize(b);
    EXPECT_EQ(back.MsgId, std::string(35, 'M'));
    EXPECT_EQ(back.CounterBic, "COBADEFFXXX");
    EXPECT_EQ(back.InstrId, "next");
    // A short input reads as zeros.
    EXPECT_EQ(PaymentRecord::Deserialize(b.substr(0, 200)).MsgId, std::string(35, 'M'));
    EXPECT_EQ(PaymentRecord::Deserialize(b.substr(0, 200)).Amount, 0);
}

TEST(PaymentRecord, ClearingTouchesOnlyItsPart) {
    const PaymentRecord full = everyFieldSet();
    const std::string before = full.Serialize();
    struct Case {
        const char* name;
        std::function<void(PaymentRecord&)> clear;
        size_t from, size;
    } cases[] = {
        {"block", [](PaymentRecord& r) { r.ClearBlockPart(); }, kBlockPartOffset, kBlockPartSize},
        {"transaction", [](PaymentRecord& r) { r.ClearTransactionPart(); }, kTransactionPartOffset,
         kTransactionPartSize},
    };
    for (const auto& c : cases) {
        PaymentRecord r = full;
        c.clear(r);
        std::string after = r.Serialize();
        for (size_t i = 0; i < kPaymentRecordSize; ++i) {
            bool inside = i >= c.from && i < c.from + c.size;
            if (inside)
                ASSERT_EQ(after[i], '\0') << c.name << " byte " << i;
            else
                ASSERT_EQ(after[i], before[i]) << c.name << " byte " << i;
        }
    }
}

TEST(PaymentFile, WritesAndReadsRecordsInOrder) {
    TempDir dir;
    auto file = dir / "xml.tmp";
    std::vector<PaymentRecord> records;
    for (int i = 0; i < 3; ++i)
        records.push_back(debit("Verein", "DE98ZZZ09999999999", 100 + i, i + 1));
    {
        PaymentFileWriter w;
        ASSERT_TRUE(w.Create(file));
        for (const auto& r : records)
            ASSERT_TRUE(w.Append(r));
        ASSERT_TRUE(w.Close());
    }
    EXPECT_EQ(std::filesystem::file_size(file), 3 * kPaymentRecordSize);
    // An incomplete record at the end is not a record.
    writeBytes(file, readBytes(file) + std::string(100, 'x'));

    PaymentFileReader in;
    ASSERT_TRUE(in.Open(file));
    PaymentRecord r;
    std::vector<PaymentRecord> back;
    while (in.Next(r))
        back.push_back(r);
    EXPECT_EQ(back, records);

    PaymentFileReader missing;
    EXPECT_FALSE(missing.Open(dir / "nicht-da.tmp"));
    PaymentFileWriter nowhere;
    EXPECT_FALSE(nowhere.Create(dir / "kein" / "Ordner.tmp"));
}

// Full buffers are written by a thread of the writer's while the next ones
// fill: the file holds every record in the order appended, whether the file
// is created or appended to, and whatever partial buffer is left at the end.
TEST(PaymentFile, ManyBuffersKeepTheirOrder) {
    TempDir dir;
    auto file = dir / "xml.tmp";
    std::vector<PaymentRecord> records;
    for (int i = 0; i < 1300; ++i)
        records.push_back(debit("Verein " + std::to_string(i % 7), "DE98ZZZ09999999999", 100 + i,
                                i + 1, i % 10 == 0 ? "FRST" : "RCUR"));
    {
        PaymentFileWriter w;
        ASSERT_TRUE(w.Create(file));
        for (size_t i = 0; i < 700; ++i)
            ASSERT_TRUE(w.Append(records[i]));
        ASSERT_TRUE(w.Close());
        ASSERT_TRUE(w.OpenForAppend(file));
        for (size_t i = 700; i < records.size(); ++i)
            ASSERT_TRUE(w.Append(records[i]));
        // The destructor closes as well; here Close tells the outcome.
        ASSERT_TRUE(w.Close());
    }
    std::string bytes = readBytes(file);
    ASSERT_EQ(bytes.size(), records.size() * kPaymentRecordSize);
    for (size_t i = 0; i < records.size(); ++i)
        ASSERT_EQ(bytes.substr(i * kPaymentRecordSize, kPaymentRecordSize), records[i].Serialize())
            << "record " << i;
}

// Chunks after the first are read by a thread of the reader's: every record
// comes back in order, whatever the chunk size against the number of records,
// an incomplete record at the end is dropped, and a reader closed half-way
// (its thread waiting or reading) opens again from the start.
TEST(PaymentFile, ReadsChunkByChunk) {
    TempDir dir;
    auto file = dir / "xml.tmp";
    std::vector<PaymentRecord> records;
    for (int i = 0; i < 12; ++i)
        records.push_back(debit("Verein", "DE98ZZZ09999999999", 100 + i, i + 1));
    writePaymentFile(file, records);
    for (std::string tail : {"", "x"}) {
        if (!tail.empty())
            writeBytes(file, readBytes(file) + std::string(100, 'x'));
        for (size_t chunkRecords : {1, 2, 3, 5, 12, 13}) {
            PaymentFileReader in;
            ASSERT_TRUE(in.Open(file, chunkRecords * kPaymentRecordSize));
            std::vector<PaymentRecord> back;
            PaymentRecord r;
            while (in.Next(r))
                back.push_back(r);
            EXPECT_EQ(back, records) << chunkRecords << " records a chunk, tail " << tail;
            EXPECT_FALSE(in.Next(r));

            for (size_t stopAfter : {1, 4}) {
                ASSERT_TRUE(in.Open(file, chunkRecords * kPaymentRecordSize));
                std::string bytes;
                for (size_t i = 0; i < stopAfter; ++i)
                    ASSERT_TRUE(in.NextBytes(bytes));
                EXPECT_EQ(bytes, records[stopAfter - 1].Serialize());
                in.Close();
            }
            ASSERT_TRUE(in.Open(file, chunkRecords * kPaymentRecordSize));
            ASSERT_TRUE(in.Next(r));
            EXPECT_EQ(r, records[0]);
        }
    }
}

// A write that fails, in the writer's thread or at the end, makes Close fail:
// a payment file with records missing must never pass for complete.
TEST(PaymentFile, FailedWriteMakesCloseFail) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const PaymentRecord r = debit("Verein", "DE98ZZZ09999999999", 100, 1);
    for (int count : {1, 255, 256, 257, 1000, 3000}) {
        PaymentFileWriter w;
        ASSERT_TRUE(w.Create("/dev/full"));
        int appended = 0;
        for (int i = 0; i < count; ++i)
            appended += w.Append(r) ? 1 : 0;
        EXPECT_FALSE(w.Close()) << count << " records";
        // A failure seen by the thread stops the appending before the end.
        if (count >= 3000)
            EXPECT_LT(appended, count);
    }
}
