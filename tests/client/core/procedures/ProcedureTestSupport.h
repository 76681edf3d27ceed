#pragma once
// A new database with a region, two districts and three clubs, and helpers that
// insert persons, memberships, passes and contacts with the columns the procedure
// tests care about.

#include <gtest/gtest.h>

#include <string>

#include "tests/client/core/schema/SchemaTestSupport.h"

namespace ymo::client::test {

class ProcedureTest : public SchemaDatabaseTest {
  protected:
    void SetUp() override {
        SchemaDatabaseTest::SetUp();
        insertOrganisation();  // district 1 (110), club 1 (110001)
        conn().execute(
            "INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR) "
            "VALUES (2, 1, 205, 'Loisachgau', 1900, 1950)");
        conn().execute(
            "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
            "AUFNAHMEJAHR, AUFNAHMEDORV) VALUES (2, 1, 110002, 'SV Tell', 1900, 1950, "
            "'1950-01-01')");
        conn().execute(
            "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
            "AUFNAHMEJAHR, AUFNAHMEDORV) VALUES (3, 2, 205001, 'SG Loisach', 1900, 1950, "
            "'1950-01-01')");
        conn().execute("INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP) VALUES (0, 'M')");
    }

    std::int64_t person(const std::string& namen, const std::string& vorname,
                        const std::string& geburt, int geschlecht = 1,
                        const std::string& plz = "80331", int erstverein = 1) {
        ymo::db::Statement st(conn(),
                              "INSERT INTO PERSONEN (NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, "
                              "PLZ, ORT, STRASSE, ERSTVEREINID) VALUES (:N, :V, :G, :D, :P, "
                              "'München', 'Hauptstr. 1', :E) RETURNING PERSONID");
        st.set("N", namen);
        st.set("V", vorname);
        st.set("G", geschlecht);
        st.set("D", ymo::db::Value(ymo::db::Date::parseIso(geburt)));
        st.set("P", plz);
        st.set("E", erstverein > 0 ? ymo::db::Value(erstverein) : ymo::db::Value());
        st.execute();
        st.fetch();
        return st.value(0).asInt64();
    }

    std::int64_t membership(std::int64_t personId, int verein, bool active = true) {
        return conn()
            .scalar(
                "INSERT INTO MITGLIEDSCHAFTEN (VEREINID, PERSONID, INTERESSEN, "
                "AUSTRITTVEREIN) VALUES (:V, :P, 0, :A) RETURNING MITGLIEDSCHAFTID",
                {{"V", verein},
                 {"P", personId},
                 {"A", active ? ymo::db::Value()
                              : ymo::db::Value(ymo::db::Date::parseIso("2020-01-01"))}})
            .asInt64();
    }

    std::int64_t pass(std::int64_t personId, int verein, int status, const std::string& nr,
                      const std::string& von = "", const std::string& bis = "",
                      const std::string& geaendert = "") {
        auto date = [](const std::string& d) {
            return d.empty() ? ymo::db::Value() : ymo::db::Value(ymo::db::Date::parseIso(d));
        };
        return conn()
            .scalar(
                "INSERT INTO PASSDATEN (PERSONID, ERSTVEREINID, NAMEN, VORNAME, "
                "GEBURTSDATUM, PASSNUMMER, PASSSTATUS, GUELTIGVON, GUELTIGBIS, GEAENDERTAM) "
                "SELECT PERSONID, :V, NAMEN, VORNAME, GEBURTSDATUM, :NR, :S, :VON, :BIS, "
                ":G FROM PERSONEN WHERE PERSONID = :P "
                "RETURNING PASSDATENID",
                {{"V", verein},
                 {"NR", nr},
                 {"S", status},
                 {"VON", date(von)},
                 {"BIS", date(bis)},
                 {"G", geaendert.empty() ? ymo::db::Value()
                                         : ymo::db::Value(ymo::db::Timestamp::parseIso(geaendert))},
                 {"P", personId}})
            .asInt64();
    }

    std::int64_t count(const std::string& sql, const Params& p = {}) {
        return conn().scalar(sql, p).asInt64();
    }
};

}  // namespace ymo::client::test
