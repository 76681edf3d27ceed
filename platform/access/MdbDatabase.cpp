#include "platform/access/MdbDatabase.h"

// glib first: mdbtools.h uses its types without including it.
#include <glib.h>
// clang-format off
#include <mdbtools.h>
// clang-format on

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace ymo::access {

namespace {
// mdbtools converts text with iconv to the charset named by MDB_ICONV when the
// handle is opened; we always want UTF-8 whatever the environment says.
std::once_flag charsetOnce;

struct Text {
    char* p;
    ~Text() { g_free(p); }
};

db::Value readField(MdbHandle* mdb, MdbColumn* col, const MdbField& f) {
    if (col->col_type == MDB_BOOL)
        return db::Value(f.is_null == 0);  // kept in the null mask
    if (f.is_null)
        return {};
    void* buf = mdb->pg_buf;
    switch (col->col_type) {
        case MDB_BYTE:
            return db::Value(static_cast<std::int64_t>(mdb_get_byte(buf, f.start)));
        case MDB_INT:
            return db::Value(static_cast<std::int64_t>(static_cast<std::int16_t>(
                static_cast<std::uint16_t>(mdb_get_int16(buf, f.start)))));
        case MDB_LONGINT:
            return db::Value(static_cast<std::int64_t>(static_cast<std::int32_t>(
                static_cast<std::uint32_t>(mdb_get_int32(buf, f.start)))));
        case MDB_FLOAT:
            return db::Value(static_cast<double>(mdb_get_single(buf, f.start)));
        case MDB_DOUBLE:
            return db::Value(mdb_get_double(buf, f.start));
        case MDB_DATETIME:
            // From the raw day number: the library's own text form breaks before 1900.
            return db::Value(accessDaysToTimestamp(mdb_get_double(buf, f.start)));
        case MDB_TEXT:
            if (f.siz == 0)
                return db::Value(std::string());
            [[fallthrough]];
        default: {
            Text t{mdb_col_to_string(mdb, buf, f.start, col->col_type, f.siz)};
            std::string s = t.p ? t.p : "";
            if (col->col_type == MDB_MONEY || col->col_type == MDB_NUMERIC) {
                try {
                    return db::Value(std::stod(s));
                } catch (const std::exception&) {
                    return db::Value(s);
                }
            }
            return db::Value(s);
        }
    }
}
}  // namespace

struct MdbDatabase::Impl {
    MdbHandle* mdb = nullptr;
};

MdbDatabase::MdbDatabase(const std::string& path) : impl_(std::make_unique<Impl>()) {
    std::call_once(charsetOnce, [] { setenv("MDB_ICONV", "UTF-8", 1); });
    if (!std::filesystem::is_regular_file(path))
        throw AccessError("Datenbank konnte nicht gefunden werden.");
    impl_->mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
    if (!impl_->mdb || !mdb_read_catalog(impl_->mdb, MDB_TABLE)) {
        if (impl_->mdb)
            mdb_close(impl_->mdb);
        impl_->mdb = nullptr;
        throw AccessError("Die Datei " + path + " ist keine lesbare Access-Datenbank.");
    }
    // Long memos are converted into a buffer of this size.
    mdb_set_bind_size(impl_->mdb, 1 << 20);
}

MdbDatabase::~MdbDatabase() {
    if (impl_->mdb)
        mdb_close(impl_->mdb);
}

std::unique_ptr<AccessDatabase> MdbDatabase::open(const std::string& path) {
    return std::make_unique<MdbDatabase>(path);
}

AccessRows MdbDatabase::readTable(const std::string& table) {
    MdbHandle* mdb = impl_->mdb;
    // The catalog lookup compares names without regard to case, as Access does.
    MdbTableDef* t = nullptr;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE &&
            upperAscii(entry->object_name) == upperAscii(table)) {
            t = mdb_read_table(entry);
            break;
        }
    }
    if (!t)
        throw AccessError(table + " ist keine Tabelle dieser Datenbank.");
    struct Free {
        MdbTableDef* t;
        ~Free() { mdb_free_tabledef(t); }
    } guard{t};
    mdb_read_columns(t);
    mdb_rewind_table(t);
    std::vector<MdbField> fields(t->num_cols + 1);
    AccessRows rows;
    while (mdb_fetch_row(t)) {
        int start = 0;
        size_t size = 0;
        // mdb_fetch_row leaves the row's page in pg_buf and the row one behind.
        if (mdb_find_row(mdb, t->cur_row - 1, &start, &size) != 0)
            throw AccessError("Zeile der Tabelle " + table + " nicht lesbar.");
        int n = mdb_crack_row(t, start, size, fields.data());
        if (n <= 0)
            throw AccessError("Zeile der Tabelle " + table + " nicht lesbar.");
        AccessRow row;
        for (unsigned i = 0; i < t->num_cols; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
            row.set(col->name, readField(mdb, col, fields[i]));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace ymo::access
