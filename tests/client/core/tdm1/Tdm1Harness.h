#pragma once
// An installation for tests of the shared data module: a program folder with its
// settings file, a database made from the built-in schema with one region, district
// and club, and a Tdm1 that has run its start-up on it with a pinned clock.

#include <gtest/gtest.h>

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

namespace ymo::client::test {

using Params = std::vector<std::pair<std::string, ymo::db::Value>>;

struct Installation {
    ymo::test::TempDir dir;
    ymo::testsupport::TempDatabase db{ymo::client::SchemaScript()};
    Application app;
    std::vector<std::string> messages;
    ymo::db::Timestamp clock{{2024, 5, 17}, {10, 30, 15, 0}};
    Tdm1::Services services;

    // lizenz: "<LizenzID>;<VereinID>;<GauID>;<BezirkID>"
    explicit Installation(const std::string& lizenz = "7;1;1;1") {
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
        seed(lizenz);
    }

    // A connection of its own, as another module would have.
    std::unique_ptr<ymo::db::Connection> side() {
        return std::make_unique<ymo::db::Connection>(db.params());
    }
    void exec(const std::string& sql, const Params& params = {}) { side()->execute(sql, params); }
    ymo::db::Value scalar(const std::string& sql, const Params& params = {}) {
        return side()->scalar(sql, params);
    }

    std::unique_ptr<Tdm1> start() {
        auto dm = std::make_unique<Tdm1>(app, services);
        dm->DataModuleCreate();
        EXPECT_FALSE(app.Terminated()) << (messages.empty() ? "" : messages.front());
        return dm;
    }

    void seed(const std::string& lizenz) {
        auto c = side();
        c->execute("UPDATE EINSTELLUNGEN SET LIZENZ = :L", {{"L", lizenz}});
        c->execute(
            "INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR, "
            "UEBERTRAGEN) VALUES (1, 3, 'Oberbayern', 1900, 1950, 0)");
        c->execute(
            "INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR, "
            "UEBERTRAGEN) VALUES (1, 1, 110, 'Isargau', 1900, 1950, 0)");
        c->execute(
            "INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR, "
            "UEBERTRAGEN) VALUES (2, 1, 205, 'Loisachgau', 1900, 1950, 0)");
        c->execute(
            "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
            "AUFNAHMEJAHR, AUFNAHMEDORV, UEBERTRAGEN) VALUES (1, 1, 110001, 'SG Isartal', 1900, "
            "1950, '1950-01-01', 0)");
        c->execute(
            "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
            "AUFNAHMEJAHR, AUFNAHMEDORV, UEBERTRAGEN) VALUES (2, 2, 205003, 'SV Tell', 1900, "
            "1950, '1950-01-01', 0)");
        c->execute(
            "INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP, UEBERTRAGEN) VALUES (0, "
            "'Erstmitglied', 0)");
        c->execute(
            "INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP, UEBERTRAGEN) VALUES (1, "
            "'Zweitmitglied', 0)");
    }

    // A person (not pending for upload); returns its key.
    std::int64_t person(const std::string& namen, const std::string& vorname,
                        const std::string& geburtsdatum = "1970-02-01", int geschlecht = 1) {
        auto c = side();
        ymo::db::Statement st(*c,
                              "INSERT INTO PERSONEN (NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, "
                              "TITEL, STRASSE, PLZ, ORT, UEBERTRAGEN) VALUES (:N, :V, :G, :D, "
                              "'Dr.', 'Weg 1', '80331', 'München', 0) RETURNING PERSONID");
        st.set("N", namen);
        st.set("V", vorname);
        st.set("G", geschlecht);
        st.set("D", ymo::db::Date::parseIso(geburtsdatum));
        st.execute();
        st.fetch();
        std::int64_t id = st.value(0).asInt64();
        st.close();
        return id;
    }
};

}  // namespace ymo::client::test
