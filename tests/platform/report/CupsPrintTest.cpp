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
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

using namespace ymo::report;
namespace fs = std::filesystem;

namespace {

int freePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

class Scheduler {
  public:
    Scheduler() {
        const fs::path d = dir_.path();
        for (const char* sub : {"ppd", "spool/tmp", "cache", "state", "log"})
            fs::create_directories(d / sub);
        port_ = freePort();
        ymo::text::writeFileBytes(d / "cupsd.conf",
                                  "Listen 127.0.0.1:" + std::to_string(port_) +
                                      "\nLogLevel warn\nDefaultAuthType None\nWebInterface No\n"
                                      "PreserveJobHistory Yes\nMaxJobs 0\n"
                                      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                      "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                      "    Allow all\n  </Limit>\n</Policy>\n");
        const std::string s = d.string();
        ymo::text::writeFileBytes(d / "cups-files.conf",
                                  "ServerRoot " + s + "\nRequestRoot " + s + "/spool\nTempDir " +
                                      s + "/spool/tmp\nCacheDir " + s + "/cache\nStateDir " + s +
                                      "/state\nErrorLog " + s + "/log/error_log\nAccessLog " + s +
                                      "/log/access_log\nPageLog " + s +
                                      "/log/page_log\nFileDevice Yes\nSandboxing Relaxed\n");
        fs::copy_file(fs::path(YMO_SOURCE_DIR) / "tests/platform/report/data/Testdrucker.ppd",
                      d / "ppd" / "Testdrucker.ppd");
        ymo::text::writeFileBytes(d / "printers.conf",
                                  "<DefaultPrinter Testdrucker>\nDeviceURI file://" + s +
                                      "/out.prn\nState Stopped\nAccepting Yes\nShared No\n"
                                      "</DefaultPrinter>\n<Printer Zweiter>\nDeviceURI file://" +
                                      s +
                                      "/out2.prn\nState Stopped\nAccepting Yes\nShared No\n"
                                      "</Printer>\n");
        proc_ = std::make_unique<ymo::test::ChildProcess>(
            "/usr/sbin/cupsd",
            std::vector<std::string>{"-f", "-c", (d / "cupsd.conf").string(), "-s",
                                     (d / "cups-files.conf").string()},
            d, d);
        // The library asks this scheduler from now on; no user lpoptions interfere.
        setenv("HOME", s.c_str(), 1);
        cupsSetServer(("127.0.0.1:" + std::to_string(port_)).c_str());
        for (int i = 0; i < 200; ++i) {
            cups_dest_t* dests = nullptr;
            int n = cupsGetDests(&dests);
            cupsFreeDests(n, dests);
            if (n == 2)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "the scheduler did not start: " << proc_->stderrText();
    }
    ~Scheduler() { proc_->kill(); }

    // The attribute of the job as the scheduler holds it ("" when it has none).
    std::string jobAttr(int id, const char* name) {
        ipp_t* req = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        const std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
        ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
        ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cupsUser());
        ipp_t* resp = cupsDoRequest(CUPS_HTTP_DEFAULT, req, "/");
        std::string out;
        if (ipp_attribute_t* a = ippFindAttribute(resp, name, IPP_TAG_ZERO)) {
            char buf[512];
            ippAttributeString(a, buf, sizeof buf);
            out = buf;
        }
        ippDelete(resp);
        return out;
    }
    int jobCount() {
        cups_job_t* jobs = nullptr;
        int n = cupsGetJobs(&jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
        cupsFreeJobs(n, jobs);
        return n;
    }

  private:
    ymo::test::TempDir dir_;
    int port_ = 0;
    std::unique_ptr<ymo::test::ChildProcess> proc_;
};

Document threePages() {
    static int argc = 1;
    static char name[] = "cups_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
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
