/*
 * Fills a report from one JSON text. addJsonData parses the whole text before it touches the
 * report, then applies the date, the variables and the datasets in that order; each of the three
 * sections may be absent. fromJson converts variables and dataset cells alike, and each dataset
 * becomes a ListSource that the report owns.
 */
#include "platform/report/JsonData.h"

#include <nlohmann/json.hpp>

#include <regex>
#include <stdexcept>

namespace ymo::report {

namespace {

db::Value fromJson(const nlohmann::json& j) {
    if (j.is_null())
        return {};
    if (j.is_boolean())
        return j.get<bool>();
    if (j.is_number_integer())
        return static_cast<long long>(j.get<std::int64_t>());
    // The decimal is parsed from the number's text, not from the binary double, so 1234.56 arrives
    // as "1234.56" without a rounding tail.
    if (j.is_number_float())
        return db::Decimal::parse(j.dump());
    if (j.is_string()) {
        static const std::regex iso(R"(\d{4}-\d{2}-\d{2})");
        const std::string s = j.get<std::string>();
        // The whole string must have the date's shape, so "2024-05-17 10:00" stays text. If
        // parseIso throws on a string of that shape, it is kept as text too.
        if (std::regex_match(s, iso)) {
            try {
                return db::Date::parseIso(s);
            } catch (const std::exception&) {
            }
        }
        return s;
    }
    // Nested arrays and objects are kept as their JSON text, for example [1,2] as "[1,2]".
    return j.dump();
}

}  // namespace

void addJsonData(Report& report, const std::string& json) {
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(json);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Die Daten sind kein gültiges JSON: ") + e.what());
    }
    if (!j.is_object())
        throw std::runtime_error("Die Daten müssen ein JSON-Objekt sein.");
    if (j.contains("today"))
        report.setToday(db::Date::parseIso(j["today"].get<std::string>()));
    if (j.contains("variables"))
        for (auto& [k, v] : j["variables"].items())
            report.setVariable(k, fromJson(v));
    if (!j.contains("datasets"))
        return;
    for (auto& [name, rows] : j["datasets"].items()) {
        if (!rows.is_array())
            throw std::runtime_error("Datensatz " + name + " muss eine Liste von Objekten sein.");
        // The columns are the union of the keys of all rows, in order of first appearance, so a
        // key that occurs only in a later row still gets its column.
        std::vector<std::string> fields;
        for (const auto& row : rows)
            for (auto& [k, v] : row.items())
                if (std::find(fields.begin(), fields.end(), k) == fields.end())
                    fields.push_back(k);
        std::vector<std::vector<db::Value>> data;
        for (const auto& row : rows) {
            if (!row.is_object())
                throw std::runtime_error("Datensatz " + name +
                                         " muss eine Liste von Objekten sein.");
            std::vector<db::Value> r;
            // Each row gets one value per column, in column order. With the rows {"ID":1} and
            // {"ID":2,"ORT":"x"}, the first row holds 1 and a default value for ORT.
            for (const std::string& f : fields)
                r.push_back(row.contains(f) ? fromJson(row[f]) : db::Value());
            data.push_back(std::move(r));
        }
        report.addDataSource(name, std::make_unique<ListSource>(fields, std::move(data)));
    }
}

}  // namespace ymo::report
