// The print service with its real user interface and a CUPS scheduler of the test's
// own: the workstation's printer row, the default queue without one, and the
// printer dialog cancelled and accepted.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "client/print/QtPrintUi.h"
#include "tests/client/core/tdm1/Tdm1Harness.h"
#include "tests/platform/report/CupsScheduler.h"

using namespace ymo::client;
using namespace ymo::client::test;

namespace {
QApplication& qapp() {
    static int argc = 1;
    static char name[] = "qtprintui_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: its destruction at exit would run after Qt's plugins are gone.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Closes the printer dialog as soon as it is shown.
void answerDialog(bool accept) {
    auto* timer = new QTimer(&qapp());
    QObject::connect(timer, &QTimer::timeout, [timer, accept] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            accept ? d->accept() : d->reject();
            timer->deleteLater();
            timer->stop();
        }
    });
    timer->start(20);
}
}  // namespace

TEST(QtPrintUi, JobsOfTheServiceDialogCancelledAndAccepted) {
    qapp();
    ymo::test::Scheduler cups;
    Installation in;
    std::filesystem::create_directories(in.dir / "frReports");
    const std::string xml = R"(<report><page name="Page1"><data dataset="A" newPage="true">
        <row height="10"><text x="0" y="0" w="100" h="6">[A.N]</text></row></data></page></report>)";
    for (const char* f : {"rfBeleg.xml", "rfSepaMandat.xml"})
        ymo::text::writeFileBytes(in.dir / "frReports" / f, xml);
    in.exec(
        "INSERT INTO DRUCKER (FORMULAR, DRUCKERNAME, STARTPAPIERFACH, STARTPAPIERFACHINDEX, "
        "FOLGEPAPIERFACH, FOLGEPAPIERFACHINDEX, DUPLEX, CLIENTNAME, PAPIERFORMAT, "
        "PAPIERFORMATINDEX) VALUES ('rfBeleg', 'Testdrucker', 'T1', 0, 'T2', 1, 1, 'PLATZ1', "
        "'A5', 1)");
    auto dm = in.start();
    QtPrintUi ui;
    TdmFRPrint p(*dm, ui, "PLATZ1");
    ymo::report::ListSource a(
        {"N"}, {{ymo::db::Value("eins")}, {ymo::db::Value("zwei")}, {ymo::db::Value("drei")}});
    const TdmFRPrint::Datasets data = {{"A", &a}};

    EXPECT_TRUE(p.PrintFormular(rfBeleg, rsPrint, "Beleg", "", false, data));
    std::vector<int> ids = cups.jobIds();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(cups.jobAttr(ids[0], "InputSlot"), "T1");
    EXPECT_EQ(cups.jobAttr(ids[0], "page-ranges"), "1-1");
    EXPECT_EQ(cups.jobAttr(ids[1], "InputSlot"), "T2");
    EXPECT_EQ(cups.jobAttr(ids[1], "page-ranges"), "2-3");
    EXPECT_EQ(cups.jobAttr(ids[1], "sides"), "two-sided-long-edge");
    EXPECT_EQ(cups.jobAttr(ids[1], "media"), "A5");

    // No printer row: the default queue, its own tray.
    EXPECT_TRUE(p.PrintFormular(rfSepaMandat, rsPrint, "Mandat", "", false, data));
    ids = cups.jobIds();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_NE(cups.jobAttr(ids[2], "job-printer-uri").find("/printers/Testdrucker"),
              std::string::npos);
    EXPECT_EQ(cups.jobAttr(ids[2], "InputSlot"), "");

    // The dialog cancelled: False and no job; accepted: True and the job.
    answerDialog(false);
    EXPECT_FALSE(p.PrintFormular(rfBeleg, rsPrintDialog, "Beleg", "", false, data));
    EXPECT_EQ(cups.jobCount(), 3);
    answerDialog(true);
    EXPECT_TRUE(p.PrintFormular(rfBeleg, rsPrintDialog, "Beleg", "", false, data));
    EXPECT_EQ(cups.jobCount(), 5);
}
