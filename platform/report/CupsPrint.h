#pragma once
// Printing a prepared document through CUPS: the document's queue (empty: the
// default queue), its trays, paper and duplex as the queue's own keywords. When the
// following pages come from another tray than the first page, page 1 and the rest
// go as two jobs.

#include <string>
#include <vector>

#include "platform/report/Document.h"

namespace ymo::report {

// The ids of the submitted jobs; throws std::runtime_error (German text) when the
// queue does not take them.
std::vector<int> printWithCups(const Document& doc, const std::string& jobName, int copies = 1);

// What a queue offers: its trays and papers (keyword and text), from its options.
struct QueueOption {
    std::string keyword, text;
};
struct QueueInfo {
    std::string name;
    bool isDefault = false;
    std::vector<QueueOption> trays, papers;
};
std::vector<QueueInfo> cupsQueues();

}  // namespace ymo::report
