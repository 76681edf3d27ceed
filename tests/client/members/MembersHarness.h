#pragma once
// An installation for the member tests: program folder with settings file, a
// database from the built-in schema with regions, districts, clubs and persons, and
// a Tdm1 started at one of the four organisation levels with a pinned clock.
//
// The organisation tree deliberately breaks the old shortcut "region = district
// number / 100": district 205 lies in region 1 (number 3), while region id 2 exists.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "client/core/SchemaScript.h"
#include "client/core/Tdm1.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/text/Text.h"
#include "tests/support/TempDir.h"
#include "tests/support/db/TempDatabase.h"

namespace ymo::client::members::test {

using Params = std::vector<std::pair<std::string, ymo::db::Value>>;

// The level's identity text "<LizenzID>;<VereinID>;<GauID>;<BezirkID>".
inline const char* lizenz(TLizenzTyp t) {
    switch (t) {
        case ltVerein:
            return "7;1;1;1";
        case ltGau:
            return "8;0;2;1";
        case ltBezirk:
            return "9;0;0;2";
        case ltDORV:
            return "10;0;0;0";
    }
    return "";
}

// The current year of the machine: the member list's status filter reads the clock.
inline int diesesJahr() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_year + 1900;
}

struct Installation {
    ymo::test::TempDir dir;
    ymo::testsupport::TempDatabase db{ymo::client::SchemaScript()};
    Application app;
    std::vector<std::string> messages;
    ymo::db::Timestamp clock{{2024, 5, 17}, {10, 30, 15, 0}};
    Tdm1::Services services;
    std::unique_ptr<ymo::db::Connection> side_;

    explicit Installation(TLizenzTyp level = ltVerein) {
        app.showMessage = [this](const std::string& m) { messages.push_back(m); };
        ymo::text::writeFileBytes(dir / "YmoClient.ini",
                                  "[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=" +
                                      db.path().string() + "\r\nUser_Name=SYSDBA\r\n");
        services.exePath = dir / "YmoClient";
        services.clientName = "PLATZ1";
        services.isAlreadyRunning = [](const std::string&) { return false; };
        services.decrypt = [](const std::string& s) { return s; };
        services.login = [](Tdm1&) { return ModalResult::Ok; };
        services.updateDBToActualVersion = [](Tdm1&) { return true; };
        services.now = [this] { return clock; };
        seed(lizenz(level));
    }

    ymo::db::Connection& side() {
        if (!side_)
            side_ = std::make_unique<ymo::db::Connection>(db.params());
        return *side_;
    }
    void exec(const std::string& sql, const Params& params = {}) { side().execute(sql, params); }
    ymo::db::Value scalar(const std::string& sql, const Params& params = {}) {
        return side().scalar(sql, params);
    }
    std::int64_t count(const std::string& table, const std::string& where = "1 = 1",
                       const Params& params = {}) {
        return scalar("SELECT COUNT(*) FROM " + table + " WHERE " + where, params).asInt64();
    }

    std::unique_ptr<Tdm1> start() {
        auto dm = std::make_unique<Tdm1>(app, services);
        dm->DataModuleCreate();
        EXPECT_FALSE(app.Terminated()) << (messages.empty() ? "" : messages.front());
        return dm;
    }

    void seed(const std::string& lizenzText) {
        auto& c = side();
        c.execute("UPDATE EINSTELLUNGEN SET LIZENZ = :L", {{"L", lizenzText}});
        c.execute(
            "INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR, "
            "UEBERTRAGEN) VALUES (1, 3, 'Oberbayern', 1900, 1950, 0)");
        c.execute(
            "INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR, "
            "UEBERTRAGEN) VALUES (2, 4, 'Niederbayern', 1900, 1950, 0)");
        const char* gaue[][4] = {{"1", "1", "110", "Isargau"},
                                 {"2", "1", "205", "Loisachgau"},
                                 {"3", "2", "310", "Rottgau"}};
        for (auto& g : gaue)
            c.execute(
                "INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR, "
                "UEBERTRAGEN) VALUES (:ID, :B, :NR, :NAME, 1900, 1950, 0)",
                {{"ID", std::stoi(g[0])},
                 {"B", std::stoi(g[1])},
                 {"NR", std::stoi(g[2])},
                 {"NAME", g[3]}});
        const char* vereine[][4] = {{"1", "1", "110001", "SG Isartal"},
                                    {"2", "2", "205003", "SV Tell"},
                                    {"3", "3", "310007", "FSG Rott"}};
        for (auto& v : vereine)
            c.execute(
                "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
                "AUFNAHMEJAHR, AUFNAHMEDORV, UEBERTRAGEN) VALUES (:ID, :G, :NR, :NAME, 1900, "
                "1950, '1950-01-01', 0)",
                {{"ID", std::stoi(v[0])},
                 {"G", std::stoi(v[1])},
                 {"NR", std::stoi(v[2])},
                 {"NAME", v[3]}});
        c.execute(
            "INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP, UEBERTRAGEN) VALUES (0, "
            "'Erstmitglied', 0)");
        c.execute(
            "INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP, UEBERTRAGEN) VALUES (1, "
            "'Zweitmitglied', 0)");
        c.execute(
            "INSERT INTO DISZIPLINEN (DISZIPLINID, DISZIPLINNR, DISZIPLIN, UEBERTRAGEN) VALUES "
            "(1, '1.10', 'Luftgewehr', 0)");
    }

    // A person (not pending for upload) with its first club; returns its key.
    std::int64_t person(const std::string& namen, const std::string& vorname, int erstverein,
                        const std::string& geburtsdatum = "1970-02-01", int geschlecht = 1) {
        auto& c = side();
        ymo::db::Statement st(c,
                              "INSERT INTO PERSONEN (NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, "
                              "STRASSE, PLZ, ORT, ERSTVEREINID, UEBERTRAGEN) VALUES (:N, :V, :G, "
                              ":D, 'Weg 1', '80331', 'München', :E, 0) RETURNING PERSONID");
        st.set("N", namen);
        st.set("V", vorname);
        st.set("G", geschlecht);
        st.set("D", ymo::db::Date::parseIso(geburtsdatum));
        st.set("E", erstverein > 0 ? ymo::db::Value(erstverein) : ymo::db::Value());
        st.execute();
        st.fetch();
        std::int64_t id = st.value(0).asInt64();
        st.close();
        return id;
    }
    std::int64_t mitgliedschaft(std::int64_t person, int verein, const std::string& eintritt,
                                const std::string& austritt = "", int typ = 0) {
        auto& c = side();
        ymo::db::Statement st(
            c,
            "INSERT INTO MITGLIEDSCHAFTEN (VEREINID, PERSONID, MITGLIEDSTYPID, EINTRITTVEREIN, "
            "AUSTRITTVEREIN, INTERESSEN, ZAHLUNGSART, UEBERTRAGEN) VALUES (:V, :P, :T, :E, :A, 3, "
            "1, 0) RETURNING MITGLIEDSCHAFTID");
        st.set("V", verein);
        st.set("P", person);
        st.set("T", typ);
        st.set("E", ymo::db::Date::parseIso(eintritt));
        st.set("A", austritt.empty() ? ymo::db::Value()
                                     : ymo::db::Value(ymo::db::Date::parseIso(austritt)));
        st.execute();
        st.fetch();
        std::int64_t id = st.value(0).asInt64();
        st.close();
        return id;
    }
    // A pass row; status 1 = the active pass.
    std::int64_t pass(std::int64_t person, int erstverein, const std::string& nummer,
                      const std::string& namen, const std::string& vorname, int status = 1,
                      int antragstyp = 1, int uebertragen = 0) {
        auto& c = side();
        ymo::db::Statement st(
            c,
            "INSERT INTO PASSDATEN (PERSONID, ERSTVEREINID, NAMEN, VORNAME, GEBURTSDATUM, "
            "PASSNUMMER, PASSSTATUS, ANTRAGSTYP, PRODUKTIONSDATUM, UEBERTRAGEN) VALUES (:P, :E, "
            ":N, :V, '1970-02-01', :NR, :S, :T, '2020-05-04', :U) RETURNING PASSDATENID");
        st.set("P", person);
        st.set("E", erstverein);
        st.set("N", namen);
        st.set("V", vorname);
        st.set("NR", nummer);
        st.set("S", status);
        st.set("T", antragstyp);
        st.set("U", uebertragen);
        st.execute();
        st.fetch();
        std::int64_t id = st.value(0).asInt64();
        st.close();
        return id;
    }
};

// One QApplication for the test program, made before the first test.
inline QApplication& app() {
    static int argc = 1;
    static char name[] = "members_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

}  // namespace ymo::client::members::test
