#pragma once
// The whole schema of a database as comparable lines: columns in stored order with
// type, nullability, default and collation; keys, references with their rules,
// indices, generators, triggers and procedures with their parameters and bodies,
// domains and the exception. Two databases with the same lines have the same schema.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

namespace ymo::client::test {

inline std::string catalogueText(const ymo::db::Value& v) {
    if (v.isNull())
        return "<null>";
    std::string s = v.asString();
    // Stored bodies keep their layout; compare them without it.
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            space = true;
            continue;
        }
        if (space && !out.empty())
            out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

inline std::set<std::string> catalogueSnapshot(ymo::db::Connection& c) {
    std::set<std::string> lines;
    auto each = [&](const char* prefix, const std::string& sql) {
        ymo::db::Statement st(c, sql);
        st.execute();
        while (st.fetch()) {
            std::string line = prefix;
            for (size_t i = 0; i < st.fieldCount(); ++i)
                line += "|" + catalogueText(st.value(i));
            lines.insert(line);
        }
    };
    // A column's own type when it has no domain (the generated RDB$ name differs).
    const std::string type =
        "(SELECT IIF(F.RDB$FIELD_NAME STARTING WITH 'RDB$', '', TRIM(F.RDB$FIELD_NAME)) || ':' || "
        "F.RDB$FIELD_TYPE || ':' || COALESCE(F.RDB$FIELD_SUB_TYPE, 0) || ':' || "
        "COALESCE(F.RDB$FIELD_LENGTH, 0) || ':' || COALESCE(F.RDB$FIELD_SCALE, 0) || ':' || "
        "COALESCE(F.RDB$CHARACTER_SET_ID, -1) || ':' || COALESCE(F.RDB$NULL_FLAG, 0) "
        "FROM RDB$FIELDS F WHERE F.RDB$FIELD_NAME = X.RDB$FIELD_SOURCE)";
    {
        // Columns with their rank in stored order (positions may have gaps).
        ymo::db::Statement st(
            c, "SELECT TRIM(X.RDB$RELATION_NAME), TRIM(X.RDB$FIELD_NAME), " + type +
                   ", COALESCE(X.RDB$NULL_FLAG, 0), X.RDB$DEFAULT_SOURCE, "
                   "COALESCE(X.RDB$COLLATION_ID, -1) FROM RDB$RELATION_FIELDS X "
                   "JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = X.RDB$RELATION_NAME "
                   "WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 "
                   "ORDER BY X.RDB$RELATION_NAME, X.RDB$FIELD_POSITION");
        st.execute();
        std::string table;
        int rank = 0;
        while (st.fetch()) {
            const std::string t = st.value(0).asString();
            rank = t == table ? rank + 1 : 1;
            table = t;
            std::string line = "COL|" + t + "|" + std::to_string(rank);
            for (size_t i = 1; i < st.fieldCount(); ++i)
                line += "|" + catalogueText(st.value(i));
            lines.insert(line);
        }
    }
    each("DOMAIN",
         "SELECT TRIM(RDB$FIELD_NAME), RDB$FIELD_TYPE, RDB$FIELD_SUB_TYPE, RDB$FIELD_LENGTH, "
         "RDB$FIELD_SCALE, RDB$CHARACTER_SET_ID, RDB$COLLATION_ID, RDB$SEGMENT_LENGTH, "
         "RDB$VALIDATION_SOURCE, RDB$NULL_FLAG FROM RDB$FIELDS "
         "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$FIELD_NAME NOT STARTING WITH 'RDB$'");
    each("GEN",
         "SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS "
         "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
    each("EXC",
         "SELECT TRIM(RDB$EXCEPTION_NAME), RDB$MESSAGE FROM RDB$EXCEPTIONS "
         "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
    each(
        "IDX",
        "SELECT TRIM(I.RDB$INDEX_NAME), TRIM(I.RDB$RELATION_NAME), COALESCE(I.RDB$UNIQUE_FLAG, 0), "
        "COALESCE(I.RDB$INDEX_TYPE, 0), COALESCE(I.RDB$INDEX_INACTIVE, 0), "
        "I.RDB$EXPRESSION_SOURCE, TRIM(I.RDB$FOREIGN_KEY), "
        "(SELECT LIST(TRIM(S.RDB$FIELD_NAME)) FROM (SELECT S2.RDB$FIELD_NAME FROM "
        " RDB$INDEX_SEGMENTS S2 WHERE S2.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
        " ORDER BY S2.RDB$FIELD_POSITION) S) "
        "FROM RDB$INDICES I WHERE COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0");
    each("CONSTRAINT",
         "SELECT TRIM(RC.RDB$CONSTRAINT_NAME), TRIM(RC.RDB$CONSTRAINT_TYPE), "
         "TRIM(RC.RDB$RELATION_NAME), TRIM(RC.RDB$INDEX_NAME), TRIM(REF.RDB$UPDATE_RULE), "
         "TRIM(REF.RDB$DELETE_RULE) FROM RDB$RELATION_CONSTRAINTS RC "
         "LEFT JOIN RDB$REF_CONSTRAINTS REF ON REF.RDB$CONSTRAINT_NAME = RC.RDB$CONSTRAINT_NAME "
         "WHERE RC.RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'FOREIGN KEY', 'UNIQUE')");
    each("TRIGGER",
         "SELECT TRIM(RDB$TRIGGER_NAME), TRIM(RDB$RELATION_NAME), RDB$TRIGGER_TYPE, "
         "RDB$TRIGGER_SEQUENCE, COALESCE(RDB$TRIGGER_INACTIVE, 0), RDB$TRIGGER_SOURCE "
         "FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
    each("PROC",
         "SELECT TRIM(RDB$PROCEDURE_NAME), RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES "
         "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
    {
        const std::string ptype =
            "(SELECT IIF(F.RDB$FIELD_NAME STARTING WITH 'RDB$', '', TRIM(F.RDB$FIELD_NAME)) || "
            "':' || F.RDB$FIELD_TYPE || ':' || COALESCE(F.RDB$FIELD_SUB_TYPE, 0) || ':' || "
            "COALESCE(F.RDB$FIELD_LENGTH, 0) || ':' || COALESCE(F.RDB$FIELD_SCALE, 0) || ':' || "
            "COALESCE(F.RDB$CHARACTER_SET_ID, -1) FROM RDB$FIELDS F "
            "WHERE F.RDB$FIELD_NAME = P.RDB$FIELD_SOURCE)";
        each("PARAM",
             "SELECT TRIM(P.RDB$PROCEDURE_NAME), P.RDB$PARAMETER_TYPE, "
             "P.RDB$PARAMETER_NUMBER, TRIM(P.RDB$PARAMETER_NAME), " +
                 ptype +
                 ", COALESCE(P.RDB$COLLATION_ID, -1) FROM RDB$PROCEDURE_PARAMETERS P "
                 "WHERE COALESCE(P.RDB$SYSTEM_FLAG, 0) = 0");
    }
    each("COMMENT",
         "SELECT TRIM(RDB$RELATION_NAME), RDB$DESCRIPTION FROM RDB$RELATIONS "
         "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$DESCRIPTION IS NOT NULL");
    return lines;
}

}  // namespace ymo::client::test
