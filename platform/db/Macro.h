#pragma once
// Macros in SQL text (!dwhere, !TABLENAME, &NAME) as the queries of the program use
// them. A macro is replaced by SQL text, so it only ever takes a fragment built here:
// a checked identifier, an integer, or a where-clause whose values travel as bound
// parameters. There is deliberately no way to put free text into a macro.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/Value.h"

namespace ymo::db {

class Macro {
  public:
    Macro() = default;  // the empty fragment

    // A table, column, generator or procedure name: [A-Za-z_][A-Za-z0-9_$]*, at most
    // 31 characters; "ALIAS.NAME" is accepted as two such names. Throws DbError
    // (German) for anything else.
    static Macro identifier(std::string_view name);
    // "A, B, C" from identifiers.
    static Macro identifierList(const std::vector<std::string>& names);
    static Macro integer(std::int64_t n);

    const std::string& sql() const { return sql_; }
    // Values that belong to parameters in sql() (written as ":__P1", ":__P2" ... until
    // the macro is expanded).
    const std::vector<Value>& values() const { return values_; }

    static bool isIdentifier(std::string_view name);

  private:
    friend class Where;
    std::string sql_;
    std::vector<Value> values_;
};

// A small builder for "!dwhere": conditions joined by AND, each a checked column
// name, an operator from the fixed set and a bound value.
class Where {
  public:
    Where& equals(std::string_view field, Value v) { return add(field, "=", std::move(v)); }
    Where& notEquals(std::string_view field, Value v) { return add(field, "<>", std::move(v)); }
    Where& less(std::string_view field, Value v) { return add(field, "<", std::move(v)); }
    Where& lessOrEqual(std::string_view field, Value v) { return add(field, "<=", std::move(v)); }
    Where& greater(std::string_view field, Value v) { return add(field, ">", std::move(v)); }
    Where& greaterOrEqual(std::string_view field, Value v) {
        return add(field, ">=", std::move(v));
    }
    Where& like(std::string_view field, Value v) { return add(field, "LIKE", std::move(v)); }
    Where& startingWith(std::string_view field, Value v) {
        return add(field, "STARTING WITH", std::move(v));
    }
    Where& containing(std::string_view field, Value v) {
        return add(field, "CONTAINING", std::move(v));
    }
    Where& isNull(std::string_view field);
    Where& isNotNull(std::string_view field);
    Where& in(std::string_view field, const std::vector<Value>& values);

    bool empty() const { return conditions_.empty(); }
    // "WHERE a = :x AND ..." or the empty fragment when there is no condition.
    Macro macro() const;
    // The conditions alone ("a = :x AND ..."), for "... AND !cond"; "1=1" when empty.
    Macro conditions() const;

  private:
    Where& add(std::string_view field, const char* op, Value v);
    std::vector<std::string> conditions_;
    std::vector<Value> values_;
};

using Macros = std::vector<std::pair<std::string, Macro>>;

// Replaces every !NAME and &NAME outside string literals, quoted names and comments
// by its macro (names compared without regard to case). The macros' parameters are
// renamed to "<NAME>_<n>" and appended to `params`. Throws DbError when the text uses
// a macro that is not given.
std::string expandMacros(std::string_view sql, const Macros& macros,
                         std::vector<std::pair<std::string, Value>>& params);

}  // namespace ymo::db
