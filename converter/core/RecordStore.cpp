#include "converter/core/RecordStore.h"

#include <sqlite3.h>

#include <unistd.h>

#include <filesystem>

#include "converter/core/AnsiText.h"
#include "converter/core/ConverterUtils.h"
#include "platform/text/Text.h"

namespace ymo::converter {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFormat = "ymo-fileblock-1";

void bindBlob(sqlite3_stmt* st, int idx, std::string_view b) {
    if (b.empty())
        sqlite3_bind_zeroblob(st, idx, 0);
    else
        sqlite3_bind_blob(st, idx, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
}

std::string columnBlob(sqlite3_stmt* st, int col) {
    const void* p = sqlite3_column_blob(st, col);
    int n = sqlite3_column_bytes(st, col);
    return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), n);
}

bool hasExtension(std::string_view name) {
    std::string file = ExtractFileName(name);
    return file.find('.') != std::string::npos;
}

// The file as it lies on disk, whatever the case of the name's letters.
fs::path locate(const std::string& ansiName) {
    fs::path p = ansiPath(ansiName);
    std::error_code ec;
    if (fs::exists(p, ec))
        return p;
    fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    fs::path found = text::findCaseInsensitive(dir, p.filename().string());
    if (p.parent_path().empty())
        found = found.filename();
    return found;
}

// A path as an SQLite file URI: every byte outside the unreserved set is
// percent-encoded, so "#", "?" and "%" in a folder name stay part of the path.
std::string fileUri(const fs::path& path, bool readOnly) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path.string()) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + (readOnly ? "?mode=ro" : "");
}

std::string sqlQuote(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
        if (c == '\'')
            r += '\'';
        r += c;
    }
    return r + "'";
}

}  // namespace

// ------------------------------------------------------------ key packing

std::string LongToKey(int32_t value) {
    uint32_t u = static_cast<uint32_t>(value) ^ 0x80000000u;
    std::string k(4, '\0');
    for (int i = 3; i >= 0; --i) {
        k[static_cast<size_t>(i)] = static_cast<char>(u & 0xFF);
        u >>= 8;
    }
    return k;
}

std::string WordToKey(uint16_t value) {
    std::string k(2, '\0');
    k[0] = static_cast<char>(value >> 8);
    k[1] = static_cast<char>(value & 0xFF);
    return k;
}

std::string PackDigitsKey(std::string_view digits, int maxBytes) {
    std::string k;
    int nibbles = 0;
    unsigned char cur = 0;
    for (char c : digits) {
        if (nibbles >= maxBytes * 2)
            break;
        unsigned char v = (c >= '0' && c <= '9') ? static_cast<unsigned char>(c - '0' + 1) : 0;
        if (nibbles % 2 == 0) {
            cur = static_cast<unsigned char>(v << 4);
        } else {
            cur = static_cast<unsigned char>(cur | v);
            k += static_cast<char>(cur);
        }
        ++nibbles;
    }
    if (nibbles % 2 == 1)
        k += static_cast<char>(cur);
    return k;
}

// ------------------------------------------------------------ store

bool RecordStore::start(bool networkMode, int pageBuffers) {
    network_ = networkMode;
    started_ = pageBuffers > 0 && sqlite3_initialize() == SQLITE_OK;
    ok_ = started_;
    dataExt_ = indexExt_ = "spa";
    return started_;
}

void RecordStore::stop() {
    started_ = false;
}

void RecordStore::setDefaultExtensions(std::string dataExt, std::string indexExt) {
    dataExt_ = std::move(dataExt);
    indexExt_ = std::move(indexExt);
}

void RecordStore::resolveNames(std::string_view name, std::string& dataPath,
                               std::string& indexPath) const {
    std::string n(name);
    size_t semi = n.find(';');
    std::string d = semi == std::string::npos ? n : n.substr(0, semi);
    std::string i = semi == std::string::npos ? n : n.substr(semi + 1);
    d = TrimText(d);
    i = TrimText(i);
    if (!hasExtension(d))
        d += "." + dataExt_;
    if (!hasExtension(i))
        i += "." + indexExt_;
    dataPath = d;
    indexPath = i;
}

std::unique_ptr<FileBlock> RecordStore::open(std::string_view name, bool readOnly, bool) {
    ok_ = false;
    if (!started_) {
        lastError_ = "store not started";
        return nullptr;
    }
    std::string dataName, indexName;
    resolveNames(name, dataName, indexName);
    fs::path dataPath = locate(dataName);
    fs::path indexPath = locate(indexName);
    std::error_code ec;
    if (dataPath == indexPath) {
        lastError_ = "data and index are one file";
        return nullptr;
    }
    if (!fs::is_regular_file(dataPath, ec) || !fs::is_regular_file(indexPath, ec)) {
        lastError_ = "file missing";
        return nullptr;
    }
    sqlite3* db = nullptr;
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    flags |= SQLITE_OPEN_URI;
    std::string dataUri = fileUri(dataPath, readOnly);
    if (sqlite3_open_v2(dataUri.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        lastError_ = db ? sqlite3_errmsg(db) : "open failed";
        sqlite3_close(db);
        return nullptr;
    }
    // Runs sharing a store take turns at its writer lock in short batches, so
    // a waiting run looks again every millisecond instead of backing off to a
    // tenth of a second and missing the gap between two batches.
    sqlite3_busy_handler(
        db,
        [](void*, int tries) -> int {
            if (tries >= 15000)
                return 0;
            ::usleep(1000);
            return 1;
        },
        nullptr);
    std::string attach = "ATTACH DATABASE " + sqlQuote(fileUri(indexPath, readOnly)) + " AS ix";
    std::vector<KeyDef> keys;
    bool valid = sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (valid) {
        sqlite3_stmt* st = nullptr;
        valid = sqlite3_prepare_v2(db, "SELECT value FROM fileblock_info WHERE name='format'", -1,
                                   &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW &&
                std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == kFormat;
        sqlite3_finalize(st);
    }
    if (valid) {
        sqlite3_stmt* st = nullptr;
        valid = sqlite3_prepare_v2(db, "SELECT maxlen, dups FROM ix.fileblock_keys ORDER BY nr", -1,
                                   &st, nullptr) == SQLITE_OK;
        while (valid && sqlite3_step(st) == SQLITE_ROW)
            keys.push_back(KeyDef{sqlite3_column_int(st, 0), sqlite3_column_int(st, 1) != 0});
        sqlite3_finalize(st);
        valid = valid && !keys.empty();
    }
    if (!valid) {
        lastError_ = "not a fileblock";
        sqlite3_close(db);
        return nullptr;
    }
    // A writer's transaction of many additions keeps its pages in memory
    // instead of writing them out (and syncing its journal) half-way.
    if (!readOnly)
        sqlite3_exec(db, "PRAGMA main.cache_size=-65536; PRAGMA ix.cache_size=-65536", nullptr,
                     nullptr, nullptr);
    ok_ = true;
    return std::unique_ptr<FileBlock>(
        new FileBlock(*this, db, std::string(name), readOnly, std::move(keys)));
}

bool RecordStore::create(std::string_view name, int sectionLength,
                         const std::vector<KeyDef>& keys) {
    ok_ = false;
    if (!started_ || keys.empty())
        return false;
    std::string dataName, indexName;
    resolveNames(name, dataName, indexName);
    fs::path dataPath = ansiPath(dataName);
    fs::path indexPath = ansiPath(indexName);
    std::error_code ec;
    if (dataPath == indexPath) {
        lastError_ = "data and index are one file";
        return false;
    }
    // Never make a fileblock over existing files: a file that failed to open may
    // still hold data someone needs.
    if (fs::exists(dataPath, ec) || fs::exists(indexPath, ec)) {
        lastError_ = "file exists";
        return false;
    }
    // Both files are built under names of their own and linked into place,
    // the index first: a second run creating the same fileblock at the same
    // moment either wins or finds the files taken, and an opener never sees a
    // data file without its index or a half-built file.
    TempFileBeside dataTemp(dataPath), indexTemp(indexPath);
    if (dataTemp.path().empty() || indexTemp.path().empty()) {
        lastError_ = "create failed";
        return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dataTemp.path().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    std::string sql =
        "BEGIN;"
        "CREATE TABLE fileblock_info(name TEXT PRIMARY KEY, value TEXT);"
        "INSERT INTO fileblock_info VALUES('format','" +
        std::string(kFormat) + "');INSERT INTO fileblock_info VALUES('section_length','" +
        std::to_string(sectionLength) +
        "');"
        "CREATE TABLE records(ref INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL);"
        "COMMIT;"
        "ATTACH DATABASE " +
        sqlQuote(indexTemp.path().string()) +
        " AS ix;"
        "BEGIN;"
        "CREATE TABLE ix.fileblock_keys(nr INTEGER PRIMARY KEY, maxlen INTEGER, dups INTEGER);"
        "CREATE TABLE ix.keys(nr INTEGER NOT NULL, key BLOB NOT NULL, ref INTEGER NOT NULL,"
        " PRIMARY KEY(nr, key, ref)) WITHOUT ROWID;";
    for (size_t i = 0; i < keys.size(); ++i) {
        sql += "INSERT INTO ix.fileblock_keys VALUES(" + std::to_string(i + 1) + "," +
               std::to_string(keys[i].maxLength) + "," + (keys[i].duplicates ? "1" : "0") + ");";
    }
    sql += "COMMIT;";
    char* err = nullptr;
    bool good = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK;
    if (!good)
        lastError_ = err ? err : "create failed";
    sqlite3_free(err);
    sqlite3_close(db);
    if (good && ::link(indexTemp.path().c_str(), indexPath.c_str()) != 0) {
        lastError_ = "file exists";
        good = false;
    } else if (good && ::link(dataTemp.path().c_str(), dataPath.c_str()) != 0) {
        // Someone else's data file without our index is no fileblock of ours.
        fs::remove(indexPath, ec);
        lastError_ = "file exists";
        good = false;
    }
    ok_ = good;
    return good;
}

// ------------------------------------------------------------ fileblock

FileBlock::FileBlock(RecordStore& store, sqlite3* db, std::string name, bool readOnly,
                     std::vector<KeyDef> keys)
    : store_(store), db_(db), name_(std::move(name)), readOnly_(readOnly), keys_(std::move(keys)) {
    cursors_.resize(keys_.size());
}

sqlite3_stmt* FileBlock::prepare(const char* sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK)
        return nullptr;
    statements_[sql] = st;
    return st;
}

FileBlock::~FileBlock() {
    if (locked_ || reading_)
        exec("COMMIT");
    for (auto& [sql, st] : statements_)
        sqlite3_finalize(st);
    sqlite3_close(db_);
}

bool FileBlock::setStatus(bool ok) {
    store_.ok_ = ok;
    if (!ok)
        store_.lastError_ = sqlite3_errmsg(db_);
    return ok;
}

bool FileBlock::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool FileBlock::validKey(int keyNr) const {
    return keyNr >= 1 && keyNr <= keyCount();
}

std::string FileBlock::cutKey(int keyNr, std::string_view key) const {
    size_t max = static_cast<size_t>(keys_[static_cast<size_t>(keyNr - 1)].maxLength);
    return std::string(max > 0 ? key.substr(0, max) : key);
}

bool FileBlock::findKey(int keyNr, std::string_view keyIn, int64_t& ref) {
    if (!validKey(keyNr))
        return setStatus(false);
    std::string key = cutKey(keyNr, keyIn);
    sqlite3_stmt* st =
        prepare("SELECT ref FROM ix.keys WHERE nr=?1 AND key=?2 ORDER BY ref LIMIT 1");
    if (st == nullptr)
        return setStatus(false);
    sqlite3_bind_int(st, 1, keyNr);
    bindBlob(st, 2, key);
    bool found = sqlite3_step(st) == SQLITE_ROW;
    if (found) {
        ref = sqlite3_column_int64(st, 0);
        cursors_[static_cast<size_t>(keyNr - 1)] = Cursor{true, key, ref};
    }
    sqlite3_reset(st);
    return setStatus(found);
}

bool FileBlock::searchKey(int keyNr, std::string& key, int64_t& ref) {
    if (!validKey(keyNr))
        return setStatus(false);
    sqlite3_stmt* st =
        prepare("SELECT key, ref FROM ix.keys WHERE nr=?1 AND key>=?2 ORDER BY key, ref LIMIT 1");
    if (st == nullptr)
        return setStatus(false);
    sqlite3_bind_int(st, 1, keyNr);
    std::string searched = cutKey(keyNr, key);
    bindBlob(st, 2, searched);
    bool found = sqlite3_step(st) == SQLITE_ROW;
    if (found) {
        key = columnBlob(st, 0);
        ref = sqlite3_column_int64(st, 1);
        cursors_[static_cast<size_t>(keyNr - 1)] = Cursor{true, key, ref};
    }
    sqlite3_reset(st);
    return setStatus(found);
}

bool FileBlock::nextKey(int keyNr, std::string& key, int64_t& ref) {
    if (!validKey(keyNr))
        return setStatus(false);
    Cursor& c = cursors_[static_cast<size_t>(keyNr - 1)];
    if (!c.valid)
        return setStatus(false);
    sqlite3_stmt* st = prepare(
        "SELECT key, ref FROM ix.keys WHERE nr=?1 AND (key>?2 OR "
        "(key=?2 AND ref>?3)) ORDER BY key, ref LIMIT 1");
    if (st == nullptr)
        return setStatus(false);
    sqlite3_bind_int(st, 1, keyNr);
    bindBlob(st, 2, c.key);
    sqlite3_bind_int64(st, 3, c.ref);
    bool found = sqlite3_step(st) == SQLITE_ROW;
    if (found) {
        key = columnBlob(st, 0);
        ref = sqlite3_column_int64(st, 1);
        c = Cursor{true, key, ref};
    }
    sqlite3_reset(st);
    return setStatus(found);
}

bool FileBlock::addKey(int keyNr, int64_t ref, std::string_view keyIn) {
    if (readOnly_ || !validKey(keyNr))
        return setStatus(false);
    std::string key = cutKey(keyNr, keyIn);
    if (!keys_[static_cast<size_t>(keyNr - 1)].duplicates) {
        sqlite3_stmt* st = prepare("SELECT 1 FROM ix.keys WHERE nr=?1 AND key=?2 LIMIT 1");
        if (st == nullptr)
            return setStatus(false);
        sqlite3_bind_int(st, 1, keyNr);
        bindBlob(st, 2, key);
        bool exists = sqlite3_step(st) == SQLITE_ROW;
        sqlite3_reset(st);
        if (exists) {
            store_.ok_ = false;
            store_.lastError_ = "duplicate key";
            return false;
        }
    }
    sqlite3_stmt* st = prepare("INSERT INTO ix.keys(nr, key, ref) VALUES(?1, ?2, ?3)");
    if (st == nullptr)
        return setStatus(false);
    sqlite3_bind_int(st, 1, keyNr);
    bindBlob(st, 2, key);
    sqlite3_bind_int64(st, 3, ref);
    bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    return setStatus(ok);
}

bool FileBlock::deleteKey(int keyNr, int64_t ref, std::string_view keyIn) {
    if (readOnly_ || !validKey(keyNr))
        return setStatus(false);
    std::string key = cutKey(keyNr, keyIn);
    sqlite3_stmt* st = prepare("DELETE FROM ix.keys WHERE nr=?1 AND key=?2 AND ref=?3");
    if (st == nullptr)
        return setStatus(false);
    sqlite3_bind_int(st, 1, keyNr);
    bindBlob(st, 2, key);
    sqlite3_bind_int64(st, 3, ref);
    bool ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_changes(db_) == 1;
    sqlite3_reset(st);
    return setStatus(ok);
}

bool FileBlock::addRecord(std::string_view bytes, int64_t& ref) {
    if (readOnly_)
        return setStatus(false);
    sqlite3_stmt* st = prepare("INSERT INTO records(data) VALUES(?1)");
    if (st == nullptr)
        return setStatus(false);
    bindBlob(st, 1, bytes);
    bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    if (ok)
        ref = sqlite3_last_insert_rowid(db_);
    return setStatus(ok);
}

bool FileBlock::readRecord(int64_t ref, std::string& bytes) {
    sqlite3_stmt* st = prepare("SELECT data FROM records WHERE ref=?1");
    if (st == nullptr)
        return setStatus(false);
    sqlite3_bind_int64(st, 1, ref);
    bool ok = sqlite3_step(st) == SQLITE_ROW;
    if (ok)
        bytes = columnBlob(st, 0);
    sqlite3_reset(st);
    return setStatus(ok);
}

bool FileBlock::replaceRecord(int64_t ref, std::string_view bytes) {
    if (readOnly_)
        return setStatus(false);
    sqlite3_stmt* st = prepare("UPDATE records SET data=?2 WHERE ref=?1");
    if (st == nullptr)
        return setStatus(false);
    sqlite3_bind_int64(st, 1, ref);
    bindBlob(st, 2, bytes);
    bool ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_changes(db_) == 1;
    sqlite3_reset(st);
    return setStatus(ok);
}

bool FileBlock::deleteRecord(int64_t ref) {
    if (readOnly_)
        return setStatus(false);
    sqlite3_stmt* st = prepare("DELETE FROM records WHERE ref=?1");
    if (st == nullptr)
        return setStatus(false);
    sqlite3_bind_int64(st, 1, ref);
    bool ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_changes(db_) == 1;
    sqlite3_reset(st);
    return setStatus(ok);
}

bool FileBlock::addRecordWithKeys(std::string_view bytes, const KeyExtractor& keys, int64_t& ref) {
    if (readOnly_ || !exec("SAVEPOINT addrec"))
        return setStatus(false);
    bool ok = addRecord(bytes, ref);
    for (int k = 1; ok && k <= keyCount(); ++k) {
        std::string key = keys(bytes, k);
        if (!key.empty())
            ok = addKey(k, ref, key);
    }
    if (!ok) {
        std::string err = store_.lastError_;
        exec("ROLLBACK TO addrec");
        exec("RELEASE addrec");
        store_.lastError_ = err;
        store_.ok_ = false;
        return false;
    }
    return setStatus(exec("RELEASE addrec"));
}

bool FileBlock::deleteRecordWithKeys(int64_t ref, const KeyExtractor& keys) {
    std::string bytes;
    if (readOnly_ || !readRecord(ref, bytes) || !exec("SAVEPOINT delrec"))
        return setStatus(false);
    bool ok = true;
    for (int k = 1; ok && k <= keyCount(); ++k) {
        std::string key = keys(bytes, k);
        if (!key.empty())
            ok = deleteKey(k, ref, key);
    }
    ok = ok && deleteRecord(ref);
    if (!ok) {
        exec("ROLLBACK TO delrec");
        exec("RELEASE delrec");
        store_.ok_ = false;
        return false;
    }
    return setStatus(exec("RELEASE delrec"));
}

bool FileBlock::lock() {
    if (locked_)
        return setStatus(true);
    if (reading_)
        return setStatus(false);
    locked_ = exec("BEGIN IMMEDIATE");
    return setStatus(locked_);
}

bool FileBlock::unlock() {
    if (!locked_)
        return setStatus(false);
    bool ok = exec("COMMIT");
    if (ok)
        locked_ = false;
    return setStatus(ok);
}

bool FileBlock::beginRead() {
    if (reading_ || locked_)
        return setStatus(true);
    reading_ = exec("BEGIN");
    return setStatus(reading_);
}

bool FileBlock::endRead() {
    if (!reading_)
        return setStatus(true);
    bool ok = exec("COMMIT");
    reading_ = false;
    return setStatus(ok);
}

bool FileBlock::rollback() {
    if (!locked_)
        return setStatus(false);
    bool ok = exec("ROLLBACK");
    locked_ = false;
    return setStatus(ok);
}

bool FileBlock::readInfo(std::string_view name, std::string& value) {
    sqlite3_stmt* st = prepare("SELECT value FROM fileblock_info WHERE name=?1");
    if (st == nullptr)
        return setStatus(false);
    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    bool found = sqlite3_step(st) == SQLITE_ROW;
    if (found) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        value = t == nullptr ? std::string() : reinterpret_cast<const char*>(t);
    }
    sqlite3_reset(st);
    return setStatus(found);
}

bool FileBlock::writeInfo(std::string_view name, std::string_view value) {
    if (readOnly_)
        return setStatus(false);
    sqlite3_stmt* st = prepare("INSERT OR REPLACE INTO fileblock_info(name, value) VALUES(?1, ?2)");
    if (st == nullptr)
        return setStatus(false);
    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    return setStatus(ok);
}

bool FileBlock::flush() {
    // Outside a lock every change is committed at once; inside, unlock commits.
    return setStatus(true);
}

}  // namespace ymo::converter
