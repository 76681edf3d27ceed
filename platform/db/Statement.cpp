#include "platform/db/Statement.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/db/Connection.h"
#include "platform/db/SqlLexer.h"

namespace ymo::db {

namespace {

constexpr int kCharsetOctets = 1;
constexpr int kCharsetUnicodeFss = 3;
constexpr int kCharsetUtf8 = 4;

std::string upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

bool identStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool identChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// First words of the statement, upper case, skipping blanks and comments.
std::vector<std::string> leadingWords(std::string_view sql, size_t count) {
    std::vector<std::string> words;
    SqlLexer lex(sql);
    while (!lex.atEnd() && words.size() < count) {
        size_t p = lex.pos();
        if (lex.isComment(p)) {
            lex.skipNonCode();
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(sql[p]))) {
            lex.seek(p + 1);
            continue;
        }
        if (!identStart(sql[p]))
            break;
        size_t e = p;
        while (e < sql.size() && identChar(sql[e]))
            ++e;
        words.push_back(upper(sql.substr(p, e - p)));
        lex.seek(e);
    }
    return words;
}

// Rewrites ":NAME" and "?" to "?" in [from, to) of the text; names in order of use.
void parseParams(std::string_view sql, size_t from, size_t to, std::string& out,
                 std::vector<std::string>& positionNames) {
    SqlLexer lex(sql);
    lex.seek(from);
    while (lex.pos() < to) {
        size_t p = lex.pos();
        if (lex.skipNonCode()) {
            out.append(sql.substr(p, lex.pos() - p));
            continue;
        }
        char c = sql[p];
        if (c == ':' && p + 1 < sql.size() && identStart(sql[p + 1])) {
            size_t e = p + 1;
            while (e < sql.size() && identChar(sql[e]))
                ++e;
            positionNames.push_back(upper(sql.substr(p + 1, e - p - 1)));
            out.push_back('?');
            lex.seek(e);
            continue;
        }
        if (c == '?') {
            positionNames.push_back("?" + std::to_string(positionNames.size() + 1));
        }
        out.push_back(c);
        lex.seek(p + 1);
    }
}

std::int64_t pow10(int n) {
    std::int64_t r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

FieldType typeOf(const XSQLVAR& v) {
    switch (v.sqltype & ~1) {
        case SQL_SHORT:
            return v.sqlscale < 0 ? FieldType::Numeric : FieldType::SmallInt;
        case SQL_LONG:
            return v.sqlscale < 0 ? FieldType::Numeric : FieldType::Integer;
        case SQL_INT64:
            return v.sqlscale < 0 ? FieldType::Numeric : FieldType::BigInt;
        case SQL_FLOAT:
            return FieldType::Float;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return FieldType::Double;
        case SQL_TYPE_DATE:
            return FieldType::Date;
        case SQL_TYPE_TIME:
            return FieldType::Time;
        case SQL_TIMESTAMP:
            return FieldType::Timestamp;
        case SQL_BOOLEAN:
            return FieldType::Boolean;
        case SQL_TEXT:
            return FieldType::Char;
        case SQL_VARYING:
            return FieldType::VarChar;
        case SQL_BLOB:
            return v.sqlsubtype == 1 ? FieldType::TextBlob : FieldType::BinaryBlob;
        default:
            return FieldType::Unknown;
    }
}

int bytesPerChar(const XSQLVAR& v) {
    switch (v.sqlsubtype & 0xFF) {
        case kCharsetUtf8:
            return 4;
        case kCharsetUnicodeFss:
            return 3;
        default:
            return 1;
    }
}

size_t storageSize(const XSQLVAR& v) {
    switch (v.sqltype & ~1) {
        case SQL_VARYING:
            return static_cast<size_t>(v.sqllen) + 2;
        case SQL_NULL:
            return 1;
        default:
            return static_cast<size_t>(v.sqllen);
    }
}

}  // namespace

// An XSQLDA with its data and indicator memory.
struct Statement::Buffer {
    std::unique_ptr<char[]> mem;
    std::vector<char> data;
    std::vector<short> ind;

    explicit Buffer(int n) : mem(new char[XSQLDA_LENGTH(std::max(n, 1))]()) {
        da()->version = SQLDA_VERSION1;
        da()->sqln = static_cast<ISC_SHORT>(std::max(n, 1));
    }
    XSQLDA* da() { return reinterpret_cast<XSQLDA*>(mem.get()); }
    const XSQLDA* da() const { return reinterpret_cast<const XSQLDA*>(mem.get()); }
    XSQLVAR& var(size_t i) { return da()->sqlvar[i]; }
    const XSQLVAR& var(size_t i) const { return da()->sqlvar[i]; }
    int count() const { return da()->sqld; }

    // Lays the values out with 8-byte alignment and turns every NULL indicator on.
    void allocate() {
        size_t total = 0;
        std::vector<size_t> offsets(count());
        for (int i = 0; i < count(); ++i) {
            offsets[i] = total;
            total += (storageSize(var(i)) + 7) & ~size_t{7};
        }
        data.assign(total + 8, 0);
        ind.assign(count(), 0);
        for (int i = 0; i < count(); ++i) {
            var(i).sqldata = data.data() + offsets[i];
            var(i).sqlind = &ind[i];
            var(i).sqltype |= 1;
        }
    }
};

Statement::Statement(Connection& connection, std::string_view sql, const Macros& macros)
    : conn_(connection) {
    std::vector<std::pair<std::string, Value>> macroParams;
    namedSql_ = macros.empty() && sql.find_first_of("!&") == std::string_view::npos
                    ? std::string(sql)
                    : expandMacros(sql, macros, macroParams);

    std::vector<std::string> positionNames;
    auto words = leadingWords(namedSql_, 2);
    static const char* const kRaw[] = {"CREATE",  "ALTER", "RECREATE", "DROP", "DECLARE",
                                       "COMMENT", "GRANT", "REVOKE",   "SET",  "RECONNECT"};
    bool raw = !words.empty() && std::any_of(std::begin(kRaw), std::end(kRaw),
                                             [&](const char* w) { return words[0] == w; });
    if (raw) {
        engineSql_ = namedSql_;
    } else if (words.size() == 2 && words[0] == "EXECUTE" && words[1] == "BLOCK") {
        // Only the block's input list takes parameters; the body is PSQL.
        size_t open = namedSql_.find('(');
        size_t as = upper(namedSql_).find(" AS");
        size_t headerEnd = open != std::string::npos && as != std::string::npos && open < as
                               ? namedSql_.rfind(')', as)
                               : 0;
        if (headerEnd == std::string::npos || headerEnd < open)
            headerEnd = 0;
        if (headerEnd) {
            engineSql_ = namedSql_.substr(0, open);
            parseParams(namedSql_, open, headerEnd, engineSql_, positionNames);
            engineSql_ += namedSql_.substr(headerEnd);
        } else {
            engineSql_ = namedSql_;
        }
    } else {
        parseParams(namedSql_, 0, namedSql_.size(), engineSql_, positionNames);
    }
    for (const auto& n : positionNames) {
        auto it = std::find(names_.begin(), names_.end(), n);
        if (it == names_.end()) {
            names_.push_back(n);
            positions_.push_back(names_.size() - 1);
        } else {
            positions_.push_back(static_cast<size_t>(it - names_.begin()));
        }
    }
    values_.resize(names_.size());
    for (const auto& [k, v] : macroParams)
        if (paramIndex(k) >= 0)
            set(k, v);
    conn_.registerStatement(this);
}

Statement::Statement(Connection& connection, std::string_view sql, RawSql)
    : conn_(connection), namedSql_(sql), engineSql_(sql) {
    conn_.registerStatement(this);
}

Statement::~Statement() {
    try {
        close();
    } catch (...) {
    }
    release();
    conn_.unregisterStatement(this);
}

int Statement::paramIndex(std::string_view name) const {
    std::string u = upper(name);
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == u)
            return static_cast<int>(i);
    return -1;
}

void Statement::set(std::string_view name, const Value& v) {
    int i = paramIndex(name);
    if (i < 0)
        throw DbError("Die SQL-Anweisung hat keinen Parameter \"" + std::string(name) + "\"");
    values_[static_cast<size_t>(i)] = v;
}

void Statement::set(size_t index, const Value& v) {
    if (index >= values_.size())
        throw DbError("Die SQL-Anweisung hat keinen Parameter Nr. " + std::to_string(index + 1));
    values_[index] = v;
}

void Statement::clearParams() {
    for (auto& v : values_)
        v = Value();
}

void Statement::fail(const ISC_STATUS* status, std::string_view what) {
    try {
        checkStatus(status, what);
    } catch (DbError& e) {
        e.setSql(namedSql_);
        throw;
    }
    DbError e{std::string(what)};
    e.setSql(namedSql_);
    throw e;
}

void Statement::prepare() {
    ensurePrepared();
}

void Statement::ensurePrepared() {
    if (prepared_)
        return;
    conn_.open();
    ISC_STATUS_ARRAY st;
    if (!stmt_ && isc_dsql_allocate_statement(st, conn_.dbHandle(), &stmt_))
        fail(st, "Die SQL-Anweisung konnte nicht angelegt werden");

    isc_tr_handle tr = conn_.explicitTransaction();
    bool temp = !tr;
    if (temp)
        tr = conn_.startOwnTransaction({.readOnly = true});
    out_ = std::make_unique<Buffer>(20);
    ISC_STATUS rc =
        isc_dsql_prepare(st, &tr, &stmt_, 0, engineSql_.c_str(), SQL_DIALECT_V6, out_->da());
    if (temp)
        conn_.rollbackOwn(tr);
    if (rc)
        fail(st, "Die SQL-Anweisung ist fehlerhaft");
    describe();
    prepared_ = true;
}

void Statement::describe() {
    ISC_STATUS_ARRAY st;
    // Statement type.
    char item[] = {isc_info_sql_stmt_type};
    char res[16];
    if (isc_dsql_sql_info(st, &stmt_, sizeof item, item, sizeof res, res))
        fail(st, "Anweisungsart");
    int t = res[0] == isc_info_sql_stmt_type
                ? static_cast<int>(
                      isc_vax_integer(res + 3, static_cast<short>(isc_vax_integer(res + 1, 2))))
                : 0;
    switch (t) {
        case isc_info_sql_stmt_select:
        case isc_info_sql_stmt_select_for_upd:
            kind_ = StatementKind::Select;
            break;
        case isc_info_sql_stmt_insert:
            kind_ = StatementKind::Insert;
            break;
        case isc_info_sql_stmt_update:
            kind_ = StatementKind::Update;
            break;
        case isc_info_sql_stmt_delete:
            kind_ = StatementKind::Delete;
            break;
        case isc_info_sql_stmt_ddl:
        case isc_info_sql_stmt_set_generator:
            kind_ = StatementKind::Ddl;
            break;
        case isc_info_sql_stmt_exec_procedure:
            kind_ = StatementKind::ExecProcedure;
            break;
        default:
            kind_ = StatementKind::Other;
            break;
    }

    // Output columns.
    if (out_->da()->sqld > out_->da()->sqln) {
        out_ = std::make_unique<Buffer>(out_->da()->sqld);
        if (isc_dsql_describe(st, &stmt_, SQL_DIALECT_V6, out_->da()))
            fail(st, "Spalten der Anweisung");
    }
    fields_.clear();
    for (int i = 0; i < out_->count(); ++i) {
        const XSQLVAR& v = out_->var(i);
        FieldDef f;
        f.name.assign(v.aliasname, static_cast<size_t>(v.aliasname_length));
        f.relation.assign(v.relname, static_cast<size_t>(v.relname_length));
        f.column.assign(v.sqlname, static_cast<size_t>(v.sqlname_length));
        f.type = typeOf(v);
        f.scale = -v.sqlscale;
        if (f.type == FieldType::Char || f.type == FieldType::VarChar)
            f.length = v.sqllen / bytesPerChar(v);
        // The describe sets the low bit for nullable columns; allocate() then sets it
        // for all so that every column has an indicator.
        f.nullable = (v.sqltype & 1) != 0;
        fields_.push_back(std::move(f));
    }
    out_->allocate();
    blobCache_.assign(fields_.size(), Value());
    blobCached_.assign(fields_.size(), false);

    // Input parameters.
    in_ = std::make_unique<Buffer>(static_cast<int>(positions_.size()));
    if (isc_dsql_describe_bind(st, &stmt_, SQL_DIALECT_V6, in_->da()))
        fail(st, "Parameter der Anweisung");
    if (in_->da()->sqld > in_->da()->sqln) {
        in_ = std::make_unique<Buffer>(in_->da()->sqld);
        if (isc_dsql_describe_bind(st, &stmt_, SQL_DIALECT_V6, in_->da()))
            fail(st, "Parameter der Anweisung");
    }
    if (static_cast<size_t>(in_->count()) != positions_.size())
        throw DbError("Die Parameter der SQL-Anweisung passen nicht zu ihrem Text\nSQL: " +
                      namedSql_);
    for (int i = 0; i < in_->count(); ++i) {
        XSQLVAR& v = in_->var(i);
        // Fixed-length text is passed as VARCHAR: no padding, the engine checks length.
        if ((v.sqltype & ~1) == SQL_TEXT)
            v.sqltype = SQL_VARYING | (v.sqltype & 1);
    }
    in_->allocate();
}

void Statement::bindOne(size_t pos, const Value& val, isc_tr_handle* tr) {
    XSQLVAR& v = in_->var(pos);
    const std::string& name = names_[positions_[pos]];
    auto typeError = [&](const std::exception& e) {
        return DbError("Parameter \"" + name + "\": " + e.what());
    };
    if (val.isNull()) {
        *v.sqlind = -1;
        return;
    }
    *v.sqlind = 0;
    try {
        switch (v.sqltype & ~1) {
            case SQL_SHORT:
            case SQL_LONG:
            case SQL_INT64: {
                int scale = -v.sqlscale;
                std::int64_t n;
                if (val.isDouble()) {
                    double d = std::round(val.asDouble() * static_cast<double>(pow10(scale)));
                    if (!(std::fabs(d) < 9.2e18))
                        throw std::overflow_error("Zahl zu groß");
                    n = static_cast<std::int64_t>(d);
                } else if (val.isInt() && scale == 0) {
                    n = std::get<std::int64_t>(val.storage());
                } else {
                    n = val.asDecimal().rescaled(scale).value;
                }
                int type = v.sqltype & ~1;
                if (type == SQL_SHORT) {
                    if (n < INT16_MIN || n > INT16_MAX)
                        throw std::overflow_error("Zahl zu groß für SMALLINT");
                    ISC_SHORT s = static_cast<ISC_SHORT>(n);
                    std::memcpy(v.sqldata, &s, sizeof s);
                } else if (type == SQL_LONG) {
                    if (n < INT32_MIN || n > INT32_MAX)
                        throw std::overflow_error("Zahl zu groß für INTEGER");
                    ISC_LONG l = static_cast<ISC_LONG>(n);
                    std::memcpy(v.sqldata, &l, sizeof l);
                } else {
                    ISC_INT64 l = n;
                    std::memcpy(v.sqldata, &l, sizeof l);
                }
                break;
            }
            case SQL_FLOAT: {
                float f = static_cast<float>(val.asDouble());
                std::memcpy(v.sqldata, &f, sizeof f);
                break;
            }
            case SQL_DOUBLE:
            case SQL_D_FLOAT: {
                double d = val.asDouble();
                std::memcpy(v.sqldata, &d, sizeof d);
                break;
            }
            case SQL_TYPE_DATE: {
                Date d = val.asDate();
                if (!d.isValid())
                    throw std::invalid_argument("ungültiges Datum");
                ISC_DATE x = d.toFirebirdDays();
                std::memcpy(v.sqldata, &x, sizeof x);
                break;
            }
            case SQL_TYPE_TIME: {
                ISC_TIME x = val.asTime().toFirebirdTime();
                std::memcpy(v.sqldata, &x, sizeof x);
                break;
            }
            case SQL_TIMESTAMP: {
                Timestamp t = val.asTimestamp();
                if (!t.date.isValid())
                    throw std::invalid_argument("ungültiges Datum");
                ISC_TIMESTAMP x{t.date.toFirebirdDays(), t.time.toFirebirdTime()};
                std::memcpy(v.sqldata, &x, sizeof x);
                break;
            }
            case SQL_BOOLEAN: {
                FB_BOOLEAN b = val.asBool() ? FB_TRUE : FB_FALSE;
                std::memcpy(v.sqldata, &b, sizeof b);
                break;
            }
            case SQL_VARYING: {
                std::string owned;
                std::string_view s;
                if (val.isString())
                    s = val.text();
                else if (val.isBytes())
                    s = val.bytes().data;
                else
                    s = owned = val.asString();
                if (s.size() > static_cast<size_t>(v.sqllen))
                    throw std::length_error("Text zu lang (höchstens " +
                                            std::to_string(v.sqllen / bytesPerChar(v)) +
                                            " Zeichen)");
                ISC_USHORT len = static_cast<ISC_USHORT>(s.size());
                std::memcpy(v.sqldata, &len, 2);
                std::memcpy(v.sqldata + 2, s.data(), s.size());
                break;
            }
            case SQL_BLOB: {
                std::string owned;
                std::string_view s;
                if (val.isString())
                    s = val.text();
                else if (val.isBytes())
                    s = val.bytes().data;
                else
                    s = owned = val.asString();
                ISC_STATUS_ARRAY st;
                isc_blob_handle blob = 0;
                ISC_QUAD id{};
                if (isc_create_blob2(st, conn_.dbHandle(), tr, &blob, &id, 0, nullptr))
                    fail(st, "BLOB für Parameter \"" + name + "\" konnte nicht angelegt werden");
                for (size_t off = 0; off < s.size(); off += 32768) {
                    auto n = static_cast<unsigned short>(std::min<size_t>(32768, s.size() - off));
                    if (isc_put_segment(st, &blob, n, s.data() + off)) {
                        ISC_STATUS_ARRAY st2;
                        isc_cancel_blob(st2, &blob);
                        fail(st,
                             "BLOB für Parameter \"" + name + "\" konnte nicht geschrieben werden");
                    }
                }
                if (isc_close_blob(st, &blob))
                    fail(st, "BLOB für Parameter \"" + name + "\"");
                std::memcpy(v.sqldata, &id, sizeof id);
                break;
            }
            case SQL_NULL:
                // "? IS NULL": only the indicator counts.
                break;
            default:
                throw std::invalid_argument("Datentyp wird nicht unterstützt");
        }
    } catch (const DbError&) {
        throw;
    } catch (const std::exception& e) {
        throw typeError(e);
    }
}

void Statement::bind(isc_tr_handle* tr) {
    for (size_t pos = 0; pos < positions_.size(); ++pos)
        bindOne(pos, values_[positions_[pos]], tr);
}

std::int64_t Statement::queryRows() {
    ISC_STATUS_ARRAY st;
    char item[] = {isc_info_sql_records};
    char res[64];
    if (isc_dsql_sql_info(st, &stmt_, sizeof item, item, sizeof res, res))
        return -1;
    if (res[0] != isc_info_sql_records)
        return -1;
    std::int64_t total = 0;
    const char* p = res + 3;
    while (*p != isc_info_end) {
        char code = *p++;
        short len = static_cast<short>(isc_vax_integer(p, 2));
        p += 2;
        long n = isc_vax_integer(p, len);
        p += len;
        if (code == isc_info_req_insert_count || code == isc_info_req_update_count ||
            code == isc_info_req_delete_count)
            total += n;
    }
    return total;
}

void Statement::execute() {
    close();
    ensurePrepared();
    isc_tr_handle tr = conn_.explicitTransaction();
    if (!tr) {
        autoTr_ = conn_.startOwnTransaction();
        tr = autoTr_;
    }
    execTr_ = tr;
    rowsAffected_ = -1;
    singletonRow_ = false;
    std::fill(blobCached_.begin(), blobCached_.end(), false);
    ISC_STATUS_ARRAY st;
    try {
        bind(&tr);
        if (kind_ == StatementKind::Select) {
            if (isc_dsql_execute(st, &tr, &stmt_, SQL_DIALECT_V6, in_->da()))
                fail(st, "Die Daten konnten nicht aus der Datenbank gelesen werden");
            cursorOpen_ = true;
        } else if (out_->count() > 0) {
            if (isc_dsql_execute2(st, &tr, &stmt_, SQL_DIALECT_V6, in_->da(), out_->da()))
                fail(st, "Die Datenbank hat den Vorgang abgelehnt");
            singletonPending_ = true;
        } else {
            if (isc_dsql_execute(st, &tr, &stmt_, SQL_DIALECT_V6, in_->da()))
                fail(st, "Die Datenbank hat den Vorgang abgelehnt");
        }
        if (autoTr_ && kind_ != StatementKind::Select) {
            rowsAffected_ = queryRows();
            if (singletonPending_)
                cacheBlobs();  // the row is read after the commit
            finishAuto(true);
        }
    } catch (...) {
        cursorOpen_ = false;
        singletonPending_ = false;
        if (autoTr_)
            finishAuto(false);
        throw;
    }
}

void Statement::cacheBlobs() {
    for (size_t i = 0; i < fields_.size(); ++i) {
        const XSQLVAR& v = out_->var(i);
        if ((v.sqltype & ~1) != SQL_BLOB || *v.sqlind < 0)
            continue;
        ISC_QUAD id;
        std::memcpy(&id, v.sqldata, sizeof id);
        blobCache_[i] = readBlob(id, v.sqlsubtype == 1);
        blobCached_[i] = true;
    }
}

void Statement::finishAuto(bool commit) {
    if (!autoTr_)
        return;
    if (commit) {
        try {
            conn_.commitOwn(autoTr_);
        } catch (...) {
            conn_.rollbackOwn(autoTr_);
            throw;
        }
    } else {
        conn_.rollbackOwn(autoTr_);
    }
    autoTr_ = 0;
}

bool Statement::fetch() {
    if (singletonPending_) {
        // Its BLOBs may already be cached (read before an automatic commit).
        singletonPending_ = false;
        singletonRow_ = true;
        return true;
    }
    std::fill(blobCached_.begin(), blobCached_.end(), false);
    if (singletonRow_) {
        singletonRow_ = false;
        return false;
    }
    if (!cursorOpen_)
        return false;
    ISC_STATUS_ARRAY st;
    ISC_STATUS rc = isc_dsql_fetch(st, &stmt_, SQL_DIALECT_V6, out_->da());
    if (rc == 0)
        return true;
    if (rc == 100) {
        close();
        return false;
    }
    try {
        fail(st, "Die Zeilen der Abfrage konnten nicht gelesen werden");
    } catch (...) {
        closeCursor();
        finishAuto(false);
        throw;
    }
}

void Statement::closeCursor() noexcept {
    if (cursorOpen_ && stmt_) {
        ISC_STATUS_ARRAY st;
        isc_dsql_free_statement(st, &stmt_, DSQL_close);
    }
    cursorOpen_ = false;
}

void Statement::close() {
    closeCursor();
    singletonPending_ = false;
    singletonRow_ = false;
    finishAuto(true);
}

void Statement::transactionEnding(isc_tr_handle tr) noexcept {
    if (tr && tr == execTr_) {
        closeCursor();
        execTr_ = 0;
    }
}

void Statement::release() noexcept {
    closeCursor();
    if (autoTr_)
        conn_.rollbackOwn(autoTr_);
    autoTr_ = 0;
    if (stmt_ && conn_.isOpen()) {
        ISC_STATUS_ARRAY st;
        isc_dsql_free_statement(st, &stmt_, DSQL_drop);
    }
    stmt_ = 0;
    prepared_ = false;
    singletonPending_ = false;
    singletonRow_ = false;
}

std::int64_t Statement::rowsAffected() {
    if (rowsAffected_ < 0 && prepared_ && execTr_)
        rowsAffected_ = queryRows();
    return rowsAffected_ < 0 ? 0 : rowsAffected_;
}

StatementKind Statement::kind() {
    ensurePrepared();
    return kind_;
}

size_t Statement::fieldCount() {
    ensurePrepared();
    return fields_.size();
}

const std::vector<FieldDef>& Statement::fields() {
    ensurePrepared();
    return fields_;
}

int Statement::fieldIndex(std::string_view name) {
    ensurePrepared();
    std::string u = upper(name);
    for (size_t i = 0; i < fields_.size(); ++i)
        if (upper(fields_[i].name) == u)
            return static_cast<int>(i);
    return -1;
}

bool Statement::isNull(size_t i) const {
    return *out_->var(i).sqlind < 0;
}

Value Statement::readBlob(const ISC_QUAD& idIn, bool text) {
    ISC_QUAD id = idIn;
    ISC_STATUS_ARRAY st;
    isc_blob_handle blob = 0;
    if (isc_open_blob2(st, conn_.dbHandle(), &execTr_, &blob, &id, 0, nullptr))
        fail(st, "BLOB konnte nicht gelesen werden");
    std::string data;
    char buf[32768];
    for (;;) {
        unsigned short got = 0;
        ISC_STATUS rc = isc_get_segment(st, &blob, &got, sizeof buf, buf);
        if (rc == 0 || st[1] == isc_segment) {
            data.append(buf, got);
            continue;
        }
        if (st[1] == isc_segstr_eof)
            break;
        ISC_STATUS_ARRAY st2;
        isc_close_blob(st2, &blob);
        fail(st, "BLOB konnte nicht gelesen werden");
    }
    isc_close_blob(st, &blob);
    if (text)
        return Value(std::move(data));
    return Value(Bytes{std::move(data)});
}

Value Statement::value(size_t i) {
    if (i >= fields_.size())
        throw DbError("Die Abfrage hat keine Spalte Nr. " + std::to_string(i + 1));
    const XSQLVAR& v = out_->var(i);
    if (*v.sqlind < 0)
        return Value();
    switch (v.sqltype & ~1) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            if (v.sqlscale < 0)
                return Value(getDecimal(i));
            return Value(static_cast<long long>(getInt64(i)));
        case SQL_FLOAT: {
            float f;
            std::memcpy(&f, v.sqldata, sizeof f);
            return Value(static_cast<double>(f));
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double d;
            std::memcpy(&d, v.sqldata, sizeof d);
            return Value(d);
        }
        case SQL_TYPE_DATE: {
            ISC_DATE d;
            std::memcpy(&d, v.sqldata, sizeof d);
            return Value(Date::fromFirebirdDays(d));
        }
        case SQL_TYPE_TIME: {
            ISC_TIME t;
            std::memcpy(&t, v.sqldata, sizeof t);
            return Value(Time::fromFirebirdTime(t));
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP t;
            std::memcpy(&t, v.sqldata, sizeof t);
            return Value(Timestamp{Date::fromFirebirdDays(t.timestamp_date),
                                   Time::fromFirebirdTime(t.timestamp_time)});
        }
        case SQL_BOOLEAN:
            return Value(*reinterpret_cast<const FB_BOOLEAN*>(v.sqldata) != 0);
        case SQL_TEXT:
        case SQL_VARYING: {
            if ((v.sqlsubtype & 0xFF) == kCharsetOctets) {
                std::string_view raw =
                    (v.sqltype & ~1) == SQL_TEXT
                        ? std::string_view(v.sqldata, static_cast<size_t>(v.sqllen))
                        : getStringView(i);
                return Value(Bytes{std::string(raw)});
            }
            return Value(std::string(getStringView(i)));
        }
        case SQL_BLOB: {
            if (blobCached_[i])
                return blobCache_[i];
            ISC_QUAD id;
            std::memcpy(&id, v.sqldata, sizeof id);
            Value r = readBlob(id, v.sqlsubtype == 1);
            blobCache_[i] = r;
            blobCached_[i] = true;
            return r;
        }
        case SQL_NULL:
            return Value();
        default:
            throw DbError("Spalte \"" + fields_[i].name + "\": Datentyp wird nicht unterstützt");
    }
}

Value Statement::value(std::string_view name) {
    int i = fieldIndex(name);
    if (i < 0)
        throw DbError("Die Abfrage hat keine Spalte \"" + std::string(name) + "\"");
    return value(static_cast<size_t>(i));
}

std::int64_t Statement::getInt64(size_t i) const {
    const XSQLVAR& v = out_->var(i);
    if (*v.sqlind < 0)
        throw DbError("Spalte \"" + fields_[i].name + "\" ist leer (NULL)");
    switch (v.sqltype & ~1) {
        case SQL_SHORT: {
            ISC_SHORT s;
            std::memcpy(&s, v.sqldata, sizeof s);
            return s;
        }
        case SQL_LONG: {
            ISC_LONG l;
            std::memcpy(&l, v.sqldata, sizeof l);
            return l;
        }
        case SQL_INT64: {
            ISC_INT64 l;
            std::memcpy(&l, v.sqldata, sizeof l);
            return l;
        }
        default:
            throw DbError("Spalte \"" + fields_[i].name + "\" ist keine ganze Zahl");
    }
}

Decimal Statement::getDecimal(size_t i) const {
    return Decimal(getInt64(i), -out_->var(i).sqlscale);
}

std::string_view Statement::getStringView(size_t i) const {
    const XSQLVAR& v = out_->var(i);
    if (*v.sqlind < 0)
        return {};
    if ((v.sqltype & ~1) == SQL_VARYING) {
        ISC_USHORT len;
        std::memcpy(&len, v.sqldata, 2);
        return std::string_view(v.sqldata + 2, len);
    }
    if ((v.sqltype & ~1) == SQL_TEXT) {
        std::string_view s(v.sqldata, static_cast<size_t>(v.sqllen));
        // CHAR comes padded with blanks up to its byte length.
        while (!s.empty() && s.back() == ' ')
            s.remove_suffix(1);
        return s;
    }
    throw DbError("Spalte \"" + fields_[i].name + "\" ist kein Text");
}

std::string Statement::getString(size_t i) {
    const XSQLVAR& v = out_->var(i);
    int t = v.sqltype & ~1;
    if (t == SQL_VARYING || t == SQL_TEXT)
        return std::string(getStringView(i));
    return value(i).asString();
}

}  // namespace ymo::db
