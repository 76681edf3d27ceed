#pragma once
// The print service's user interface in window tests: each preview's job name and
// the texts of its pages, one per line; nothing is printed or opened.

#include <filesystem>
#include <string>
#include <vector>

#include "client/print/TdmFRPrint.h"
#include "platform/report/Report.h"

namespace ymo::client::test {

struct VorschauText : PrintUi {
    std::vector<std::string> jobs;
    std::string text;  // of the last preview
    void message(const std::string&) override {}
    bool ctrlDown() override { return false; }
    void setBusy(bool) override {}
    bool printWithDialog(const report::Document&, const std::string&) override { return false; }
    bool print(const report::Document&, const std::string&) override { return false; }
    void preview(const report::Document& d, const std::string& job) override {
        jobs.push_back(job);
        text.clear();
        for (const auto& p : d.pages)
            for (const auto& it : p.items)
                if (it.kind == report::DisplayItem::Text)
                    text += it.text.toStdString() + "\n";
    }
    void design(report::Report&, const std::filesystem::path&) override {}
    void openFile(const std::filesystem::path&) override {}
};

}  // namespace ymo::client::test
