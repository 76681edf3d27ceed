/*
 * Starts a private cupsd for one test and steers this process's CUPS client library to it. The
 * constructor writes the configuration into the temporary folder, launches the daemon there and
 * polls until both queues are listed; the destructor kills it. The job queries go through the
 * library's default server, not through a handle of this object, so they and the code under test
 * reach this daemon only after construction.
 */
#pragma once
// A CUPS scheduler of the test's own: its configuration in a temporary folder, a free
// port of 127.0.0.1, a test queue with two trays and two papers (the default) and a
// second queue without a driver. The queues are held, so every job stays with the
// attributes it was given.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "platform/text/Text.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace ymo::test {

namespace fs = std::filesystem;

// Port 0 in the zeroed address makes the kernel choose a free port, and getsockname reads the
// choice back. The socket is closed before returning so that cupsd can bind the port itself: the
// number is a choice, not a reservation.
inline int freePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // In and out: holds the size of the buffer going in and the size of the address coming back.
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

class Scheduler {
  public:
    Scheduler() {
        const fs::path d = dir_.path();
        // Must come before the files below: cupsd.conf goes to the root of the folder, the PPD
        // into ppd. The nested name creates spool as well.
        for (const char* sub : {"ppd", "spool/tmp", "cache", "state", "log"})
            fs::create_directories(d / sub);
        port_ = freePort();
        // Requests need no login, and finished jobs stay listed without limit, so jobIds and
        // jobCount can still see them.
        ymo::text::writeFileBytes(d / "cupsd.conf",
                                  "Listen 127.0.0.1:" + std::to_string(port_) +
                                      "\nLogLevel warn\nDefaultAuthType None\nWebInterface No\n"
                                      "PreserveJobHistory Yes\nMaxJobs 0\n"
                                      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                      "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                      "    Allow all\n  </Limit>\n</Policy>\n");
        const std::string s = d.string();
        // Every path lies in the temporary folder, so the machine's own CUPS is left alone.
        // FileDevice permits the file: URIs of printers.conf below.
        ymo::text::writeFileBytes(d / "cups-files.conf",
                                  "ServerRoot " + s + "\nRequestRoot " + s + "/spool\nTempDir " +
                                      s + "/spool/tmp\nCacheDir " + s + "/cache\nStateDir " + s +
                                      "/state\nErrorLog " + s + "/log/error_log\nAccessLog " + s +
                                      "/log/access_log\nPageLog " + s +
                                      "/log/page_log\nFileDevice Yes\nSandboxing Relaxed\n");
        // The scheduler pairs a PPD with a queue by file name; Zweiter gets none and so has no
        // driver.
        fs::copy_file(fs::path(YMO_SOURCE_DIR) / "tests/platform/report/data/Testdrucker.ppd",
                      d / "ppd" / "Testdrucker.ppd");
        // Stopped but accepting: a job gets its number and waits instead of being printed.
        ymo::text::writeFileBytes(d / "printers.conf",
                                  "<DefaultPrinter Testdrucker>\nDeviceURI file://" + s +
                                      "/out.prn\nState Stopped\nAccepting Yes\nShared No\n"
                                      "</DefaultPrinter>\n<Printer Zweiter>\nDeviceURI file://" +
                                      s +
                                      "/out2.prn\nState Stopped\nAccepting Yes\nShared No\n"
                                      "</Printer>\n");
        // With -f the daemon stays in the foreground, so the child process is the scheduler itself
        // and killing it ends it.
        proc_ = std::make_unique<ChildProcess>(
            "/usr/sbin/cupsd",
            std::vector<std::string>{"-f", "-c", (d / "cupsd.conf").string(), "-s",
                                     (d / "cups-files.conf").string()},
            d, d);
        // The library asks this scheduler from now on; no user lpoptions interfere.
        setenv("HOME", s.c_str(), 1);
        // The library keeps this setting per thread; another thread that asks CUPS has to set it
        // too.
        cupsSetServer(("127.0.0.1:" + std::to_string(port_)).c_str());
        // Up to 200 tries with 100 ms between them, about 20 seconds. Two destinations are the two
        // queues written above, so the count changes if a queue is added.
        for (int i = 0; i < 200; ++i) {
            cups_dest_t* dests = nullptr;
            int n = cupsGetDests(&dests);
            cupsFreeDests(n, dests);
            if (n == 2)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // A constructor cannot abort the test, so the failure is recorded and the test body still
        // runs.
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
        // The call frees the request, so only the response is deleted below. Without a response
        // the search finds nothing and the result is "".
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
    std::vector<int> jobIds() {
        cups_job_t* jobs = nullptr;
        // No queue name and 0 for the user mean all queues and all users, finished jobs included.
        // A failed query returns -1, which leaves the list empty.
        int n = cupsGetJobs(&jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
        std::vector<int> ids;
        for (int i = 0; i < n; ++i)
            ids.push_back(jobs[i].id);
        cupsFreeJobs(n, jobs);
        // Ascending numbers: the latest job is the last one.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Returns -1 when the query fails, unlike jobIds, which then returns an empty list.
    int jobCount() {
        cups_job_t* jobs = nullptr;
        int n = cupsGetJobs(&jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
        cupsFreeJobs(n, jobs);
        return n;
    }

  private:
    // Declared before the process, so the folder is destroyed after it.
    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> proc_;
};

}  // namespace ymo::test
