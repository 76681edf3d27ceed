#include "platform/db/JsonRows.h"

#include <nlohmann/json.hpp>

#include "platform/db/DbError.h"

namespace ymo::db {

using nlohmann::json;

namespace {

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

json fieldToJson(const FieldDef& f) {
    json j = {{"name", f.name}, {"type", fieldTypeName(f.type)}};
    if (f.type == FieldType::Numeric)
        j["scale"] = f.scale;
    if (f.type == FieldType::Char || f.type == FieldType::VarChar)
        j["length"] = f.length;
    if (!f.nullable)
        j["nullable"] = false;
    return j;
}

// A field definition comes from outside (a peer's table text): every member is checked
// for its kind, so a wrong one is a refused table, never an escaping library exception.
int smallCount(const json& j, const FieldDef& f, const char* key, std::int64_t most) {
    const json& v = j[key];
    if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > most)
        throw DbError("JSON-Tabelle: \"" + std::string(key) + "\" des Feldes \"" + f.name +
                      "\" ist keine gültige Zahl");
    return static_cast<int>(v.get<std::int64_t>());
}

FieldDef fieldFromJson(const json& j) {
    if (!j.is_object() || !j.contains("name") || !j["name"].is_string())
        throw DbError("JSON-Tabelle: eine Felddefinition hat keinen Namen");
    FieldDef f;
    f.name = j["name"].get<std::string>();
    if (j.contains("type")) {
        if (!j["type"].is_string())
            throw DbError("JSON-Tabelle: der Typ des Feldes \"" + f.name + "\" ist kein Text");
        f.type = fieldTypeFromName(j["type"].get<std::string>());
    }
    if (j.contains("scale"))
        f.scale = smallCount(j, f, "scale", 18);
    if (j.contains("length"))
        f.length = smallCount(j, f, "length", 1'000'000);
    if (j.contains("nullable")) {
        if (!j["nullable"].is_boolean())
            throw DbError("JSON-Tabelle: \"nullable\" des Feldes \"" + f.name +
                          "\" ist kein Wahrheitswert");
        f.nullable = j["nullable"].get<bool>();
    }
    return f;
}

json valueToJson(const Value& v, const FieldDef& f) {
    if (v.isNull())
        return nullptr;
    switch (f.type) {
        case FieldType::Numeric:
            return v.asDecimal().rescaled(f.scale).toString();
        case FieldType::BinaryBlob:
            return base64Encode(v.isBytes() ? v.bytes().data : v.asString());
        default:
            break;
    }
    struct V {
        json operator()(std::monostate) const { return nullptr; }
        json operator()(std::int64_t x) const { return x; }
        json operator()(const Decimal& x) const { return x.toString(); }
        json operator()(double x) const { return x; }
        json operator()(bool x) const { return x; }
        json operator()(const Date& x) const { return x.toIso(); }
        json operator()(const Time& x) const { return x.toIso(); }
        json operator()(const Timestamp& x) const { return x.toIso(); }
        json operator()(const std::string& x) const { return x; }
        json operator()(const Bytes& x) const { return base64Encode(x.data); }
    };
    return std::visit(V{}, v.storage());
}

Value valueFromJson(const json& j, const FieldDef& f) {
    if (j.is_null())
        return Value();
    auto wrong = [&] {
        return DbError("JSON-Tabelle: der Wert " + j.dump() + " passt nicht zum Feld \"" + f.name +
                       "\" (" + fieldTypeName(f.type) + ")");
    };
    try {
        switch (f.type) {
            case FieldType::SmallInt:
            case FieldType::Integer:
            case FieldType::BigInt:
                if (j.is_number_integer())
                    return Value(static_cast<long long>(j.get<std::int64_t>()));
                throw wrong();
            case FieldType::Numeric:
                if (j.is_string())
                    return Value(Decimal::parse(j.get<std::string>()).rescaled(f.scale));
                if (j.is_number_integer())
                    return Value(Decimal(j.get<std::int64_t>(), 0).rescaled(f.scale));
                throw wrong();
            case FieldType::Float:
            case FieldType::Double:
                if (j.is_number())
                    return Value(j.get<double>());
                throw wrong();
            case FieldType::Boolean:
                if (j.is_boolean())
                    return Value(j.get<bool>());
                throw wrong();
            case FieldType::Date:
                if (j.is_string())
                    return Value(Date::parseIso(j.get<std::string>()));
                throw wrong();
            case FieldType::Time:
                if (j.is_string())
                    return Value(Time::parseIso(j.get<std::string>()));
                throw wrong();
            case FieldType::Timestamp:
                if (j.is_string())
                    return Value(Timestamp::parseIso(j.get<std::string>()));
                throw wrong();
            case FieldType::Char:
            case FieldType::VarChar:
            case FieldType::TextBlob:
                if (j.is_string())
                    return Value(j.get<std::string>());
                throw wrong();
            case FieldType::BinaryBlob:
                if (j.is_string())
                    return Value(Bytes{base64Decode(j.get<std::string>())});
                throw wrong();
            case FieldType::Unknown:
                break;
        }
    } catch (const DbError&) {
        throw;
    } catch (const std::exception&) {
        throw wrong();
    }
    // Without a type the JSON kind decides.
    if (j.is_boolean())
        return Value(j.get<bool>());
    if (j.is_number_integer())
        return Value(static_cast<long long>(j.get<std::int64_t>()));
    if (j.is_number())
        return Value(j.get<double>());
    if (j.is_string())
        return Value(j.get<std::string>());
    throw wrong();
}

std::string dump(const json& j) {
    try {
        return j.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception& e) {
        throw DbError(std::string("JSON-Tabelle konnte nicht geschrieben werden: ") + e.what());
    }
}

json rowsHead(std::string_view table, const std::vector<FieldDef>& fields) {
    json j = json::object();
    if (!table.empty())
        j["table"] = std::string(table);
    json f = json::array();
    for (const auto& d : fields)
        f.push_back(fieldToJson(d));
    j["fields"] = std::move(f);
    j["rows"] = json::array();
    return j;
}

json rowToJson(const std::vector<Value>& row, const std::vector<FieldDef>& fields) {
    json r = json::array();
    for (size_t i = 0; i < fields.size(); ++i)
        r.push_back(valueToJson(row[i], fields[i]));
    return r;
}

}  // namespace

std::string toJson(const JsonRows& rows) {
    json j = rowsHead(rows.table, rows.fields);
    auto& out = j["rows"];
    for (const auto& r : rows.rows)
        out.push_back(rowToJson(r, rows.fields));
    return dump(j);
}

std::string toJson(const Dataset& dataset, std::string_view table) {
    if (!dataset.isOpen())
        throw DbError("Die Datenmenge ist nicht geöffnet");
    json j = rowsHead(table, dataset.fields());
    auto& out = j["rows"];
    for (const auto& r : dataset.rows())
        out.push_back(rowToJson(r, dataset.fields()));
    return dump(j);
}

std::string toJson(Statement& statement, std::string_view table) {
    const auto& fields = statement.fields();
    json j = rowsHead(table, fields);
    auto& out = j["rows"];
    std::vector<Value> row(fields.size());
    while (statement.fetch()) {
        for (size_t i = 0; i < fields.size(); ++i)
            row[i] = statement.value(i);
        out.push_back(rowToJson(row, fields));
    }
    return dump(j);
}

JsonRows parseJsonRows(std::string_view text) {
    json j;
    try {
        j = json::parse(text);
    } catch (const json::exception& e) {
        throw DbError(std::string("Keine gültige JSON-Tabelle: ") + e.what());
    }
    if (!j.is_object() || !j.contains("fields") || !j["fields"].is_array() || !j.contains("rows") ||
        !j["rows"].is_array())
        throw DbError("Keine gültige JSON-Tabelle: \"fields\" oder \"rows\" fehlt");
    JsonRows r;
    if (j.contains("table") && j["table"].is_string())
        r.table = j["table"].get<std::string>();
    for (const auto& f : j["fields"])
        r.fields.push_back(fieldFromJson(f));
    r.rows.reserve(j["rows"].size());
    for (const auto& row : j["rows"]) {
        if (!row.is_array() || row.size() != r.fields.size())
            throw DbError("JSON-Tabelle: eine Zeile hat nicht so viele Werte wie Felder");
        std::vector<Value> values;
        values.reserve(r.fields.size());
        for (size_t i = 0; i < r.fields.size(); ++i)
            values.push_back(valueFromJson(row[i], r.fields[i]));
        r.rows.push_back(std::move(values));
    }
    return r;
}

void loadJson(std::string_view json, Dataset& target) {
    JsonRows r = parseJsonRows(json);
    target.load(std::move(r.fields), std::move(r.rows));
}

std::string base64Encode(std::string_view in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned n = (static_cast<unsigned char>(in[i]) << 16) |
                     (static_cast<unsigned char>(in[i + 1]) << 8) |
                     static_cast<unsigned char>(in[i + 2]);
        out += {kB64[n >> 18], kB64[(n >> 12) & 63], kB64[(n >> 6) & 63], kB64[n & 63]};
    }
    if (i + 1 == in.size()) {
        unsigned n = static_cast<unsigned char>(in[i]) << 16;
        out += {kB64[n >> 18], kB64[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        unsigned n = (static_cast<unsigned char>(in[i]) << 16) |
                     (static_cast<unsigned char>(in[i + 1]) << 8);
        out += {kB64[n >> 18], kB64[(n >> 12) & 63], kB64[(n >> 6) & 63], '='};
    }
    return out;
}

std::string base64Decode(std::string_view in) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    while (!in.empty() && in.back() == '=')
        in.remove_suffix(1);
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : in) {
        int v = val(c);
        if (v < 0)
            throw DbError("Ungültige Base64-Daten");
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace ymo::db
