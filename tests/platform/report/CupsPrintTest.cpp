// Printing through a CUPS scheduler the test starts itself: its own configuration on
// a free port of 127.0.0.1, a test queue with two trays (and a second queue without
// a driver). The queues are held, so every job stays with the attributes it was
// given; the test reads them back from the scheduler.

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

#include "platform/report/CupsPrint.h"
#include "platform/report/Report.h"
#include "platform/text/Text.h"
#include "tests/platform/report/CupsScheduler.h"

using namespace ymo::report;
namespace fs = std::filesystem;

namespace {

using ymo::test::Scheduler;

Document threePages() {
    static int argc = 1;
    static char name[] = "cups_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: its destruction at exit would run after Qt's plugins are gone.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    Report r(Template::parse(R"(<report><page><data dataset="A" newPage="true"><row height="10">
        <text x="0" y="0" w="100" h="6">[A.N]</text></row></data></page></report>)",
                             "t.xml"));
    ListSource a({"N"}, {{ymo::db::Value("1")}, {ymo::db::Value("2")}, {ymo::db::Value("3")}});
    r.addDataSource("A", a);
    return r.prepare();
}

}  // namespace

TEST(CupsPrint, TraysDuplexPaperAndDefaultQueue) {
    Scheduler cups;
    Document doc = threePages();
    doc.setup.printer = "Testdrucker";
    doc.setup.firstTray = "T1";
    doc.setup.otherTrays = "T2";
    doc.setup.duplex = 1;
    doc.setup.media = "A5";

    // Page 1 from T1, the rest from T2 in a second job.
    std::vector<int> ids = printWithCups(doc, "Beleg");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(cups.jobAttr(ids[0], "InputSlot"), "T1");
    EXPECT_EQ(cups.jobAttr(ids[0], "page-ranges"), "1-1");
    EXPECT_EQ(cups.jobAttr(ids[1], "InputSlot"), "T2");
    EXPECT_EQ(cups.jobAttr(ids[1], "page-ranges"), "2-3");
    for (int id : ids) {
        EXPECT_EQ(cups.jobAttr(id, "sides"), "two-sided-long-edge");
        EXPECT_EQ(cups.jobAttr(id, "media"), "A5");
        EXPECT_EQ(cups.jobAttr(id, "job-name"), "Beleg");
        EXPECT_NE(cups.jobAttr(id, "job-printer-uri").find("/printers/Testdrucker"),
                  std::string::npos);
    }

    // One tray for all pages: one job. No queue named: the default queue.
    doc.setup.otherTrays = "T1";
    doc.setup.printer.clear();
    doc.setup.duplex = 3;
    ids = printWithCups(doc, "Liste", 2);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(cups.jobAttr(ids[0], "page-ranges"), "");
    EXPECT_EQ(cups.jobAttr(ids[0], "sides"), "one-sided");
    EXPECT_EQ(cups.jobAttr(ids[0], "copies"), "2");
    EXPECT_NE(cups.jobAttr(ids[0], "job-printer-uri").find("/printers/Testdrucker"),
              std::string::npos);
    EXPECT_EQ(cups.jobCount(), 3);

    doc.setup.printer = "Gibtsnicht";
    EXPECT_THROW(printWithCups(doc, "x"), std::runtime_error);
}

TEST(CupsPrint, QueuesWithTheirTraysAndPapers) {
    Scheduler cups;
    std::vector<QueueInfo> q = cupsQueues();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].name, "Testdrucker");
    EXPECT_TRUE(q[0].isDefault);
    ASSERT_EQ(q[0].trays.size(), 2u);
    EXPECT_EQ(q[0].trays[1].keyword, "T2");
    EXPECT_EQ(q[0].trays[1].text, "Fach 2");
    ASSERT_EQ(q[0].papers.size(), 2u);
    EXPECT_EQ(q[0].papers[1].keyword, "A5");
    EXPECT_EQ(q[1].name, "Zweiter");
    EXPECT_TRUE(q[1].trays.empty());
    EXPECT_TRUE(q[1].papers.empty());
}
