/*
 * Edits the DRUCKER rows of one workstation and keeps the tray and paper lists that belong to a
 * printer. The constructor asks for the queues once and builds the printer names from that
 * snapshot, so a queue added later does not show up. Choosing a printer swaps the lists and clears
 * the row's old keywords. On posting, beforePost looks the keywords up in the lists last loaded
 * and stores their positions.
 */
#include "client/print/Druckereinrichtung.h"

#include <stdexcept>

#include "platform/db/Statement.h"

namespace ymo::client {

Druckereinrichtung::Druckereinrichtung(db::Connection& conn, std::string clientName, Queues queues)
    : conn_(conn), clientName_(std::move(clientName)), queues_(std::move(queues)), rows_(conn) {
    queueInfo_ = queues_();
    for (const auto& q : queueInfo_)
        printers_.push_back(q.name);
    rows_.setSql("SELECT * FROM DRUCKER WHERE CLIENTNAME = :CLIENTNAME ORDER BY DRUCKERID");
    rows_.setParam("CLIENTNAME", clientName_);
    rows_.setUpdateTable("DRUCKER", {"DRUCKERID"});
    // Registered before open, so each post through this dataset passes the index calculation.
    rows_.setBeforePost([this](db::Dataset& ds) { beforePost(ds); });
    rows_.open();
    loadPrinterOptions(rows_.isEmpty() ? std::string() : rows_.value("DRUCKERNAME").asStringOr(""));
}

void Druckereinrichtung::loadPrinterOptions(const std::string& printer) {
    if (loading_)
        return;
    loading_ = true;
    // The guard resets loading_ on every way out, exceptions included; a flag left set would turn
    // later calls into no-ops.
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{loading_};
    std::string name = printer;
    const report::QueueInfo* info = nullptr;
    // An empty name selects the default queue. An unknown printer leaves info null and both lists
    // empty.
    for (const auto& q : queueInfo_)
        if (q.name == name || (name.empty() && q.isDefault))
            info = &q;
    trays_.clear();
    papers_.clear();
    if (info) {
        trays_ = info->trays;
        papers_ = info->papers;
    }
    // The tray list gets at least one entry, so the keyword "Standard" then has position 0. Papers
    // may stay empty.
    if (trays_.empty())
        trays_.push_back({"Standard", "Standard"});
    if (!rows_.isEmpty() || rows_.state() == db::DatasetState::Insert) {
        if (rows_.value("DRUCKERNAME").asStringOr("") != printer) {
            if (rows_.state() == db::DatasetState::Browse)
                rows_.edit();
            rows_.setValue("STARTPAPIERFACH", "");
            rows_.setValue("FOLGEPAPIERFACH", "");
            rows_.setValue("PAPIERFORMAT", "");
        }
    }
}

void Druckereinrichtung::choosePrinter(const std::string& printer) {
    if (rows_.state() == db::DatasetState::Browse)
        rows_.edit();
    // Must run before DRUCKERNAME is written: it compares the new printer with the row's old one
    // and would otherwise keep the old printer's trays.
    loadPrinterOptions(printer);
    rows_.setValue("DRUCKERNAME", printer);
}

void Druckereinrichtung::append() {
    rows_.append();
    rows_.setValue("CLIENTNAME", clientName_);
    rows_.setValue("DUPLEX", 0);
    for (const char* f : {"DRUCKERNAME", "STARTPAPIERFACH", "FOLGEPAPIERFACH", "PAPIERFORMAT"})
        rows_.setValue(f, "");
}

int Druckereinrichtung::position(const std::vector<report::QueueOption>& list,
                                 const std::string& keyword) const {
    // With keywords A and B in the list, B gives 1; an empty or unknown keyword gives -1.
    if (keyword.empty())
        return -1;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].keyword == keyword)
            return static_cast<int>(i);
    return -1;
}

void Druckereinrichtung::beforePost(db::Dataset& ds) {
    ds.setValue("STARTPAPIERFACHINDEX",
                position(trays_, ds.value("STARTPAPIERFACH").asStringOr("")));
    ds.setValue("FOLGEPAPIERFACHINDEX",
                position(trays_, ds.value("FOLGEPAPIERFACH").asStringOr("")));
    ds.setValue("PAPIERFORMATINDEX", position(papers_, ds.value("PAPIERFORMAT").asStringOr("")));
}

}  // namespace ymo::client
