// The engine's refusals that users meet in daily work reach them in German, each one
// caused for real on a database file; the engine's own English text stays with the
// error for the log.

#include <gtest/gtest.h>

#include <functional>

#include "platform/db/Connection.h"
#include "tests/platform/db/TestSchema.h"

namespace ymo::db::test {
namespace {

using EngineTextTest = SchemaTest;

TEST_F(EngineTextTest, RefusalsAreToldInGerman) {
    std::string umlaute;
    for (int i = 0; i < 60; ++i)
        umlaute += "ä";
    struct Fall {
        std::function<void(Connection&)> tat;
        std::string deutsch;   // the line below "Die Datenbank hat den Vorgang abgelehnt:"
        const char* englisch;  // what the engine says
    };
    const std::vector<Fall> faelle = {
        {[](Connection& c) {
             c.execute("INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP) VALUES (:P, 1)",
                       {{"P", Value(99)}});
         },
         "Der Datensatz verweist auf einen Eintrag, den es nicht gibt (Tabelle KONTAKTE, "
         "Fremdschlüssel FK_KONTAKTE_1, Schlüsselwert (\"PERSONID\" = 99)).",
         "violation of FOREIGN KEY constraint"},
        {[](Connection& c) { c.execute("DELETE FROM PERSONEN WHERE PERSONID = 1"); },
         "Der Datensatz kann nicht gelöscht oder geändert werden, weil andere Datensätze auf "
         "ihn verweisen (Tabelle KONTAKTE, Fremdschlüssel FK_KONTAKTE_1, Schlüsselwert "
         "(\"PERSONID\" = 1)).",
         "Foreign key references are present"},
        {[](Connection& c) {
             c.execute("INSERT INTO PERSONEN (PERSONID, NAMEN) VALUES (2, 'Doppelt')");
         },
         "Ein Datensatz mit diesem Schlüssel ist bereits vorhanden (Tabelle PERSONEN, "
         "Schlüssel PK_PERSONEN, Schlüsselwert (\"PERSONID\" = 2)).",
         "violation of PRIMARY or UNIQUE KEY constraint"},
        {[&](Connection& c) {
             c.execute("UPDATE PERSONEN SET NAMEN = :N WHERE PERSONID = 1",
                       {{"N", Value(umlaute)}});
         },
         "Ein Text ist zu lang für sein Feld: erlaubt sind 50 Zeichen, angegeben waren 60.",
         "string right truncation"},
        {[](Connection& c) { c.execute("INSERT INTO TYPEN (ID, SI) VALUES (1, 40000)"); },
         "Eine Zahl ist zu groß für ihr Feld.", "numeric value is out of range"},
        {[](Connection& c) {
             c.execute("INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP) VALUES (1, NULL)");
         },
         "Das Feld \"KONTAKTE\".\"KONTAKTTYP\" muss ausgefüllt werden.", "validation error"},
        {[](Connection& c) { c.execute("UPDATE PERSONEN SET UEBERTRAGEN = 5"); },
         "Der Wert \"5\" ist für das Feld \"PERSONEN\".\"UEBERTRAGEN\" nicht zulässig.",
         "validation error"},
    };
    auto pruefe = [](const std::function<void()>& tat, const std::string& deutsch,
                     const std::string& englisch) {
        try {
            tat();
            ADD_FAILURE() << "accepted: " << deutsch;
        } catch (const DbError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Die Datenbank hat den Vorgang abgelehnt:\n" + deutsch);
            EXPECT_NE(e.engineText().find(englisch), std::string::npos) << e.engineText();
            EXPECT_NE(e.gdsCode(), 0);
        }
    };
    for (const Fall& f : faelle)
        pruefe([&] { f.tat(conn()); }, f.deutsch, f.englisch);

    // A row that another attachment changes at the same time: refused at once without
    // waiting, and when a snapshot meets a change committed after it began.
    const std::string konflikt =
        "Der Datensatz wird oder wurde zur selben Zeit an anderer Stelle geändert "
        "(Sperrkonflikt); bitte den Vorgang wiederholen.";
    Connection zweite(database().params());
    conn().startTransaction();
    conn().execute("UPDATE PERSONEN SET NAMEN = 'Erste' WHERE PERSONID = 1");
    TransactionOptions ohneWarten;
    ohneWarten.wait = false;
    zweite.startTransaction(ohneWarten);
    pruefe([&] { zweite.execute("UPDATE PERSONEN SET NAMEN = 'Zweite' WHERE PERSONID = 1"); },
           konflikt, "update conflicts with concurrent update");
    zweite.rollback();
    TransactionOptions schnappschuss;
    schnappschuss.snapshot = true;
    zweite.startTransaction(schnappschuss);
    zweite.scalar("SELECT COUNT(*) FROM PERSONEN");
    conn().commit();
    pruefe([&] { zweite.execute("UPDATE PERSONEN SET NAMEN = 'Zweite' WHERE PERSONID = 1"); },
           konflikt, "update conflicts with concurrent update");
    zweite.rollback();

    // Refusals without a German sentence keep the engine's text for the user.
    try {
        conn().execute("INSERT INTO TYPEN (ID, I) VALUES (2, 1 / 0)");
        ADD_FAILURE() << "division by zero accepted";
    } catch (const DbError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Die Datenbank hat den Vorgang abgelehnt:\n" + e.engineText());
        EXPECT_NE(e.engineText().find("Integer divide by zero"), std::string::npos);
    }
}

}  // namespace
}  // namespace ymo::db::test
