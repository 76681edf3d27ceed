#pragma once
// The preview of a prepared report: the pages with thumbnails, printing through the
// printer dialog and saving as PDF.

#include <QDialog>

#include <functional>
#include <string>

#include "platform/report/Document.h"

class QListWidget;
class QLabel;
class QScrollArea;

namespace ymo::report {

class ReportPreview : public QDialog {
    Q_OBJECT
  public:
    // print: shows the printer dialog and prints; true when a job was submitted.
    using PrintFn = std::function<bool(const Document&)>;
    // askPdfName: the file to save to; empty when the user cancelled.
    using AskFn = std::function<QString()>;
    ReportPreview(const Document& doc, PrintFn print, AskFn askPdfName, QWidget* parent = nullptr);

    int pageCount() const;
    int currentPage() const { return current_; }
    // How many thumbnails are painted so far.
    int thumbnailsPainted() const { return thumbsPainted_; }
    void showPage(int index);
    void printDocument();
    void saveAsPdf();

  private:
    const Document& doc_;
    PrintFn print_;
    AskFn ask_;
    QListWidget* thumbs_;
    QLabel* page_;
    QScrollArea* scroll_;
    int current_ = 0;
    int thumbsPainted_ = 0;
};

}  // namespace ymo::report
