#pragma once
// The rules of the printer assignment window: the DRUCKER rows of this workstation,
// the printers and the trays and papers of the chosen one. The tray and paper
// keywords of the printer go into the name columns, their list positions into the
// index columns.

#include <functional>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Dataset.h"
#include "platform/report/CupsPrint.h"

namespace ymo::client {

class Druckereinrichtung {
  public:
    using Queues = std::function<std::vector<report::QueueInfo>()>;
    Druckereinrichtung(db::Connection& conn, std::string clientName, Queues queues);

    db::Dataset& rows() { return rows_; }
    const std::vector<std::string>& printers() const { return printers_; }
    // Trays and papers of the printer last loaded, as the window lists them.
    const std::vector<report::QueueOption>& trays() const { return trays_; }
    const std::vector<report::QueueOption>& papers() const { return papers_; }

    // The lists of a printer (empty: the default printer). When it is not the
    // printer of the current row, the row goes into edit and its tray and paper
    // names are cleared. A call while one runs does nothing.
    void loadPrinterOptions(const std::string& printer);
    // Takes the printer into the current row and loads its lists.
    void choosePrinter(const std::string& printer);
    void append();

    static constexpr const char* kLoeschen = "Wollen Sie wirklich löschen?";

  private:
    int position(const std::vector<report::QueueOption>& list, const std::string& keyword) const;
    void beforePost(db::Dataset& ds);

    db::Connection& conn_;
    std::string clientName_;
    Queues queues_;
    db::Dataset rows_;
    std::vector<report::QueueInfo> queueInfo_;
    std::vector<std::string> printers_;
    std::vector<report::QueueOption> trays_, papers_;
    bool loading_ = false;
};

}  // namespace ymo::client
