#include "platform/db/Macro.h"

#include <algorithm>
#include <cctype>

#include "platform/db/DbError.h"
#include "platform/db/SqlLexer.h"

namespace ymo::db {

namespace {

bool isIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

bool plainIdentifier(std::string_view s) {
    if (s.empty() || s.size() > 31 || !isIdentStart(s[0]))
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && isIdentChar(c);
    });
}

std::string upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

}  // namespace

bool Macro::isIdentifier(std::string_view name) {
    auto dot = name.find('.');
    if (dot == std::string_view::npos)
        return plainIdentifier(name);
    return plainIdentifier(name.substr(0, dot)) && plainIdentifier(name.substr(dot + 1));
}

Macro Macro::identifier(std::string_view name) {
    if (!isIdentifier(name))
        throw DbError("Ungültiger Bezeichner für eine SQL-Anweisung: \"" + std::string(name) +
                      "\"");
    Macro m;
    m.sql_ = std::string(name);
    return m;
}

Macro Macro::identifierList(const std::vector<std::string>& names) {
    Macro m;
    for (const auto& n : names) {
        if (!m.sql_.empty())
            m.sql_ += ", ";
        m.sql_ += identifier(n).sql_;
    }
    return m;
}

Macro Macro::integer(std::int64_t n) {
    Macro m;
    m.sql_ = std::to_string(n);
    return m;
}

Where& Where::add(std::string_view field, const char* op, Value v) {
    values_.push_back(std::move(v));
    conditions_.push_back(Macro::identifier(field).sql() + " " + op + " :__P" +
                          std::to_string(values_.size()));
    return *this;
}

Where& Where::isNull(std::string_view field) {
    conditions_.push_back(Macro::identifier(field).sql() + " IS NULL");
    return *this;
}

Where& Where::isNotNull(std::string_view field) {
    conditions_.push_back(Macro::identifier(field).sql() + " IS NOT NULL");
    return *this;
}

Where& Where::in(std::string_view field, const std::vector<Value>& values) {
    if (values.empty()) {
        // IN () is no SQL; an empty list matches nothing.
        conditions_.push_back("1 = 0");
        return *this;
    }
    std::string c = Macro::identifier(field).sql() + " IN (";
    for (size_t i = 0; i < values.size(); ++i) {
        values_.push_back(values[i]);
        c += (i ? ", :__P" : ":__P") + std::to_string(values_.size());
    }
    conditions_.push_back(c + ")");
    return *this;
}

Macro Where::conditions() const {
    Macro m;
    if (conditions_.empty()) {
        m.sql_ = "1=1";
        return m;
    }
    for (const auto& c : conditions_)
        m.sql_ += (m.sql_.empty() ? "" : " AND ") + c;
    m.values_ = values_;
    return m;
}

Macro Where::macro() const {
    if (conditions_.empty())
        return Macro();
    Macro m = conditions();
    m.sql_ = "WHERE " + m.sql_;
    return m;
}

std::string expandMacros(std::string_view sql, const Macros& macros,
                         std::vector<std::pair<std::string, Value>>& params) {
    std::string out;
    out.reserve(sql.size());
    SqlLexer lex(sql);
    while (!lex.atEnd()) {
        size_t start = lex.pos();
        if (lex.skipNonCode()) {
            out.append(sql.substr(start, lex.pos() - start));
            continue;
        }
        char c = sql[start];
        if ((c == '!' || c == '&') && start + 1 < sql.size() && isIdentStart(sql[start + 1])) {
            size_t end = start + 1;
            while (end < sql.size() && isIdentChar(sql[end]))
                ++end;
            std::string name(sql.substr(start + 1, end - start - 1));
            auto it = std::find_if(macros.begin(), macros.end(),
                                   [&](const auto& m) { return upper(m.first) == upper(name); });
            if (it == macros.end())
                throw DbError("Das Makro " + std::string(1, c) + name +
                              " der SQL-Anweisung ist nicht gesetzt");
            // Rename the fragment's parameters so two macros cannot collide.
            std::string frag = it->second.sql();
            const auto& values = it->second.values();
            for (size_t i = values.size(); i >= 1; --i) {
                std::string from = ":__P" + std::to_string(i);
                std::string to = ":" + upper(name) + "_" + std::to_string(i);
                for (size_t p = frag.find(from); p != std::string::npos;
                     p = frag.find(from, p + to.size())) {
                    // ":__P1" must not match the front of ":__P12"; larger numbers go first.
                    frag.replace(p, from.size(), to);
                }
                params.emplace_back(upper(name) + "_" + std::to_string(i), values[i - 1]);
            }
            out += frag;
            lex.seek(end);
            continue;
        }
        out.push_back(c);
        lex.seek(start + 1);
    }
    return out;
}

}  // namespace ymo::db
