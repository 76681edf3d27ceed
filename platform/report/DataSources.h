#pragma once
// What a report reads its rows from: query rows (rewound for every run), user
// datasets (a callback per field) and plain lists. Field names are compared
// case-insensitively.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Dataset.h"
#include "platform/db/Value.h"

namespace ymo::report {

class DataSource {
  public:
    virtual ~DataSource() = default;
    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    // The field of the current row; nullopt when the source has no such field.
    virtual std::optional<db::Value> value(std::string_view field) const = 0;
    virtual std::vector<std::string> fieldNames() const = 0;
};

// The rows of an open dataset (a query's result or a memory table), read from the
// first row for every run; the report leaves the cursor behind the last row.
class DatasetSource : public DataSource {
  public:
    explicit DatasetSource(db::Dataset& ds) : ds_(ds) {}
    void first() override;
    void next() override;
    bool eof() const override;
    std::optional<db::Value> value(std::string_view field) const override;
    std::vector<std::string> fieldNames() const override;
    db::Dataset& dataset() { return ds_; }

  private:
    db::Dataset& ds_;
};

// A dataset of the program's own making: a number of records and one callback that
// answers a field of the current record (its name upper-cased).
class UserDataSource : public DataSource {
  public:
    using Getter = std::function<db::Value(std::size_t recNo, const std::string& field)>;
    UserDataSource(std::vector<std::string> fields, std::size_t records, Getter getter);
    void first() override { rec_ = 0; }
    void next() override { ++rec_; }
    bool eof() const override { return rec_ >= records_; }
    std::optional<db::Value> value(std::string_view field) const override;
    std::vector<std::string> fieldNames() const override { return fields_; }

  private:
    std::vector<std::string> fields_;
    std::size_t records_;
    Getter getter_;
    std::size_t rec_ = 0;
};

// Rows held in memory, as the command-line renderer reads them from JSON.
class ListSource : public DataSource {
  public:
    ListSource(std::vector<std::string> fields, std::vector<std::vector<db::Value>> rows);
    void first() override { rec_ = 0; }
    void next() override { ++rec_; }
    bool eof() const override { return rec_ >= rows_.size(); }
    std::optional<db::Value> value(std::string_view field) const override;
    std::vector<std::string> fieldNames() const override { return fields_; }

  private:
    std::vector<std::string> fields_;
    std::vector<std::string> upperFields_;
    std::vector<std::vector<db::Value>> rows_;
    std::size_t rec_ = 0;
};

}  // namespace ymo::report
