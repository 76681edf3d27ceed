#pragma once
// The older program's MS Access databases, read whole table by whole table. The
// Access engine's own SQL is not available here (no joins, no ordering), so callers
// read tables as rows of named values and join, filter and sort in C++.

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/Value.h"

namespace ymo::access {

class AccessError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One row: column names as stored, looked up without regard to case (the older
// program's code spells the same column "VEREINSNR" and "VereinsNr").
class AccessRow {
  public:
    void set(const std::string& column, db::Value value);
    bool has(const std::string& column) const;
    // The value of a column; throws AccessError when the row has no such column.
    const db::Value& operator[](const std::string& column) const;
    // Null when the column is missing (the left side of an outer join).
    db::Value valueOr(const std::string& column) const;
    const std::vector<std::pair<std::string, db::Value>>& values() const { return values_; }

    // Convenience readers: null gives the default.
    std::int64_t intOr(const std::string& column, std::int64_t def = 0) const;
    std::string textOr(const std::string& column, const std::string& def = {}) const;

  private:
    std::vector<std::pair<std::string, db::Value>> values_;
    std::map<std::string, std::size_t> index_;  // upper-case name -> position
};

using AccessRows = std::vector<AccessRow>;

class AccessDatabase {
  public:
    virtual ~AccessDatabase() = default;
    // Every row of the table in stored order; throws AccessError (German text) when
    // the database has no such table.
    virtual AccessRows readTable(const std::string& table) = 0;
};

// Opens the database of a file; tests replace it.
using AccessOpener = std::function<std::unique_ptr<AccessDatabase>(const std::string& path)>;

// A database held in memory, for tests of the code that reads one.
class MemoryAccessDatabase : public AccessDatabase {
  public:
    void addTable(const std::string& name, AccessRows rows);
    AccessRows readTable(const std::string& table) override;

  private:
    std::map<std::string, AccessRows> tables_;  // upper-case name
};

// An Access date/time value: whole days since 30.12.1899 (negative before it) plus
// the time of day as the fraction, which stays positive for negative days.
db::Timestamp accessDaysToTimestamp(double days);

// The join of the older program's member table with a table keyed like it
// (Gau, Verein, Mitglied): for each row of `left`, the matching rows of `right`
// merged into it; `outer` keeps left rows without a partner (their right columns
// missing, i.e. read as null). A column both sides hold keeps the left value under
// its name and the right one under name + "_1".
AccessRows joinOnMemberKey(const AccessRows& left, const AccessRows& right, bool outer);

// Case-insensitive comparison of names, as Access compares them.
std::string upperAscii(std::string s);

}  // namespace ymo::access
