/*
 * Answers a report's field lookups from a dataset, a callback or rows in memory. The value methods
 * share one convention: nullopt means the source has no such field, while a default db::Value
 * means the field exists but there is no value at the current position. Names are upper-cased on
 * both sides before they are compared.
 */
#include "platform/report/DataSources.h"

#include "platform/report/Template.h"

namespace ymo::report {

void DatasetSource::first() {
    if (ds_.isOpen())
        ds_.first();
}
void DatasetSource::next() {
    ds_.next();
}
// isOpen is tested first, so a closed dataset counts as ended and is not asked for its position.
bool DatasetSource::eof() const {
    return !ds_.isOpen() || ds_.isEmpty() || ds_.eof();
}
std::optional<db::Value> DatasetSource::value(std::string_view field) const {
    if (!ds_.isOpen())
        return std::nullopt;
    int i = ds_.fieldIndex(upper(std::string(field)));
    if (i < 0) {
        // Our datasets keep the database's upper-case names; anything else is searched.
        const std::string want = upper(std::string(field));
        for (std::size_t k = 0; k < ds_.fields().size(); ++k)
            if (upper(ds_.fields()[k].name) == want)
                i = static_cast<int>(k);
    }
    if (i < 0)
        return std::nullopt;
    // Tested after the name lookup, so an unknown field gives nullopt even when there is no
    // current row.
    if (ds_.isEmpty() || ds_.eof())
        return db::Value();
    return ds_.value(static_cast<std::size_t>(i));
}
std::vector<std::string> DatasetSource::fieldNames() const {
    std::vector<std::string> out;
    for (const auto& f : ds_.fields())
        out.push_back(f.name);
    return out;
}

UserDataSource::UserDataSource(std::vector<std::string> fields, std::size_t records, Getter getter)
    : fields_(std::move(fields)), records_(records), getter_(std::move(getter)) {}

std::optional<db::Value> UserDataSource::value(std::string_view field) const {
    const std::string want = upper(std::string(field));
    // The getter receives the upper-cased name, whatever the spelling in fields_: a request for
    // "Name" calls it with "NAME". It is not called once rec_ has reached records_.
    for (const std::string& f : fields_)
        if (upper(f) == want)
            return rec_ < records_ ? getter_(rec_, want) : db::Value();
    return std::nullopt;
}

ListSource::ListSource(std::vector<std::string> fields, std::vector<std::vector<db::Value>> rows)
    : fields_(std::move(fields)), rows_(std::move(rows)) {
    // Upper-cased once here because value runs for each lookup; the index in upperFields_ is also
    // the column index in a row.
    for (const std::string& f : fields_)
        upperFields_.push_back(upper(f));
}

std::optional<db::Value> ListSource::value(std::string_view field) const {
    const std::string want = upper(std::string(field));
    for (std::size_t i = 0; i < upperFields_.size(); ++i) {
        if (upperFields_[i] != want)
            continue;
        // A row may be shorter than the field list: with three fields and two values, the third
        // field gives a default value.
        if (rec_ >= rows_.size() || i >= rows_[rec_].size())
            return db::Value();
        return rows_[rec_][i];
    }
    return std::nullopt;
}

}  // namespace ymo::report
