/*
 * Keeps rows of named values that are found without regard to case, serves whole tables from
 * memory, and joins rows on the three member key columns. Names are brought to one spelling by
 * upperAscii before each lookup, so rows and tables share one rule for equality. The join builds
 * an index over the right rows, then copies and extends left rows, leaving its inputs unchanged. A
 * separate conversion turns Access day numbers into timestamps.
 */
#include "platform/access/AccessDatabase.h"

#include <cmath>
#include <optional>
#include <tuple>

namespace ymo::access {

// Changes only a to z; bytes of umlauts stay as they are, so names that differ in the case of an
// umlaut count as different.
std::string upperAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Setting an existing column again, in whatever case, replaces its value but keeps its position
// and first spelling.
void AccessRow::set(const std::string& column, db::Value value) {
    auto key = upperAscii(column);
    auto it = index_.find(key);
    if (it != index_.end()) {
        values_[it->second].second = std::move(value);
        return;
    }
    // The size before the append is the position the new entry gets, so this line must stay ahead
    // of emplace_back.
    index_[key] = values_.size();
    values_.emplace_back(column, std::move(value));
}

bool AccessRow::has(const std::string& column) const {
    return index_.count(upperAscii(column)) > 0;
}

// The reference points into the row's vector; a later set that adds a column can invalidate it.
const db::Value& AccessRow::operator[](const std::string& column) const {
    auto it = index_.find(upperAscii(column));
    if (it == index_.end())
        throw AccessError("Feld " + column + " nicht gefunden.");
    return values_[it->second].second;
}

db::Value AccessRow::valueOr(const std::string& column) const {
    auto it = index_.find(upperAscii(column));
    return it == index_.end() ? db::Value() : values_[it->second].second;
}

std::int64_t AccessRow::intOr(const std::string& column, std::int64_t def) const {
    auto v = valueOr(column);
    if (v.isNull())
        return def;
    // A double loses its decimals toward zero, so 3.9 gives 3.
    if (v.isDouble())
        return static_cast<std::int64_t>(v.asDouble());
    return v.asInt64();
}

std::string AccessRow::textOr(const std::string& column, const std::string& def) const {
    auto v = valueOr(column);
    return v.isNull() ? def : v.asString();
}

void MemoryAccessDatabase::addTable(const std::string& name, AccessRows rows) {
    tables_[upperAscii(name)] = std::move(rows);
}

AccessRows MemoryAccessDatabase::readTable(const std::string& table) {
    auto it = tables_.find(upperAscii(table));
    if (it == tables_.end())
        throw AccessError(table + " ist keine Tabelle dieser Datenbank.");
    return it->second;
}

db::Timestamp accessDaysToTimestamp(double days) {
    // Day 0 of Access is 30.12.1899, day 15018 of Firebird's count.
    double whole = std::trunc(days);
    double fraction = std::fabs(days - whole);
    auto ms = static_cast<std::int64_t>(std::llround(fraction * 86400000.0));
    // For -1.25 the day is -1 and the fraction 0.25: 06:00 on 29.12.1899, day 15017 for Firebird.
    auto day = static_cast<std::int64_t>(whole);
    if (ms >= 86400000) {  // rounding reached midnight of the next day
        ms -= 86400000;
        day += days < 0 ? -1 : 1;
    }
    db::Timestamp ts;
    ts.date = db::Date::fromFirebirdDays(static_cast<std::int32_t>(day + 15018));
    auto secs = ms / 1000;
    ts.time.hour = static_cast<int>(secs / 3600);
    ts.time.minute = static_cast<int>(secs / 60 % 60);
    ts.time.second = static_cast<int>(secs % 60);
    return ts;
}

namespace {
using MemberKey = std::tuple<std::int64_t, std::int64_t, std::int64_t>;
// A missing column counts as null here. Going through intOr lets a key stored as double match the
// same number stored as integer.
std::optional<MemberKey> memberKey(const AccessRow& r) {
    auto g = r.valueOr("Gau"), v = r.valueOr("Verein"), m = r.valueOr("Mitglied");
    if (g.isNull() || v.isNull() || m.isNull())
        return std::nullopt;  // null joins nothing
    return MemberKey{r.intOr("Gau"), r.intOr("Verein"), r.intOr("Mitglied")};
}
}  // namespace

AccessRows joinOnMemberKey(const AccessRows& left, const AccessRows& right, bool outer) {
    // Holds pointers into `right`, which outlives the map. Equal keys keep their insertion order,
    // so partners come out in the order of `right`.
    std::multimap<MemberKey, const AccessRow*> byKey;
    for (const auto& r : right)
        if (auto k = memberKey(r))
            byKey.emplace(*k, &r);
    AccessRows out;
    for (const auto& l : left) {
        auto k = memberKey(l);
        bool matched = false;
        if (k) {
            auto [from, to] = byKey.equal_range(*k);
            for (auto it = from; it != to; ++it) {
                AccessRow merged = l;
                // The key columns appear once; another column both sides have gets
                // the suffix "_1" on the right side, as Access names it in a join.
                for (const auto& [name, value] : it->second->values()) {
                    auto upper = upperAscii(name);
                    if (upper == "GAU" || upper == "VEREIN" || upper == "MITGLIED")
                        continue;
                    merged.set(merged.has(name) ? name + "_1" : name, value);
                }
                out.push_back(std::move(merged));
                matched = true;
            }
        }
        // Also reached by left rows without a complete key, which an inner join drops.
        if (!matched && outer)
            out.push_back(l);
    }
    return out;
}

}  // namespace ymo::access
