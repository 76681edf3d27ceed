// The printer assignment window offscreen, on the printers of a CUPS scheduler the
// test starts: rows of this workstation only, trays and papers of the chosen
// printer, what another printer clears, the index columns, rows added and deleted.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>

#include "client/print/TfrDrucker.h"
#include "tests/client/core/tdm1/Tdm1Harness.h"
#include "tests/platform/report/CupsScheduler.h"

using namespace ymo::client;
using namespace ymo::client::test;

namespace {
QApplication& qapp() {
    static int argc = 1;
    static char name[] = "drucker_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: its destruction at exit would run after Qt's plugins are gone.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}
}  // namespace

TEST(TfrDrucker, PrintersTraysPapersAndRows) {
    qapp();
    ymo::test::Scheduler cups;
    Installation in;
    in.exec(
        "INSERT INTO DRUCKER (FORMULAR, DRUCKERNAME, STARTPAPIERFACH, STARTPAPIERFACHINDEX, "
        "FOLGEPAPIERFACH, FOLGEPAPIERFACHINDEX, DUPLEX, CLIENTNAME, PAPIERFORMAT, "
        "PAPIERFORMATINDEX) VALUES ('rfBeleg', 'Testdrucker', 'T1', 0, 'T2', 1, 1, 'PLATZ1', "
        "'A5', 1)");
    in.exec(
        "INSERT INTO DRUCKER (FORMULAR, DRUCKERNAME, STARTPAPIERFACH, STARTPAPIERFACHINDEX, "
        "FOLGEPAPIERFACH, FOLGEPAPIERFACHINDEX, DUPLEX, CLIENTNAME, PAPIERFORMAT, "
        "PAPIERFORMATINDEX) VALUES ('rfPass', 'Zweiter', 'Standard', 0, 'Standard', 0, 0, "
        "'PLATZ2', '', -1)");
    auto dm = in.start();
    std::vector<std::string> notes, asked;
    bool answer = false;
    TfrDrucker w(
        dm->FDConnection1(), "PLATZ1", [] { return ymo::report::cupsQueues(); },
        [&](const std::string& q) {
            asked.push_back(q);
            return answer;
        },
        [&](const std::string& n) { notes.push_back(n); });
    w.show();
    auto* cbDrucker = w.findChild<QComboBox*>("cbDrucker");
    auto* cbStart = w.findChild<QComboBox*>("cbStartpapierfach");
    auto* cbFolge = w.findChild<QComboBox*>("cbFolgepapierfach");
    auto* cbPapier = w.findChild<QComboBox*>("cbPapierformat");
    auto* cbFormular = w.findChild<QComboBox*>("cbFormular");
    auto& rows = w.rules().rows();

    // Only this workstation's row, shown with its printer's trays and papers.
    EXPECT_EQ(rows.recordCount(), 1u);
    EXPECT_EQ(cbFormular->count(), 17);
    EXPECT_FALSE(cbFormular->isEnabled());
    EXPECT_EQ(cbDrucker->count(), 2);
    EXPECT_EQ(cbDrucker->currentText(), "Testdrucker");
    EXPECT_EQ(cbStart->count(), 2);
    EXPECT_EQ(cbStart->currentData().toString(), "T1");
    EXPECT_EQ(cbFolge->currentData().toString(), "T2");
    EXPECT_EQ(cbPapier->currentText(), "A5");

    // The same printer again keeps the names.
    w.rules().choosePrinter("Testdrucker");
    EXPECT_EQ(rows.value("STARTPAPIERFACH").asString(), "T1");
    EXPECT_EQ(rows.value("PAPIERFORMAT").asString(), "A5");

    // Another printer clears them; without trays it offers "Standard", without
    // papers nothing, so the paper number becomes -1.
    cbDrucker->setCurrentText("Zweiter");
    EXPECT_EQ(rows.value("STARTPAPIERFACH").asString(), "");
    EXPECT_EQ(rows.value("FOLGEPAPIERFACH").asString(), "");
    EXPECT_EQ(rows.value("PAPIERFORMAT").asString(), "");
    ASSERT_EQ(cbStart->count(), 1);
    EXPECT_EQ(cbStart->itemText(0), "Standard");
    EXPECT_EQ(cbPapier->count(), 0);
    cbStart->setCurrentIndex(0);
    w.findChild<QAction*>("acSpeichern")->trigger();
    EXPECT_TRUE(notes.empty()) << notes[0];
    auto col = [&](const char* c) {
        return in.scalar(std::string("SELECT ") + c + " FROM DRUCKER WHERE CLIENTNAME = 'PLATZ1'")
            .asString();
    };
    EXPECT_EQ(col("DRUCKERNAME"), "Zweiter");
    EXPECT_EQ(col("STARTPAPIERFACH"), "Standard");
    EXPECT_EQ(col("STARTPAPIERFACHINDEX"), "0");
    EXPECT_EQ(col("FOLGEPAPIERFACHINDEX"), "-1");
    EXPECT_EQ(col("PAPIERFORMATINDEX"), "-1");

    // Back to the test printer: the list position of the chosen tray and paper.
    cbDrucker->setCurrentText("Testdrucker");
    cbStart->setCurrentIndex(1);
    cbFolge->setCurrentIndex(0);
    cbPapier->setCurrentIndex(1);
    w.findChild<QAction*>("acSpeichern")->trigger();
    EXPECT_EQ(col("STARTPAPIERFACH"), "T2");
    EXPECT_EQ(col("STARTPAPIERFACHINDEX"), "1");
    EXPECT_EQ(col("FOLGEPAPIERFACH"), "T1");
    EXPECT_EQ(col("FOLGEPAPIERFACHINDEX"), "0");
    EXPECT_EQ(col("PAPIERFORMAT"), "A5");
    EXPECT_EQ(col("PAPIERFORMATINDEX"), "1");

    // Nothing holds a workstation to one row per form: a second row for the same form
    // is stored beside the first, with duplex 0; the form is fixed once it is posted.
    w.findChild<QAction*>("acNeu")->trigger();
    EXPECT_TRUE(cbFormular->isEnabled());
    cbFormular->setCurrentText("rfBeleg");
    cbDrucker->setCurrentText("Zweiter");
    w.findChild<QAction*>("acSpeichern")->trigger();
    EXPECT_TRUE(notes.empty()) << notes[0];
    EXPECT_FALSE(cbFormular->isEnabled());
    EXPECT_EQ(in.scalar("SELECT COUNT(*) FROM DRUCKER WHERE CLIENTNAME = 'PLATZ1' AND FORMULAR = "
                        "'rfBeleg'")
                  .asInt64(),
              2);
    EXPECT_EQ(in.scalar("SELECT DUPLEX FROM DRUCKER WHERE CLIENTNAME = 'PLATZ1' AND DRUCKERNAME = "
                        "'Zweiter'")
                  .asInt64(),
              0);

    // Delete asks; No keeps the row.
    w.findChild<QAction*>("acLoeschen")->trigger();
    EXPECT_EQ(asked, (std::vector<std::string>{"Wollen Sie wirklich löschen?"}));
    EXPECT_EQ(in.scalar("SELECT COUNT(*) FROM DRUCKER WHERE CLIENTNAME = 'PLATZ1'").asInt64(), 2);
    answer = true;
    w.findChild<QAction*>("acLoeschen")->trigger();
    EXPECT_EQ(in.scalar("SELECT COUNT(*) FROM DRUCKER WHERE CLIENTNAME = 'PLATZ1'").asInt64(), 1);
    // The other workstation's row was never touched.
    EXPECT_EQ(in.scalar("SELECT DRUCKERNAME FROM DRUCKER WHERE CLIENTNAME = 'PLATZ2'").asString(),
              "Zweiter");
}
