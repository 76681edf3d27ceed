/*
 * Renders the document once into a temporary PDF and hands that file to CUPS as one or two jobs,
 * which differ in tray and page range. printWithCups settles the queue first, then writes the PDF,
 * then fills one option list per job and submits it. The option lists and the file belong to local
 * objects, so they are released on return and also when a submission throws. cupsQueues works
 * apart from this and asks each queue's PPD what it offers.
 */
#include "platform/report/CupsPrint.h"

#include <cups/cups.h>
#include <cups/ppd.h>

// The PPD calls are the way to a queue's trays in libcups 2.4.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace ymo::report {

namespace {

// Owns the option array that libcups allocates. Pass it by reference, as submit does: a copy would
// free the same array twice.
struct Options {
    int count = 0;
    cups_option_t* list = nullptr;
    ~Options() { cupsFreeOptions(count, list); }
    void add(const std::string& name, const std::string& value) {
        // An empty value is not sent at all, so the queue's own default stays in force.
        // cupsAddOption may move the array and returns the new count, so both members are updated
        // together.
        if (!value.empty())
            count = cupsAddOption(name.c_str(), value.c_str(), count, &list);
    }
};

// The PDF lives only while the jobs are submitted.
struct TempPdf {
    std::filesystem::path path;
    explicit TempPdf(const Document& doc) {
        // mkstemp overwrites the six X characters in place, so the name must be a writable array
        // and not a literal pointer.
        char name[] = "/tmp/ymo-druck-XXXXXX";
        int fd = ::mkstemp(name);
        if (fd < 0)
            throw std::runtime_error("Die Druckdatei kann nicht angelegt werden.");
        ::close(fd);
        path = std::string(name) + ".pdf";
        std::filesystem::rename(name, path);
        writePdf(doc, path);
    }
    ~TempPdf() {
        // With an error code, remove reports a failure without throwing, which matters when the
        // destructor runs while another exception is under way.
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

int submit(const std::string& queue, const std::filesystem::path& file, const std::string& title,
           Options& o) {
    // CUPS takes over the file's contents during this call, so the PDF may be deleted once it has
    // returned. The result is the job id, or 0 on failure.
    int id = cupsPrintFile(queue.c_str(), file.c_str(), title.c_str(), o.count, o.list);
    if (id == 0)
        throw std::runtime_error("Der Druckauftrag an " + queue +
                                 " wurde nicht angenommen: " + cupsLastErrorString());
    return id;
}

}  // namespace

std::vector<int> printWithCups(const Document& doc, const std::string& jobName, int copies) {
    std::string queue = doc.setup.printer;
    if (queue.empty()) {
        cups_dest_t* dests = nullptr;
        int n = cupsGetDests(&dests);
        // Two null names ask for the default destination. The result points into dests, so its
        // name is copied before the array is freed.
        if (cups_dest_t* d = cupsGetDest(nullptr, nullptr, n, dests))
            queue = d->name;
        cupsFreeDests(n, dests);
    }
    if (queue.empty())
        throw std::runtime_error("Es ist kein Drucker eingerichtet.");
    TempPdf pdf(doc);
    // Options common to both kinds of job; only the tray is passed in, and page ranges are added
    // by the caller.
    auto base = [&](Options& o, const std::string& tray) {
        o.add("media", doc.setup.media.empty() ? doc.setup.paper : doc.setup.media);
        o.add("InputSlot", tray);
        static const char* sides[] = {"", "two-sided-long-edge", "two-sided-short-edge",
                                      "one-sided"};
        // 0 and values outside 1 to 3 send no "sides" option; 1, for example, sends
        // "two-sided-long-edge".
        if (doc.setup.duplex >= 1 && doc.setup.duplex <= 3)
            o.add("sides", sides[doc.setup.duplex]);
        if (copies > 1)
            o.add("copies", std::to_string(copies));
    };
    const int pages = static_cast<int>(doc.pages.size());
    std::vector<int> ids;
    // Two jobs are needed only if there is a second page and a different tray is named for it;
    // otherwise one job prints everything from the first tray.
    if (pages > 1 && !doc.setup.otherTrays.empty() && doc.setup.otherTrays != doc.setup.firstTray) {
        Options first, rest;
        base(first, doc.setup.firstTray);
        first.add("page-ranges", "1");
        base(rest, doc.setup.otherTrays);
        // Five pages give the ranges "1" and "2-5"; two pages give "1" and "2-2".
        rest.add("page-ranges", "2-" + std::to_string(pages));
        ids.push_back(submit(queue, pdf.path, jobName, first));
        ids.push_back(submit(queue, pdf.path, jobName, rest));
    } else {
        Options o;
        base(o, doc.setup.firstTray);
        ids.push_back(submit(queue, pdf.path, jobName, o));
    }
    return ids;
}

std::vector<QueueInfo> cupsQueues() {
    std::vector<QueueInfo> out;
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests(&dests);
    for (int i = 0; i < n; ++i) {
        // An instance is a saved set of options for a queue that is also listed without one, so
        // skipping it keeps each queue to one entry.
        if (dests[i].instance)
            continue;
        QueueInfo q;
        q.name = dests[i].name;
        q.isDefault = dests[i].is_default;
        // The queue's PPD lists its trays and papers with their keywords.
        if (const char* ppdFile = cupsGetPPD(dests[i].name)) {
            // cupsGetPPD leaves the file for the caller to remove, so the unlink stands outside
            // this check and also runs when the PPD cannot be opened. A queue without a readable
            // PPD is still returned, with empty lists.
            if (ppd_file_t* ppd = ppdOpenFile(ppdFile)) {
                if (ppd_option_t* o = ppdFindOption(ppd, "InputSlot"))
                    for (int k = 0; k < o->num_choices; ++k)
                        q.trays.push_back({o->choices[k].choice, o->choices[k].text});
                if (ppd_option_t* o = ppdFindOption(ppd, "PageSize"))
                    for (int k = 0; k < o->num_choices; ++k)
                        q.papers.push_back({o->choices[k].choice, o->choices[k].text});
                ppdClose(ppd);
            }
            ::unlink(ppdFile);
        }
        out.push_back(std::move(q));
    }
    cupsFreeDests(n, dests);
    return out;
}

}  // namespace ymo::report
