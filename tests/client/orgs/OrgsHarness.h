/*
 * Gives each test its own temporary database and a client module running on it. The constructor
 * writes the settings file, answers the module's services with fixed results and seeds the
 * organisation tree along with the licence that decides the level. A test then adds its own rows,
 * calls start() and works with the module. Its checks read the database through a second
 * connection, so they see what was really stored. Rows the module should find at startup must be
 * written before start(), and the installation must outlive the module.
 */
#pragma once
// An installation for the organisation tests: program folder with settings file, a
// database from the built-in schema and a Tdm1 at one of the four levels with a
// pinned clock (01.03.2024, a leap year).
//
// The tree gives every key a value unlike its number, so a key used as a number shows:
// regions 11 (number 3) and 12 (number 4); districts 21 (38) and 22 (138) in region
// 11, 23 (380) and 24 (39) in region 12; clubs 31 and 35 in district 38, 32 in 138,
// 33 in 380, 34 in 39.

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

namespace ymo::client::orgs::test {

using Params = std::vector<std::pair<std::string, ymo::db::Value>>;

// "<LizenzID>;<VereinID>;<GauID>;<BezirkID>"
inline const char* lizenz(TLizenzTyp t) {
    // A zero marks a level the licence does not name. The club and district licences lie on one
    // branch, club 31 in district 21 in region 11, whereas the region licence is for region 12,
    // the other branch.
    switch (t) {
        case ltVerein:
            return "7;31;21;11";
        case ltGau:
            return "8;0;21;11";
        case ltBezirk:
            return "9;0;0;12";
        case ltDORV:
            return "10;0;0;0";
    }
    return "";
}

// The callbacks set in the constructor hold a pointer to this object, so it must stay where it was
// built. Members are destroyed in reverse order: the side connection, declared last, closes before
// the temporary database and its folder go away.
struct OrgInstallation {
    ymo::test::TempDir dir;
    ymo::testsupport::TempDatabase db{ymo::client::SchemaScript()};
    Application app;
    std::vector<std::string> messages;
    // Read anew on each call of the time service, so a test can change it while the module runs.
    ymo::db::Timestamp clock{{2024, 3, 1}, {10, 30, 15, 0}};
    Tdm1::Services services;
    std::unique_ptr<ymo::db::Connection> side_;

    explicit OrgInstallation(TLizenzTyp level = ltVerein) {
        // Messages are collected instead of shown, so no dialog can stop a test run; start()
        // prints the first one when startup fails.
        app.showMessage = [this](const std::string& m) { messages.push_back(m); };
        ymo::text::writeFileBytes(dir / "YmoClient.ini",
                                  "[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=" +
                                      db.path().string() + "\r\nUser_Name=SYSDBA\r\n");
        // The program path lies in the temporary folder, next to the settings file written above,
        // whose Database entry points to the temporary database.
        services.exePath = dir / "YmoClient";
        services.clientName = "PLATZ1";
        services.isAlreadyRunning = [](const std::string&) { return false; };
        // Returns the text unchanged, so stored values can be written in plain form.
        services.decrypt = [](const std::string& s) { return s; };
        // Login and database update report success at once, without a dialog or any change to the
        // schema.
        services.login = [](Tdm1&) { return ModalResult::Ok; };
        services.updateDBToActualVersion = [](Tdm1&) { return true; };
        services.now = [this] { return clock; };
        seed(lizenz(level));
    }

    // Date part of the pinned clock. Tests hand it to lists and assignments, so their dates agree
    // with the module's.
    ymo::db::Date heute() const { return clock.date; }

    // Opened on first use, which is the seeding in the constructor, and then kept for the life of
    // the installation.
    ymo::db::Connection& side() {
        if (!side_)
            side_ = std::make_unique<ymo::db::Connection>(db.params());
        return *side_;
    }
    void exec(const std::string& sql, const Params& params = {}) { side().execute(sql, params); }
    ymo::db::Value scalar(const std::string& sql, const Params& params = {}) {
        return side().scalar(sql, params);
    }
    // Table and condition are joined into the statement as text, so values belong in the
    // parameters. Without a condition it counts the whole table.
    std::int64_t count(const std::string& table, const std::string& where = "1 = 1",
                       const Params& params = {}) {
        return scalar("SELECT COUNT(*) FROM " + table + " WHERE " + where, params).asInt64();
    }

    std::unique_ptr<Tdm1> start() {
        auto dm = std::make_unique<Tdm1>(app, services);
        dm->DataModuleCreate();
        // A failed startup is recorded as a test failure but does not stop the test, because the
        // fatal checks of the test framework cannot be used in a function that returns a value.
        EXPECT_FALSE(app.Terminated()) << (messages.empty() ? "" : messages.front());
        return dm;
    }

    // Parents are inserted before the rows that refer to them: regions, then districts, then
    // clubs. All rows start with UEBERTRAGEN 0, so any 1 found later was set by the code under
    // test.
    void seed(const std::string& lizenzText) {
        auto& c = side();
        // An update and not an insert: the settings row has to exist already from the schema
        // script.
        c.execute("UPDATE EINSTELLUNGEN SET LIZENZ = :L", {{"L", lizenzText}});
        const char* bezirke[][3] = {{"11", "3", "Oberbayern"}, {"12", "4", "Schwaben"}};
        for (auto& b : bezirke)
            c.execute(
                "INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, "
                "AUFNAHMEJAHR, UEBERTRAGEN) VALUES (:ID, :NR, :NAME, 1900, 1950, 0)",
                {{"ID", std::stoi(b[0])}, {"NR", std::stoi(b[1])}, {"NAME", b[2]}});
        // The numbers 38, 138 and 380 all contain 38 and 39 does not, which lets a test tell a
        // search within the number from an exact match.
        const char* gaue[][4] = {{"21", "11", "38", "Isargau"},
                                 {"22", "11", "138", "Ammergau"},
                                 {"23", "12", "380", "Lechgau"},
                                 {"24", "12", "39", "Illergau"}};
        for (auto& g : gaue)
            c.execute(
                "INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR, "
                "UEBERTRAGEN) VALUES (:ID, :B, :NR, :NAME, 1900, 1950, 0)",
                {{"ID", std::stoi(g[0])},
                 {"B", std::stoi(g[1])},
                 {"NR", std::stoi(g[2])},
                 {"NAME", g[3]}});
        // The numbers 380001 and 380003 begin alike but belong to districts 38 and 380, so the
        // district cannot be read off a club number.
        const char* vereine[][4] = {{"31", "21", "380001", "Schütz' Isartal"},
                                    {"32", "22", "138002", "SG Ammer"},
                                    {"33", "23", "380003", "SV Lech"},
                                    {"34", "24", "390004", "FSG Iller"},
                                    {"35", "21", "380005", "Tell Isar"}};
        for (auto& v : vereine)
            c.execute(
                "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
                "AUFNAHMEJAHR, AUFNAHMEDORV, UEBERTRAGEN) VALUES (:ID, :G, :NR, :NAME, 1900, "
                "1950, '1950-01-01', 0)",
                {{"ID", std::stoi(v[0])},
                 {"G", std::stoi(v[1])},
                 {"NR", std::stoi(v[2])},
                 {"NAME", v[3]}});
        // Office types: 1 one holder, 2 several holders, 3 entered without membership.
        c.execute(
            "INSERT INTO VEREINFUNKTTYPEN (VEREINFUNKTTYPID, VEREINFUNKTNAME, VEREINFUNKTNAMEW, "
            "MEHRERE, TYP, UEBERTRAGEN) VALUES (1, '1. Schützenmeister', '1. Schützenmeisterin', "
            "0, NULL, 0)");
        c.execute(
            "INSERT INTO VEREINFUNKTTYPEN (VEREINFUNKTTYPID, VEREINFUNKTNAME, VEREINFUNKTNAMEW, "
            "MEHRERE, TYP, UEBERTRAGEN) VALUES (2, 'Beisitzer', 'Beisitzerin', 1, NULL, 0)");
        c.execute(
            "INSERT INTO VEREINFUNKTTYPEN (VEREINFUNKTTYPID, VEREINFUNKTNAME, VEREINFUNKTNAMEW, "
            "MEHRERE, TYP, UEBERTRAGEN) VALUES (3, 'Kassenprüfer', 'Kassenprüferin', 0, 1, 0)");
        // The key is given explicitly here, so the generator for this table does not move on; a
        // test that adds a type has to restart it first.
        c.execute(
            "INSERT INTO GAUFUNKTTYPEN (GAUFUNKTTYPID, GAUFUNKTNAME, GAUFUNKTNAMEW, UEBERTRAGEN) "
            "VALUES (1, 'Gauschützenmeister', 'Gauschützenmeisterin', 0)");
        c.execute(
            "INSERT INTO BEZIRKFUNKTTYPEN (BEZIRKFUNKTTYPID, BEZIRKFUNKTNAME, BEZIRKFUNKTNAMEW, "
            "UEBERTRAGEN) VALUES (1, 'Bezirksschützenmeister', 'Bezirksschützenmeisterin', 0)");
        c.execute(
            "INSERT INTO DORVFUNKTTYPEN (DORVFUNKTTYPID, DORVFUNKTNAME, DORVFUNKTNAMEW, "
            "UEBERTRAGEN) VALUES (1, 'Präsident', 'Präsidentin', 0)");
        c.execute(
            "INSERT INTO DISZIPLINEN (DISZIPLINID, DISZIPLINNR, DISZIPLIN, UEBERTRAGEN) VALUES "
            "(1, '1.10', 'Luftgewehr', 0)");
        c.execute(
            "INSERT INTO DISZIPLINEN (DISZIPLINID, DISZIPLINNR, DISZIPLIN, UEBERTRAGEN) VALUES "
            "(2, '2.10', 'Luftpistole', 0)");
        c.execute(
            "INSERT INTO STANDTYPEN (STANDTYPID, STANDART, STANDNR, KURZ, BEZEICHNUNG, "
            "UEBERTRAGEN) VALUES (1, 1, 1, 'LG10', 'Luftdruck 10 m', 0)");
    }

    // A person (not pending for upload); returns its key.
    std::int64_t person(const std::string& namen, const std::string& vorname, int geschlecht = 1) {
        // Birth date and address are the same for everybody, since the tests tell persons apart by
        // key. GESCHLECHT is 1 for a man, the default, and 0 for a woman.
        return scalar(
                   "INSERT INTO PERSONEN (NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, STRASSE, PLZ, "
                   "ORT, UEBERTRAGEN) VALUES (:N, :V, :G, '1970-02-01', 'Weg 1', '80331', "
                   "'München', 0) RETURNING PERSONID",
                   {{"N", namen}, {"V", vorname}, {"G", geschlecht}})
            .asInt64();
    }
    // A term of a club office (not pending for upload); returns its key.
    std::int64_t vereinsamt(int verein, int typ, std::int64_t person, const std::string& von,
                            const std::string& bis = "") {
        // An empty end is stored as NULL, which means the term is still open; an empty string
        // could not be parsed as a date.
        return scalar(
                   "INSERT INTO VEREINFUNKTIONAERE (VEREINID, VEREINFUNKTTYPID, PERSONID, VON, "
                   "BIS, "
                   "UEBERTRAGEN) VALUES (:V, :T, :P, :VON, :BIS, 0) RETURNING VEREINFUNKTIONAERID",
                   {{"V", verein},
                    {"T", typ},
                    {"P", person},
                    {"VON", ymo::db::Date::parseIso(von)},
                    {"BIS", bis.empty() ? ymo::db::Value()
                                        : ymo::db::Value(ymo::db::Date::parseIso(bis))}})
            .asInt64();
    }
};

// One QApplication for the test program, made before the first test.
inline QApplication& app() {
    // QApplication keeps references to argc and argv for its whole life, so they are static and
    // not local. The object itself is never deleted and lasts until the process ends.
    static int argc = 1;
    static char name[] = "orgs_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

}  // namespace ymo::client::orgs::test
