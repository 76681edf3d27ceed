#pragma once
// The print service's user interface in these tests: every preview is recorded
// with its job name and the report's title (the first line in large type) and,
// when a folder is given, written there as a PDF, one per request, in order.

#include <filesystem>
#include <string>
#include <vector>

#include "client/print/TdmFRPrint.h"

namespace ymo::client::jahresmeldung::test {

struct Vorschauen : PrintUi {
    std::filesystem::path ordner;
    std::vector<std::string> auftraege, titel, meldungen;
    std::vector<std::filesystem::path> dateien;
    void message(const std::string& t) override { meldungen.push_back(t); }
    bool ctrlDown() override { return false; }
    void setBusy(bool) override {}
    bool printWithDialog(const report::Document&, const std::string&) override { return false; }
    bool print(const report::Document&, const std::string&) override { return false; }
    void preview(const report::Document& d, const std::string& job) override {
        auftraege.push_back(job);
        std::string t;
        for (const auto& it : d.pages.at(0).items)
            if (t.empty() && it.kind == report::DisplayItem::Text && it.font.size >= 14)
                t = it.text.toStdString();
        titel.push_back(t);
        if (ordner.empty())
            return;
        dateien.push_back(ordner / ("vorschau" + std::to_string(dateien.size()) + ".pdf"));
        report::writePdf(d, dateien.back());
    }
    void design(report::Report&, const std::filesystem::path&) override {}
    void openFile(const std::filesystem::path&) override {}
};

}  // namespace ymo::client::jahresmeldung::test
