#pragma once
// Rows in memory with a current row and edit states, the way editors and the change
// stamp work with data: browse, edit, insert; old and new value per field; hooks
// before and after post and delete that may refuse by throwing; post through
// parameterised SQL (generated from the update table and its key, or given);
// cancel, locate, refresh, master/detail.
//
// A Dataset built with a connection runs its select and posts to the database; one
// built without a connection is a memory table (fields defined by the caller or by
// JSON rows) whose posts stay in memory.
//
// Moving to another row while a row is being edited posts it first (and so may
// throw). A detail follows its master: whenever the master's current row changes,
// the detail posts pending changes and reopens with the master's values.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Macro.h"
#include "platform/db/RowStore.h"
#include "platform/db/Statement.h"
#include "platform/db/Value.h"

namespace ymo::db {

class Connection;

enum class DatasetState { Inactive, Browse, Edit, Insert };

struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;  // text fields: the value starts with the given text
};

class Dataset {
  public:
    using Hook = std::function<void(Dataset&)>;

    explicit Dataset(Connection& connection);
    Dataset();  // memory table
    ~Dataset();
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    // ---- definition -----------------------------------------------------------------
    void setSql(std::string sql);
    const std::string& sql() const { return sql_; }
    void setMacro(const std::string& name, Macro m);
    void setParam(const std::string& name, Value v);
    Value param(const std::string& name) const;
    // The table posts go to and its key columns; without keys its primary key is read
    // from the database. Without any call, a select from one table posts to that table.
    void setUpdateTable(std::string_view table, std::vector<std::string> keyFields = {});
    const std::string& updateTable() const { return updateTable_; }
    // Own SQL for posting: ":NAME" and ":NEW_NAME" take the field's new value,
    // ":OLD_NAME" its value before the edit. An empty text goes back to generated SQL.
    void setInsertSql(std::string sql) { insertSql_ = std::move(sql); }
    void setUpdateSql(std::string sql) { updateSql_ = std::move(sql); }
    void setDeleteSql(std::string sql) { deleteSql_ = std::move(sql); }
    // Fields of a memory table (ignored by a dataset with a select).
    void setFieldDefs(std::vector<FieldDef> defs);

    // ---- opening ----------------------------------------------------------------
    void open();
    void close();
    // Runs the select again and stays on the row with the same key (or index).
    void refresh();
    bool isOpen() const { return state_ != DatasetState::Inactive; }
    DatasetState state() const { return state_; }
    // Replaces fields and rows at once (JSON rows, copies); the dataset is then open.
    void load(std::vector<FieldDef> defs, RowStore rows);

    // ---- navigation -------------------------------------------------------------
    size_t recordCount() const { return rows_.size(); }
    bool isEmpty() const { return rows_.empty(); }
    // Index of the current row, -1 when there is none.
    int recNo() const { return rows_.empty() ? -1 : static_cast<int>(cur_); }
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    void first();
    void last();
    void next();
    void prior();
    void moveTo(size_t index);
    // Goes to the first row whose fields have the given values; false (and no move)
    // when there is none.
    bool locate(const std::vector<std::pair<std::string, Value>>& fieldValues,
                LocateOptions options = {});

    // ---- fields ---------------------------------------------------------------------
    const std::vector<FieldDef>& fields() const { return defs_; }
    int fieldIndex(std::string_view name) const;  // -1 when missing
    bool hasField(std::string_view name) const { return fieldIndex(name) >= 0; }
    // The current value (while editing: the new value). NULL on an empty dataset.
    const Value& value(std::string_view name) const;
    const Value& value(size_t index) const;
    // The value before the edit began; NULL for every field of a row being inserted.
    const Value& oldValue(std::string_view name) const;
    const Value& oldValue(size_t index) const;
    // Only in edit or insert state; throws DbError otherwise.
    void setValue(std::string_view name, Value v);
    void setValue(size_t index, Value v);
    const RowStore& rows() const { return rows_; }

    // ---- editing ----------------------------------------------------------------
    void edit();
    void append();  // new row at the end
    void insert();  // new row before the current one
    void post();
    void cancel();
    void remove();
    // Posts when editing; does nothing in browse state.
    void checkBrowseMode();

    // ---- hooks: throwing refuses the action; the dataset keeps its state ------------------
    void setBeforePost(Hook h) { beforePost_ = std::move(h); }
    void setAfterPost(Hook h) { afterPost_ = std::move(h); }
    void setBeforeDelete(Hook h) { beforeDelete_ = std::move(h); }
    void setAfterDelete(Hook h) { afterDelete_ = std::move(h); }
    // Called after the current row changed (open, move, refresh).
    void setAfterScroll(Hook h) { afterScroll_ = std::move(h); }

    // ---- master/detail ----------------------------------------------------------
    // This dataset's parameters follow the master's current row: each pair is
    // (parameter of this select, field of the master). New rows get the master's
    // values in fields of the parameter's name.
    void setMaster(Dataset* master, std::vector<std::pair<std::string, std::string>> links);

  private:
    struct Target {
        std::string table;
        std::vector<size_t> tableFields;  // fields that are columns of the table
        std::vector<size_t> keyFields;
    };
    void requireOpen() const;
    void requireEditing(const char* what) const;
    void scrolled();
    void masterChanged();
    void applyMasterParams();
    void fetchAll();
    const Target& target();
    void postToDatabase();
    void deleteFromDatabase();
    void runOwnSql(const std::string& sql, bool forDelete);
    Statement& cachedStatement(const std::string& sql);
    std::vector<Value> keyOf(size_t row) const;

    Connection* conn_ = nullptr;
    std::string sql_;
    Macros macros_;
    std::map<std::string, Value> params_;
    std::string updateTable_;
    std::vector<std::string> keyNames_;
    std::string insertSql_, updateSql_, deleteSql_;
    std::unique_ptr<Target> target_;
    std::map<std::string, std::unique_ptr<Statement>> statements_;

    std::vector<FieldDef> defs_;
    RowStore rows_;
    const std::vector<Value>& currentRow() const;
    mutable std::vector<Value> current_;
    mutable size_t currentAt_ = static_cast<size_t>(-1);
    mutable std::uint64_t currentGeneration_ = 0;
    size_t cur_ = 0;
    bool eof_ = true, bof_ = true;
    DatasetState state_ = DatasetState::Inactive;
    std::vector<Value> buffer_;
    std::vector<bool> assigned_;
    size_t insertAt_ = 0;

    Hook beforePost_, afterPost_, beforeDelete_, afterDelete_, afterScroll_;

    Dataset* master_ = nullptr;
    std::vector<std::pair<std::string, std::string>> links_;
    std::vector<Dataset*> details_;
};

}  // namespace ymo::db
