#include "converter/core/RecordStore.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstring>

#include "converter/core/AnsiText.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter {
namespace {

using testing::TempDir;

// A small person file: 32-byte records, key 1 the unique number, key 2 the name
// (duplicates), key 3 the town (duplicates, absent for an empty town).
std::string person(int32_t number, const std::string& name, const std::string& town) {
    std::string r(32, '\0');
    std::memcpy(&r[0], &number, 4);
    r.replace(4, name.size(), name);
    r.replace(20, town.size(), town);
    return r;
}
std::string keyOf(std::string_view r, int k) {
    if (k == 1)
        return LongToKey(*reinterpret_cast<const int32_t*>(r.data()));
    std::string f(r.substr(k == 2 ? 4 : 20, k == 2 ? 16 : 12));
    return f.substr(0, f.find('\0'));
}

class RecordStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(store.start(false, 100));
        name = pathToAnsi(dir.path()) + "/Personen.dat;" + pathToAnsi(dir.path()) + "/Personen.idx";
        ASSERT_TRUE(store.create(name, 64, {{4, false}, {16, true}, {12, true}}));
        block = store.open(name, false, false);
        ASSERT_NE(block, nullptr);
    }
    int64_t add(int32_t n, const std::string& nm, const std::string& town) {
        int64_t ref = 0;
        EXPECT_TRUE(block->addRecordWithKeys(person(n, nm, town), keyOf, ref));
        return ref;
    }
    std::vector<std::string> namesFrom(int keyNr, std::string start) {
        std::vector<std::string> names;
        int64_t ref = 0;
        for (bool ok = block->searchKey(keyNr, start, ref); ok;
             ok = block->nextKey(keyNr, start, ref)) {
            std::string rec;
            EXPECT_TRUE(block->readRecord(ref, rec));
            names.push_back(keyOf(rec, 2));
        }
        return names;
    }

    TempDir dir;
    RecordStore store;
    std::string name;
    std::unique_ptr<FileBlock> block;
};

TEST_F(RecordStoreTest, FilesOfAFileblockAndItsKeys) {
    EXPECT_TRUE(std::filesystem::exists(dir / "Personen.dat"));
    EXPECT_TRUE(std::filesystem::exists(dir / "Personen.idx"));
    // One name with equal default extensions would make data and index one file.
    EXPECT_FALSE(store.create(pathToAnsi(dir.path()) + "/Eins", 64, {{4, false}}));
    EXPECT_EQ(block->keyCount(), 3);
    // The default extension can differ for data and index.
    store.setDefaultExtensions("DAT", "IDX");
    ASSERT_TRUE(store.create(pathToAnsi(dir.path()) + "/BLZ", 132, {{5, true}}));
    EXPECT_TRUE(std::filesystem::exists(dir / "BLZ.DAT"));
    EXPECT_TRUE(std::filesystem::exists(dir / "BLZ.IDX"));
    // Names are found whatever the case of their letters.
    std::filesystem::rename(dir / "BLZ.DAT", dir / "blz.dat");
    EXPECT_NE(store.open(pathToAnsi(dir.path()) + "/BLZ", true, false), nullptr);
    // A fileblock is never made over existing files.
    EXPECT_FALSE(store.create(pathToAnsi(dir.path()) + "/BLZ", 132, {{5, true}}));
    // A missing index file or a file that is not a fileblock does not open.
    std::filesystem::remove(dir / "BLZ.IDX");
    EXPECT_EQ(store.open(pathToAnsi(dir.path()) + "/BLZ", true, false), nullptr);
    testing::writeBytes(dir / "Fremd.DAT", "no database");
    testing::writeBytes(dir / "Fremd.IDX", "no database");
    EXPECT_EQ(store.open(pathToAnsi(dir.path()) + "/Fremd", true, false), nullptr);
    EXPECT_FALSE(store.ok());
}

TEST_F(RecordStoreTest, FindSearchAndNextOverSeveralKeys) {
    int64_t meier = add(3, "Meier", "Bonn");
    add(1, "Albers", "Aachen");
    int64_t meier2 = add(2, "Meier", "");
    add(4, "Zeller", "Bonn");

    int64_t ref = 0;
    ASSERT_TRUE(block->findKey(1, LongToKey(3), ref));
    EXPECT_EQ(ref, meier);
    EXPECT_FALSE(block->findKey(1, LongToKey(9), ref));
    EXPECT_FALSE(store.ok());
    // Duplicates: the exact search gives the lowest record number, next the others.
    ASSERT_TRUE(block->findKey(2, "Meier", ref));
    EXPECT_EQ(ref, meier);
    std::string key;
    ASSERT_TRUE(block->nextKey(2, key, ref));
    EXPECT_EQ(ref, meier2);
    ASSERT_TRUE(block->nextKey(2, key, ref));
    EXPECT_EQ(key, "Zeller");
    EXPECT_FALSE(block->nextKey(2, key, ref));
    // Greater or equal, byte order.
    EXPECT_EQ(namesFrom(2, "B"), (std::vector<std::string>{"Meier", "Meier", "Zeller"}));
    EXPECT_EQ(namesFrom(2, ""), (std::vector<std::string>{"Albers", "Meier", "Meier", "Zeller"}));
    // Numeric keys sort by value; the record without a town has no key 3.
    EXPECT_EQ(namesFrom(1, LongToKey(-5)),
              (std::vector<std::string>{"Albers", "Meier", "Meier", "Zeller"}));
    EXPECT_EQ(namesFrom(3, ""), (std::vector<std::string>{"Albers", "Meier", "Zeller"}));
}

TEST_F(RecordStoreTest, UniqueKeysRefuseASecondRecordAsAWhole) {
    add(1, "Albers", "Aachen");
    int64_t ref = 0;
    EXPECT_FALSE(block->addRecordWithKeys(person(1, "Doppelt", "Essen"), keyOf, ref));
    EXPECT_EQ(namesFrom(2, ""), std::vector<std::string>{"Albers"});  // no half record left
    EXPECT_FALSE(block->findKey(3, "Essen", ref));
}

TEST_F(RecordStoreTest, DeleteAndReplace) {
    int64_t a = add(1, "Albers", "Aachen");
    int64_t b = add(2, "Brandt", "Berlin");
    ASSERT_TRUE(block->deleteRecordWithKeys(a, keyOf));
    int64_t ref = 0;
    EXPECT_FALSE(block->findKey(2, "Albers", ref));
    std::string rec;
    EXPECT_FALSE(block->readRecord(a, rec));
    ASSERT_TRUE(block->replaceRecord(b, person(2, "Brandt", "Bremen")));
    ASSERT_TRUE(block->readRecord(b, rec));
    EXPECT_EQ(keyOf(rec, 3), "Bremen");
    ASSERT_TRUE(block->deleteKey(3, b, "Berlin"));
    ASSERT_TRUE(block->addKey(3, b, "Bremen"));
    EXPECT_TRUE(block->findKey(3, "Bremen", ref));
    EXPECT_FALSE(block->deleteKey(3, b, "Berlin"));  // already gone
}

TEST_F(RecordStoreTest, KeysAreCutToTheirLength) {
    add(1, "Abcdefghijklmnop", "Town");  // the name fills the 16 places of key 2
    int64_t ref = 0;
    // A longer search text is cut the same way, so it finds the stored key.
    EXPECT_TRUE(block->findKey(2, "AbcdefghijklmnopQRS", ref));
    EXPECT_FALSE(block->findKey(2, "Abcdefghijklmno", ref));
}

TEST_F(RecordStoreTest, ReadOnlyBlocksRefuseWrites) {
    add(1, "Albers", "Aachen");
    block.reset();
    auto ro = store.open(name, true, false);
    ASSERT_NE(ro, nullptr);
    int64_t ref = 0;
    EXPECT_TRUE(ro->findKey(2, "Albers", ref));
    EXPECT_FALSE(ro->addRecord("x", ref));
    EXPECT_FALSE(ro->addKey(2, 1, "x"));
}

TEST(RecordStoreLockTest, TheWriterLockMakesOtherWritersWait) {
    TempDir dir;
    std::string name = pathToAnsi(dir.path()) + "/P.dat;" + pathToAnsi(dir.path()) + "/P.idx";
    {
        RecordStore maker;
        ASSERT_TRUE(maker.start(false, 100));
        ASSERT_TRUE(maker.create(name, 64, {{4, false}, {16, true}, {12, true}}));
    }
    // The second writer is another process (another converter run); it starts
    // before this process opens the files, as SQLite connections must not cross a fork.
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    if (pid == 0) {
        char c;
        if (read(go[0], &c, 1) != 1)
            _exit(2);
        RecordStore other;
        other.start(true, 100);
        auto b = other.open(name, false, true);
        int64_t r = 0;
        bool ok = b && b->lock();
        bool sawFirst = ok && b->findKey(2, "Brandt", r);
        ok = ok && b->addRecordWithKeys(person(3, "Conrad", "Celle"), keyOf, r) && b->unlock();
        char result = ok && sawFirst ? 'Y' : 'N';
        if (write(done[1], &result, 1) != 1)
            _exit(2);
        _exit(0);
    }
    RecordStore store;
    ASSERT_TRUE(store.start(true, 100));
    auto block = store.open(name, false, true);
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(block->lock());
    EXPECT_TRUE(block->isLocked());
    int64_t ref = 0;
    ASSERT_TRUE(block->addRecordWithKeys(person(2, "Brandt", "Berlin"), keyOf, ref));
    ASSERT_EQ(write(go[1], "x", 1), 1);
    usleep(400 * 1000);
    fcntl(done[0], F_SETFL, O_NONBLOCK);
    char early = 0;
    EXPECT_EQ(read(done[0], &early, 1), -1) << "the other writer did not wait";
    ASSERT_TRUE(block->unlock());
    fcntl(done[0], F_SETFL, 0);
    char result = 0;
    ASSERT_EQ(read(done[0], &result, 1), 1);
    EXPECT_EQ(result, 'Y');
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(block->findKey(2, "Conrad", ref));
}

TEST(RecordStoreKeys, PackedKeysSortLikeTheirValues) {
    EXPECT_LT(LongToKey(-1), LongToKey(0));
    EXPECT_LT(LongToKey(9), LongToKey(10));
    EXPECT_LT(LongToKey(370400441), LongToKey(370400442));
    EXPECT_LT(WordToKey(2), WordToKey(256));
    EXPECT_LT(PackDigitsKey("0123", 10), PackDigitsKey("0124", 10));
    EXPECT_LT(PackDigitsKey("12", 10), PackDigitsKey("120", 10));
    EXPECT_EQ(PackDigitsKey("1234567890123456789012", 10).size(), 10u);
}

}  // namespace
}  // namespace ymo::converter
