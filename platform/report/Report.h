#pragma once
// A template with its data: datasets by name, variables, the day of printing. prepare()
// lays the pages out once into a Document.
//
// Expressions in texts stand in brackets: [A.FELD], [Variable], [SUM(A.BETRAG)],
// [Page], [TotalPages], [Date], each with an optional format after a colon:
// [A.BETRAG:n2], [A.DATUM:d], [A.BETRAG:money]. Numbers and dates are written the
// German way ("1.234,56", "17.05.2024") whatever the machine's locale is.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/db/Value.h"
#include "platform/report/DataSources.h"
#include "platform/report/Document.h"
#include "platform/report/Template.h"

namespace ymo::report {

// The text of a value in the given format ("" = the value's own German form;
// "d" date, "dt" date and time, "n0".."n6" number with that many decimals and
// thousands dots, "money" two decimals and " €").
std::string formatValue(const db::Value& v, const std::string& format);

class Report {
  public:
    explicit Report(Template t);
    ~Report();
    Report(Report&&) noexcept;

    Template& tpl() { return tpl_; }
    const Template& tpl() const { return tpl_; }

    // Sources are found by name, case-insensitively; the caller keeps them alive.
    void addDataSource(const std::string& name, DataSource& source);
    void addDataSource(const std::string& name, std::unique_ptr<DataSource> source);
    bool hasDataSource(const std::string& name) const;
    std::vector<std::string> dataSourceNames() const;
    DataSource* dataSource(const std::string& name) const;

    void setVariable(const std::string& name, db::Value value);
    // Asked for a variable that is neither set nor declared in the template.
    void setVariableProvider(
        std::function<std::optional<db::Value>(const std::string& upperName)> p) {
        provider_ = std::move(p);
    }
    // Called when the document starts, before the first band.
    void setOnStart(std::function<void(Report&)> f) { onStart_ = std::move(f); }
    void setToday(db::Date d) { today_ = d; }
    void setAuthor(std::string a) { author_ = std::move(a); }
    const std::string& author() const { return author_; }

    Document prepare();
    // Names that the last prepare() met and could not resolve ("A.FELD", "VARIABLE").
    const std::set<std::string>& unknownNames() const { return unknown_; }
    // What the last prepare() had to leave out, as German texts for the user (an
    // image that cannot be loaded).
    const std::vector<std::string>& warnings() const { return warnings_; }

  private:
    friend class Layouter;
    Template tpl_;
    std::map<std::string, DataSource*> sources_;
    std::vector<std::unique_ptr<DataSource>> owned_;
    std::map<std::string, db::Value> variables_;
    std::function<std::optional<db::Value>(const std::string&)> provider_;
    std::function<void(Report&)> onStart_;
    std::optional<db::Date> today_;
    std::string author_;
    std::set<std::string> unknown_;
    std::vector<std::string> warnings_;
};

}  // namespace ymo::report
