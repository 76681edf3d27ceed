#pragma once
// A prepared SQL statement with named parameters (:NAME, also "?"), prepared once and
// executed many times. Values keep their exact types both ways: SMALLINT, INTEGER and
// BIGINT as 64-bit integers, NUMERIC/DECIMAL as Decimal with the column's scale,
// DOUBLE/FLOAT, DATE, TIME, TIMESTAMP, BOOLEAN, CHAR/VARCHAR as UTF-8 text (CHAR
// without its padding), text BLOBs as text, other BLOBs and OCTETS as Bytes, NULL.
//
// A select opens a cursor (execute, then fetch until false). EXECUTE PROCEDURE and
// INSERT/UPDATE ... RETURNING give their one output row through fetch() as well.
// Parameters are only parsed in DML; DDL and PSQL bodies are sent as written, since
// ":x" there names a PSQL variable.

#include <ibase.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Macro.h"
#include "platform/db/Value.h"

namespace ymo::db {

class Connection;

// Tag: send the text as written, without looking for parameters or macros (scripts).
struct RawSql {};

enum class StatementKind { Unknown, Select, Insert, Update, Delete, Ddl, ExecProcedure, Other };

struct FieldDef {
    std::string name;      // the name the query gives the column (alias)
    std::string relation;  // table of the column; empty for expressions
    std::string column;    // the column's name in that table
    FieldType type = FieldType::Unknown;
    int scale = 0;   // digits after the decimal point (Numeric)
    int length = 0;  // characters (Char, VarChar)
    bool nullable = true;
};

class Statement {
  public:
    // `sql` may contain macros (!NAME, &NAME); their fragments and parameters are
    // filled in here. Nothing is sent to the engine before the first execute/prepare.
    Statement(Connection& connection, std::string_view sql, const Macros& macros = {});
    Statement(Connection& connection, std::string_view sql, RawSql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Connection& connection() { return conn_; }
    // The text after macro expansion, with the named parameters.
    const std::string& sql() const { return namedSql_; }

    // ---- parameters -------------------------------------------------------------
    size_t paramCount() const { return names_.size(); }
    const std::string& paramName(size_t index) const { return names_.at(index); }
    // Index of a parameter (case-insensitive), -1 when the statement has none of that name.
    int paramIndex(std::string_view name) const;
    // Throws DbError for an unknown name. Values are converted to the parameter's type
    // at execute (a Decimal into NUMERIC(15,2) is rounded half away from zero to 2 places).
    void set(std::string_view name, const Value& v);
    void set(size_t index, const Value& v);
    void setNull(std::string_view name) { set(name, Value()); }
    const Value& param(size_t index) const { return values_.at(index); }
    void clearParams();

    // ---- running ----------------------------------------------------------------
    void prepare();
    void execute();
    // Next row; false at the end (the automatic transaction then ends).
    bool fetch();
    // Closes an open cursor; commits the automatic transaction of a select.
    void close();
    bool isOpen() const { return cursorOpen_ || singletonPending_; }
    // Rows inserted, updated or deleted by the last execute.
    std::int64_t rowsAffected();
    StatementKind kind();

    // ---- result columns and values of the current row --------------------------------
    size_t fieldCount();
    const std::vector<FieldDef>& fields();
    int fieldIndex(std::string_view name);  // -1 when missing
    bool isNull(size_t i) const;
    Value value(size_t i);
    Value value(std::string_view name);
    // Fast typed reads for loops over many rows; they throw on NULL or a wrong type.
    std::int64_t getInt64(size_t i) const;
    Decimal getDecimal(size_t i) const;
    std::string getString(size_t i);
    std::string_view getStringView(size_t i) const;  // CHAR/VARCHAR only, valid until next fetch

    // ---- called by Connection ---------------------------------------------------
    void release() noexcept;
    void transactionEnding(isc_tr_handle tr) noexcept;

  private:
    struct Buffer;
    void ensurePrepared();
    void describe();
    void bind(isc_tr_handle* tr);
    void bindOne(size_t pos, const Value& v, isc_tr_handle* tr);
    std::int64_t queryRows();
    void finishAuto(bool commit);
    void closeCursor() noexcept;
    Value readBlob(const ISC_QUAD& id, bool text);
    void cacheBlobs();
    [[noreturn]] void fail(const ISC_STATUS* status, std::string_view what);

    Connection& conn_;
    std::string namedSql_;
    std::string engineSql_;           // "?" in place of the names
    std::vector<std::string> names_;  // distinct parameter names (upper case)
    std::vector<size_t> positions_;   // position -> index into names_
    std::vector<Value> values_;       // per name

    isc_stmt_handle stmt_ = 0;
    bool prepared_ = false;
    StatementKind kind_ = StatementKind::Unknown;
    std::unique_ptr<Buffer> in_;
    std::unique_ptr<Buffer> out_;
    std::vector<FieldDef> fields_;

    isc_tr_handle autoTr_ = 0;  // the automatic transaction of this statement
    isc_tr_handle execTr_ = 0;  // the transaction the last execute ran in
    bool cursorOpen_ = false;
    bool singletonPending_ = false;  // EXECUTE PROCEDURE / RETURNING row not yet fetched
    bool singletonRow_ = false;      // the current row is that output row
    std::int64_t rowsAffected_ = -1;
    std::vector<Value> blobCache_;  // blob columns read for the current row
    std::vector<bool> blobCached_;
};

}  // namespace ymo::db
