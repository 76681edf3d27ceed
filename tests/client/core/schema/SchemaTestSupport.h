#pragma once
// Shared pieces of the schema tests: a fixture on a new database built from the
// built-in schema script, and small query helpers.

#include <string>
#include <utility>
#include <vector>

#include "client/core/SchemaScript.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "tests/support/db/TempDatabase.h"

namespace ymo::client::test {

using Params = std::vector<std::pair<std::string, ymo::db::Value>>;

// Every row of a query, each value as the database layer hands it.
inline std::vector<std::vector<ymo::db::Value>> queryRows(ymo::db::Connection& c,
                                                          const std::string& sql,
                                                          const Params& params = {}) {
    ymo::db::Statement st(c, sql);
    for (const auto& [name, value] : params)
        st.set(name, value);
    st.execute();
    std::vector<std::vector<ymo::db::Value>> rows;
    while (st.fetch()) {
        std::vector<ymo::db::Value> row;
        for (size_t i = 0; i < st.fieldCount(); ++i)
            row.push_back(st.value(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

class SchemaDatabaseTest : public ymo::testsupport::DatabaseTest {
  protected:
    std::string script() const override { return std::string(ymo::client::SchemaScript()); }

    // A region, a district and a club, which persons and passes need.
    void insertOrganisation() {
        conn().execute(
            "INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR) "
            "VALUES (1, 1, 'Oberbayern', 1900, 1950)");
        conn().execute(
            "INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR) "
            "VALUES (1, 1, 110, 'Isargau', 1900, 1950)");
        conn().execute(
            "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
            "AUFNAHMEJAHR, AUFNAHMEDORV) VALUES (1, 1, 110001, 'SG Isartal', 1900, 1950, "
            "'1950-01-01')");
    }

    // Inserts a person without key and returns the key the trigger gave it.
    std::int64_t insertPerson(const std::string& namen, const std::string& vorname,
                              int geschlecht = 1) {
        ymo::db::Statement st(conn(),
                              "INSERT INTO PERSONEN (NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM) "
                              "VALUES (:N, :V, :G, '1970-02-01') RETURNING PERSONID");
        st.set("N", namen);
        st.set("V", vorname);
        st.set("G", geschlecht);
        st.execute();
        st.fetch();
        return st.value(0).asInt64();
    }
};

}  // namespace ymo::client::test
