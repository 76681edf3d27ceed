#pragma once
// The print service's user interface in the running client: message boxes, the
// hourglass, the printer dialog, CUPS jobs and the preview window.

#include "client/print/TdmFRPrint.h"

namespace ymo::client {

class QtPrintUi : public PrintUi {
  public:
    void message(const std::string& text) override;
    bool ctrlDown() override;
    void setBusy(bool busy) override;
    bool printWithDialog(const report::Document& doc, const std::string& jobName) override;
    bool print(const report::Document& doc, const std::string& jobName) override;
    void preview(const report::Document& doc, const std::string& jobName) override;
    void design(report::Report& report, const std::filesystem::path& variant) override;
    void openFile(const std::filesystem::path& file) override;
};

}  // namespace ymo::client
