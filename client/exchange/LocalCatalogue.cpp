/*
 * Reads a table's column names and primary key columns from Firebird's system tables; both queries
 * pass through one helper that binds the table name as T and returns column 0 of each row in query
 * order.
 */
#include "client/exchange/LocalCatalogue.h"

#include "platform/db/Statement.h"

namespace ymo::exchange {

namespace {

std::vector<std::string> names(ymo::db::Connection& c, const char* sql, const std::string& table) {
    ymo::db::Statement s(c, sql);
    s.set("T", table);
    s.execute();
    std::vector<std::string> out;
    while (s.fetch())
        out.push_back(s.getString(0));
    return out;
}

}  // namespace

std::vector<std::string> LocalColumns(ymo::db::Connection& c, const std::string& table) {
    // System tables store names blank-padded, so without TRIM a column would not equal the same
    // name from elsewhere.
    return names(c,
                 "SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS "
                 "WHERE RDB$RELATION_NAME = :T ORDER BY RDB$FIELD_POSITION",
                 table);
}

std::vector<std::string> LocalPrimaryKey(ymo::db::Connection& c, const std::string& table) {
    return names(c,
                 "SELECT TRIM(S.RDB$FIELD_NAME) FROM RDB$RELATION_CONSTRAINTS RC "
                 "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
                 "WHERE RC.RDB$RELATION_NAME = :T AND RC.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
                 "ORDER BY S.RDB$FIELD_POSITION",
                 table);
}

}  // namespace ymo::exchange
