/*
 * Builds a complete client around a temporary database, so that an import can run without dialogs
 * and its results can be read back. The constructor writes the ini file, fills the master data
 * over a side connection and only then creates and starts the Tdm1. Tests hand that Tdm1 and the
 * opener to an import, then check tables through the side connection and messages through the
 * collected list. The licence texts and the seeded keys depend on each other and must be changed
 * together.
 */
#pragma once
// An installation for the import tests: a database from the built-in schema with
// the organisation the synthetic older-program databases belong to (region 4,
// district 412, clubs 412017, 412023, 412031), its master data, and a Tdm1 at one
// organisation level with a pinned clock. Keys differ from numbers on purpose
// (region 4 has key 7, district 412 key 21), so a number used as a key shows.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/core/SchemaScript.h"
#include "client/core/Tdm1.h"
#include "client/legacyimport/ImportDORVVerein.h"
#include "platform/access/MdbDatabase.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/text/Text.h"
#include "tests/support/TempDir.h"
#include "tests/support/db/TempDatabase.h"

namespace ymo::client::importdorv::test {

using Params = std::vector<std::pair<std::string, ymo::db::Value>>;

// Built on the source folder set at compile time, so tests find their data from whatever working
// directory they start in.
inline std::string fixture(const std::string& rel) {
    return std::string(YMO_SOURCE_DIR) + "/tests/data/dorvwin/" + rel;
}

// The last three numbers are the seeded keys of club, district and region, with 0 for the levels
// below the licence holder. A district gets "8;0;21;7": no club, district key 21, region key 7.
inline const char* lizenz(TLizenzTyp t) {
    switch (t) {
        case ltVerein:
            return "7;31;21;7";
        case ltGau:
            return "8;0;21;7";
        case ltBezirk:
            return "9;0;0;7";
        case ltDORV:
            return "10;0;0;0";
    }
    return "";
}

// Members are destroyed in reverse order, so dm goes first, while the connection, services, app,
// database and folder it was built on still exist. The callbacks capture this, so an installation
// must stay at the address where it was built.
struct Installation {
    ymo::test::TempDir dir;
    ymo::testsupport::TempDatabase db{ymo::client::SchemaScript()};
    Application app;
    std::vector<std::string> messages;
    // Read through this at each call of services.now, so a test can change it after construction
    // and the Tdm1 gets the new time.
    ymo::db::Timestamp clock{{2024, 5, 17}, {10, 30, 15, 0}};
    Tdm1::Services services;
    std::unique_ptr<ymo::db::Connection> side_;
    std::unique_ptr<Tdm1> dm;

    explicit Installation(TLizenzTyp level = ltVerein) {
        app.showMessage = [this](const std::string& m) { messages.push_back(m); };
        // Points the client at the same database file that side() opens. The ini lies in the
        // folder of exePath, which is set to match just below.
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
        // Has to come before DataModuleCreate, so that licence and master data are in place when
        // the client starts.
        seed(lizenz(level));
        dm = std::make_unique<Tdm1>(app, services);
        dm->DataModuleCreate();
        // gtest's ASSERT macros cannot be used in a constructor, so a failed start is only
        // recorded, with the first message as its reason, and the test goes on.
        EXPECT_FALSE(app.Terminated()) << (messages.empty() ? "" : messages.front());
    }

    // Opened on first use, which is seed() in the constructor. It is separate from the client's
    // own connection, so it shows what the client has committed.
    ymo::db::Connection& side() {
        if (!side_)
            side_ = std::make_unique<ymo::db::Connection>(db.params());
        return *side_;
    }
    void exec(const std::string& sql, const Params& params = {}) { side().execute(sql, params); }
    ymo::db::Value scalar(const std::string& sql, const Params& params = {}) {
        return side().scalar(sql, params);
    }
    // Table and condition are pasted into the SQL text, while values belong in params. The default
    // condition is true for each row and keeps the WHERE clause valid.
    std::int64_t count(const std::string& table, const std::string& where = "1 = 1",
                       const Params& params = {}) {
        return scalar("SELECT COUNT(*) FROM " + table + " WHERE " + where, params).asInt64();
    }
    // All rows of a query as texts joined by "|", one string per row.
    std::vector<std::string> rows(const std::string& sql, const Params& params = {}) {
        ymo::db::Statement st(side(), sql);
        for (const auto& [k, v] : params)
            st.set(k, v);
        st.execute();
        std::vector<std::string> out;
        while (st.fetch()) {
            std::string line;
            for (size_t i = 0; i < st.fieldCount(); ++i) {
                if (i)
                    line += "|";
                // A NULL becomes the word null, so a row of 31 and NULL reads "31|null". Rows keep
                // the order of the query; a test that compares whole lists needs an ORDER BY.
                line += st.isNull(i) ? "null" : st.value(i).asString();
            }
            out.push_back(line);
        }
        return out;
    }

    void seed(const std::string& lizenzText) {
        auto& c = side();
        // Changes the settings row the schema already brings; on an empty table this would do
        // nothing and raise no error.
        c.execute("UPDATE EINSTELLUNGEN SET LIZENZ = :L", {{"L", lizenzText}});
        c.execute(
            "INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR, "
            "UEBERTRAGEN) VALUES (7, 4, 'Bezirk Musterland', 1900, 1950, 0)");
        // A decoy: its key equals the number of the real region. Code that takes number 4 for a
        // key finds this row instead of finding nothing, and the wrong region shows in the result.
        c.execute(
            "INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR, "
            "UEBERTRAGEN) VALUES (4, 9, 'Bezirk mit Schlüssel 4', 1900, 1950, 0)");
        c.execute(
            "INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR, "
            "UEBERTRAGEN) VALUES (21, 7, 412, 'Gau Musterland-Süd', 1900, 1950, 0)");
        // Pairs of key and club number; key 31 is the club named in the club licence.
        const std::pair<int, int> vereine[] = {{31, 412017}, {32, 412023}, {33, 412031}};
        for (auto [id, nr] : vereine)
            c.execute(
                "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
                "AUFNAHMEJAHR, AUFNAHMEDORV, UEBERTRAGEN) VALUES (:ID, 21, :NR, :NAME, 1900, "
                "1950, '1950-01-01', 0)",
                {{"ID", id}, {"NR", nr}, {"NAME", "Verein " + std::to_string(nr)}});
        c.execute(
            "INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP, UEBERTRAGEN) VALUES (0, "
            "'Erstmitglied', 0)");
        c.execute(
            "INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP, UEBERTRAGEN) VALUES (3, "
            "'Spartenmitglied', 0)");
        c.execute(
            "INSERT INTO MABRECHNUNGSGRP (MABRECHNUNGSGRPID, MITGLIEDSTYPID, BEZEICHNUNG, "
            "UEBERTRAGEN) VALUES (1, 0, 'Standard', 0)");
        // The group above got its key 1 by hand, so the generator is moved past it. The next
        // generated key is 2; without this it could collide.
        c.execute("SET GENERATOR GEN_MABRECHNUNGSGRP_ID TO 1");
        // Both ends are included and the negative keys count too: 23 rows, from "Feld -2" to "Feld
        // 20".
        for (int t = -2; t <= 20; ++t)
            c.execute(
                "INSERT INTO ZUSATZFELDTYPEN (ZUSATZFELDTYPID, ZUSATZFELDNAME, UEBERTRAGEN) "
                "VALUES (:T, :N, 0)",
                {{"T", t}, {"N", "Feld " + std::to_string(t)}});
        int id = 1;
        for (const char* nr : {"110", "120", "210"})
            c.execute(
                "INSERT INTO DISZIPLINEN (DISZIPLINID, DISZIPLINNR, DISZIPLIN, UEBERTRAGEN) "
                "VALUES (:ID, :NR, :NAME, 0)",
                {{"ID", id++}, {"NR", nr}, {"NAME", std::string("Disziplin ") + nr}});
        // The gaps are real: there is no type 3, for example. Only type 6 gets MEHRERE = 1. The
        // parameter :N fills both name columns.
        for (int t : {1, 2, 4, 5, 6, 9, 17})
            c.execute(
                "INSERT INTO VEREINFUNKTTYPEN (VEREINFUNKTTYPID, VEREINFUNKTNAME, "
                "VEREINFUNKTNAMEW, MEHRERE, UEBERTRAGEN) VALUES (:T, :N, :N, :M, 0)",
                {{"T", t}, {"N", "Amt " + std::to_string(t)}, {"M", t == 6 ? 1 : 0}});
        for (int t : {1, 4, 17})
            c.execute(
                "INSERT INTO GAUFUNKTTYPEN (GAUFUNKTTYPID, GAUFUNKTNAME, GAUFUNKTNAMEW, "
                "UEBERTRAGEN) VALUES (:T, :N, :N, 0)",
                {{"T", t}, {"N", "Gauamt " + std::to_string(t)}});
        // Type 17 exists for clubs and districts but not here.
        for (int t : {1, 4})
            c.execute(
                "INSERT INTO BEZIRKFUNKTTYPEN (BEZIRKFUNKTTYPID, BEZIRKFUNKTNAME, "
                "BEZIRKFUNKTNAMEW, UEBERTRAGEN) VALUES (:T, :N, :N, 0)",
                {{"T", t}, {"N", "Bezirksamt " + std::to_string(t)}});
    }

    access::AccessOpener opener() {
        return [](const std::string& path) { return access::MdbDatabase::open(path); };
    }
};

// Persons, memberships and passes of the main fixture, plus a pass in the second
// form (district x 100000 + member number) for Helene Quast, whose own number 999
// is no pass.
inline void seedMembers(Installation& inst, const std::string& db = fixture("Daten/dorvvd.mdb")) {
    // Runs only the member step, so the database path that a full run would need is set by hand
    // first.
    ImportDORVVerein verein(*inst.dm, inst.opener());
    verein.steps().AccDbFilename = db;
    verein.importMitglieder();
    // Other databases may lack this pass; then the extra one is left out without an error.
    auto quast = inst.scalar("SELECT PERSONID FROM PASSDATEN WHERE PASSNUMMER = '999'");
    if (quast.isNull())
        return;
    // 412 x 100000 + 13 = 41200013. The first club is given by its key 31, not by its number
    // 412017.
    inst.exec(
        "INSERT INTO PASSDATEN (PERSONID, ERSTVEREINID, NAMEN, VORNAME, GEBURTSDATUM, "
        "PASSNUMMER, GUELTIGVON, PASSSTATUS) VALUES (:P, 31, 'Quast', 'Helene', '1958-11-11', "
        "'41200013', '2020-01-01', 1)",
        {{"P", quast}});
}

// Compares whole lines; a line that merely starts with the text does not count.
inline bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace ymo::client::importdorv::test
