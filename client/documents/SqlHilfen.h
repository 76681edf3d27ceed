#pragma once
// Small pieces the billing queries share: values bound into an IN list, reading a
// nullable text column, and whole numbers typed by the user.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/Value.h"

namespace ymo::client::belege {

using SqlParameter = std::vector<std::pair<std::string, db::Value>>;

// " IN (:<name>0, :<name>1, ...)" with the ids bound into `p`; no ids match nothing.
template <class Id>
std::string inListe(const std::vector<Id>& ids, const std::string& name, SqlParameter& p) {
    if (ids.empty())
        return " IN (NULL)";
    std::string sql = " IN (";
    for (size_t i = 0; i < ids.size(); ++i) {
        std::string n = name + std::to_string(i);
        sql += (i ? ", :" : ":") + n;
        p.emplace_back(n, static_cast<long long>(ids[i]));
    }
    return sql + ")";
}

// A nullable text column as text (NULL is empty).
inline std::string text(const db::Value& v) {
    return v.asStringOr({});
}

// The whole number 0 or above that the text holds (blanks around allowed), else nothing.
std::optional<int> ganzeZahl(std::string_view text);

}  // namespace ymo::client::belege
