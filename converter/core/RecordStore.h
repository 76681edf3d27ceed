#pragma once
// The converter's keyed record store: fileblocks of one data file (the records)
// and one index file (the keys), each an SQLite database. A fileblock has up to a
// handful of keys per record; keys are byte strings compared byte by byte (as the
// converter builds them: a kind character, packed numbers, texts), unique or with
// duplicates. Records are byte blobs addressed by a record number.
//
// Callers work like on the old keyed files: find a key, search the first key
// at or above a text, step to the next one, read the record of the number found;
// writers add the record and then its keys (or let addRecordWithKeys do both
// through a key extraction function) between lock() and unlock().

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ymo::converter {

struct KeyDef {
    int maxLength = 0;  // keys are cut to this length
    bool duplicates = false;
};

// Builds key number keyNr (1-based) of a record; an empty key means "no such key".
using KeyExtractor = std::function<std::string(std::string_view record, int keyNr)>;

class RecordStore;

class FileBlock {
  public:
    ~FileBlock();
    FileBlock(const FileBlock&) = delete;
    FileBlock& operator=(const FileBlock&) = delete;

    int keyCount() const { return static_cast<int>(keys_.size()); }
    bool readOnly() const { return readOnly_; }
    const std::string& name() const { return name_; }

    // Exact search: the first entry of the key (lowest record number); sets the cursor.
    bool findKey(int keyNr, std::string_view key, int64_t& ref);
    // First entry whose key is equal to or above the text; key returns the key found.
    bool searchKey(int keyNr, std::string& key, int64_t& ref);
    // The entry after the cursor of this key.
    bool nextKey(int keyNr, std::string& key, int64_t& ref);
    bool addKey(int keyNr, int64_t ref, std::string_view key);
    bool deleteKey(int keyNr, int64_t ref, std::string_view key);

    bool addRecord(std::string_view bytes, int64_t& ref);
    bool readRecord(int64_t ref, std::string& bytes);
    bool replaceRecord(int64_t ref, std::string_view bytes);
    bool deleteRecord(int64_t ref);

    // Record and every non-empty key in one step (all or nothing).
    bool addRecordWithKeys(std::string_view bytes, const KeyExtractor& keys, int64_t& ref);
    bool deleteRecordWithKeys(int64_t ref, const KeyExtractor& keys);

    // Writer lock: other writers (other processes too) wait until unlock().
    bool lock();
    bool unlock();
    bool isLocked() const { return locked_; }
    // Gives up every change since lock() and releases the lock.
    bool rollback();
    // A read transaction: the look-ups until endRead() see one state of the
    // files and skip the file locking each one would do on its own. Other
    // runs' commits wait until it ends; lock() needs it ended first.
    bool beginRead();
    bool endRead();
    bool isReading() const { return reading_; }
    bool flush();

    // Named values of the fileblock beside its records (the form its keys
    // were written in, say); kept with the data file.
    bool readInfo(std::string_view name, std::string& value);
    bool writeInfo(std::string_view name, std::string_view value);

  private:
    friend class RecordStore;
    FileBlock(RecordStore& store, sqlite3* db, std::string name, bool readOnly,
              std::vector<KeyDef> keys);
    bool exec(const char* sql);
    bool validKey(int keyNr) const;
    std::string cutKey(int keyNr, std::string_view key) const;
    bool setStatus(bool ok);
    // Prepared statements live as long as the fileblock; one per SQL text.
    sqlite3_stmt* prepare(const char* sql);
    std::map<const char*, sqlite3_stmt*> statements_;

    RecordStore& store_;
    sqlite3* db_;
    std::string name_;
    bool readOnly_;
    bool locked_ = false;
    bool reading_ = false;
    std::vector<KeyDef> keys_;
    struct Cursor {
        bool valid = false;
        std::string key;
        int64_t ref = 0;
    };
    std::vector<Cursor> cursors_;
};

class RecordStore {
  public:
    RecordStore() = default;
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Starts the store; network mode makes the writers' lock matter.
    bool start(bool networkMode, int pageBuffers);
    void stop();
    bool started() const { return started_; }
    bool networkMode() const { return network_; }

    // Extensions given to a fileblock name part that has none.
    void setDefaultExtensions(std::string dataExt, std::string indexExt);

    // name: "data;index", or one name that the two default extensions make into
    // two files (ANSI path texts, "\" or "/"). Data and index must be two files.
    std::unique_ptr<FileBlock> open(std::string_view name, bool readOnly, bool shared);
    bool create(std::string_view name, int sectionLength, const std::vector<KeyDef>& keys);

    // Status of the last operation, as the old store kept it; look-ups that must
    // not disturb a caller save and restore it.
    bool ok() const { return ok_; }
    void setOk(bool ok) { ok_ = ok; }
    const std::string& lastError() const { return lastError_; }

    // The two file paths a fileblock name stands for.
    void resolveNames(std::string_view name, std::string& dataPath, std::string& indexPath) const;

  private:
    friend class FileBlock;
    bool started_ = false;
    bool network_ = false;
    bool ok_ = true;
    std::string lastError_;
    std::string dataExt_ = "spa";
    std::string indexExt_ = "spa";
};

// Gives the store's status back as it was when the guard was made: look-ups
// and mandate operations must not disturb the status their caller checks.
class StoreStatusGuard {
  public:
    explicit StoreStatusGuard(RecordStore& s) : store_(s), saved_(s.ok()) {}
    ~StoreStatusGuard() { store_.setOk(saved_); }
    StoreStatusGuard(const StoreStatusGuard&) = delete;
    StoreStatusGuard& operator=(const StoreStatusGuard&) = delete;

  private:
    RecordStore& store_;
    bool saved_;
};

// Numeric keys packed so that byte order equals numeric order.
std::string LongToKey(int32_t value);   // 4 bytes
std::string WordToKey(uint16_t value);  // 2 bytes
// Digits packed two to a byte (at most maxBytes bytes); shorter texts sort first.
std::string PackDigitsKey(std::string_view digits, int maxBytes);

}  // namespace ymo::converter
