#include "converter/core/PartyFiles.h"

#include <gtest/gtest.h>

#include "converter/core/AnsiText.h"
#include "converter/core/RecordBytes.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter {
namespace {

using testing::TempDir;

class PartyFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings.dataFolder = pathToAnsi(dir.path());
        ASSERT_TRUE(InitRecordStore(store, false));
    }
    std::string party(int kind, int32_t number, const std::string& name, const std::string& bic,
                      const std::string& iban) {
        std::string r;
        PartyFiles::InitZvRecord(kind, r);
        setLE<int32_t>(r, zv::kPartyNumber, number);
        setShortString(r, zv::kName, 30, ansi(name));
        setShortString(r, zv::kBic, 11, bic);
        setShortString(r, zv::kIban, 35, iban);
        return r;
    }

    TempDir dir;
    RecordStore store;
    ProgSettings settings;
};

TEST(ScrambleRecordTest, TwiceGivesTheRecordBack) {
    std::string plain(200, '\0');
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<char>(i * 7);
    std::string r = plain;
    ScrambleRecord(r, r.size());
    EXPECT_NE(r, plain);
    EXPECT_EQ(r.substr(0, 6), plain.substr(0, 6));  // the store's bytes stay
    for (size_t i = 6; i < r.size(); ++i)
        EXPECT_NE(r[i], plain[i]) << i;  // no zero mask byte
    ScrambleRecord(r, r.size());
    EXPECT_EQ(r, plain);
    std::string tiny = "abcdef";
    ScrambleRecord(tiny, tiny.size());
    EXPECT_EQ(tiny, "abcdef");
}

TEST_F(PartyFilesTest, AnEmptyDataFolderGetsBothFilesWithFiveKeys) {
    PartyFiles files(store, settings);
    ASSERT_TRUE(files.OpenZvFileBlock());
    EXPECT_TRUE(std::filesystem::exists(dir / "0000000000_ZVDat.spa"));
    EXPECT_TRUE(std::filesystem::exists(dir / "0000000000_ZVIdx.spa"));
    EXPECT_EQ(files.zvBlock()->keyCount(), 5);
    EXPECT_EQ(files.FindZvParty("COBADEFF", "DE89370400440532013000", 1), 0);
    ASSERT_TRUE(files.OpenDatenStore());
    EXPECT_TRUE(std::filesystem::exists(dir / "0000000000_DatenDat.spa"));
    EXPECT_EQ(files.datenBlock()->keyCount(), 1);
}

TEST_F(PartyFilesTest, PartiesAreFoundByBicAndIban) {
    PartyFiles files(store, settings);
    int64_t first = 0, second = 0, other = 0;
    ASSERT_TRUE(files.StoreZvRecord(
        party(1, 7, "Schützenverein", "COBADEFFXXX", "DE89370400440532013000"), first));
    ASSERT_TRUE(files.StoreZvRecord(
        party(1, 8, "Gau Nord", "COBADEFFXXX", "DE02370400440532013001"), second));
    ASSERT_TRUE(files.StoreZvRecord(
        party(2, 9, "Mitglied", "COBADEFFXXX", "DE89370400440532013000"), other));
    EXPECT_EQ(files.FindZvParty("COBADEFFXXX", "DE02370400440532013001", 1), second);
    // An 8-character BIC finds the party stored with "XXX".
    EXPECT_EQ(files.FindZvParty(" COBADEFF ", " DE89370400440532013000 ", 1), first);
    EXPECT_EQ(files.FindZvParty("COBADEFF", "DE89370400440532013000", 2), other);
    EXPECT_EQ(files.FindZvParty("COBADEFF", "DE00000000000000000000", 1), 0);

    // On disk the record is scrambled: the name does not stand there in clear.
    std::string raw = testing::readBytes(dir / "0000000000_ZVDat.spa");
    EXPECT_EQ(raw.find("Gau Nord"), std::string::npos);

    std::string rec;
    ASSERT_TRUE(files.ReadZvRecord(rec, first));
    EXPECT_EQ(utf8(getShortString(rec, zv::kName, 30)), "Schützenverein");
    EXPECT_EQ(getShortString(rec, zv::kPrefix, 7), "Kennung");
    EXPECT_EQ(getByte(rec, 5), 0);
    // Key 2 is the upper-cased name with umlauts replaced.
    EXPECT_EQ(PartyFiles::MakeZvKey(rec, 2), std::string("\x01") + "SCHUeTZENVEREIN");
}

TEST_F(PartyFilesTest, AnAccountInItsFormerPlaceIsReadInItsCurrentPlace) {
    PartyFiles files(store, settings);
    std::string r = party(2, 1, "Alt", "GENODEF1XXX", "");
    setShortString(r, zv::kFormerAccount2, 10, "532013000");
    int64_t ref = 0;
    ASSERT_TRUE(files.StoreZvRecord(r, ref));
    std::string rec;
    ASSERT_TRUE(files.ReadZvRecord(rec, ref));
    EXPECT_EQ(getShortString(rec, zv::kAccount2, 11), "532013000");
    EXPECT_EQ(getShortString(rec, zv::kFormerAccount2, 11), "");
}

TEST_F(PartyFilesTest, UserTablesReplaceBicAndIban) {
    PartyFiles files(store, settings);
    std::string bicRec;
    PartyFiles::InitDatenRecord(5, bicRec);
    setShortString(bicRec, daten::kBankCode, 8, "37040044");
    setShortString(bicRec, daten::kBic, 11, "USERBICXXXX");
    std::string ibanRec;
    PartyFiles::InitDatenRecord(6, ibanRec);
    setShortString(ibanRec, daten::kBankCode, 8, "37040044");
    setShortString(ibanRec, daten::kFormerAccount, 10, "0532013000");  // written by an old version
    setShortString(ibanRec, daten::kBic, 11, "ACCTBICXXXX");
    setShortString(ibanRec, daten::kIban, 35, "DE89370400440532013000");
    int64_t ref = 0;
    ASSERT_TRUE(files.StoreDatenRecord(bicRec, ref));
    // The maintaining program keys the record by the account's current place.
    setShortString(ibanRec, daten::kAccount, 11, "0532013000");
    ASSERT_TRUE(files.StoreDatenRecord(ibanRec, ref));

    int status = -1;
    std::string bic, iban;
    files.FindUserBic(" 37040044", status, bic);
    EXPECT_EQ(status, kUserTableFound);
    EXPECT_EQ(bic, "USERBICXXXX");
    files.FindUserBic("10000000", status, bic);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bic, "");

    files.FindUserIban("37040044", "532013000", status, iban);
    EXPECT_EQ(status, kUserTableFound);
    EXPECT_EQ(iban, "DE89370400440532013000");
    files.FindUserIban("37040044", "532013001", status, iban);
    EXPECT_EQ(status, 0);

    files.FindUserBicByAccount("37040044", "532013000", status, bic);
    EXPECT_EQ(status, kUserTableFound);
    EXPECT_EQ(bic, "ACCTBICXXXX");
    files.FindUserBicByAccount("3704004", "532013000", status, bic);  // 7 digits: not asked
    EXPECT_EQ(status, 0);
    files.FindUserBicByAccount("37040044", "9", status, bic);  // account 9: not asked
    EXPECT_EQ(status, 0);

    std::string rec;
    ASSERT_TRUE(files.ReadDatenRecord(rec, ref));
    EXPECT_EQ(getShortString(rec, daten::kAccount, 11), "0532013000");
    EXPECT_EQ(getShortString(rec, daten::kFormerAccount, 11), "");
    EXPECT_EQ(getShortString(rec, daten::kBic, 11), "ACCTBICXXXX");  // moving kept the BIC
}

TEST_F(PartyFilesTest, LookUpsLeaveTheStoreStatusAlone) {
    PartyFiles files(store, settings);
    ASSERT_TRUE(files.OpenDatenStore());
    store.setOk(true);
    int status = 0;
    std::string bic;
    files.FindUserBic("99999999", status, bic);  // fails inside
    EXPECT_TRUE(store.ok());
    store.setOk(false);
    EXPECT_EQ(files.FindZvParty("X", "Y", 1), 0);
    EXPECT_FALSE(store.ok());
}

TEST_F(PartyFilesTest, NetworkModeLocksAroundWritesAndKeepsACallersLock) {
    RecordStore net;
    ASSERT_TRUE(InitRecordStore(net, true));
    PartyFiles files(net, settings);
    ASSERT_TRUE(files.OpenZvFileBlock());
    FileBlock* zvBlock = files.zvBlock();
    bool wasLocked = true;
    LockFileBlockForUpdate(net, zvBlock, wasLocked);
    EXPECT_FALSE(wasLocked);
    EXPECT_TRUE(zvBlock->isLocked());
    int64_t ref = 0;
    ASSERT_TRUE(files.StoreZvRecord(party(1, 1, "A", "COBADEFFXXX", "DE1"), ref));
    EXPECT_TRUE(zvBlock->isLocked());  // the caller's lock stays
    UnlockFileBlockAfterUpdate(net, zvBlock, wasLocked);
    EXPECT_FALSE(zvBlock->isLocked());
    // Single-user mode does not lock at all.
    PartyFiles single(store, settings);
    ASSERT_TRUE(single.OpenZvFileBlock());
    LockFileBlockForUpdate(store, single.zvBlock(), wasLocked);
    EXPECT_FALSE(single.zvBlock()->isLocked());
}

}  // namespace
}  // namespace ymo::converter
