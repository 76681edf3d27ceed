#pragma once
// The template workbench: a live preview of one request, the datasets with their
// fields and the variables the request offers, the names the template asks for and
// nobody gives. The template is edited in any text editor; every save renders again.
// Saving keeps the shipped template untouched: it writes the installation's variant.

#include <QDialog>

#include <filesystem>
#include <optional>

#include "platform/report/Report.h"

class QFileSystemWatcher;
class QLabel;
class QListWidget;
class QTreeWidget;
class QSpinBox;

namespace ymo::report {

class ReportWorkbench : public QDialog {
    Q_OBJECT
  public:
    ReportWorkbench(Report& report, std::filesystem::path variant, QWidget* parent = nullptr);
    ~ReportWorkbench() override;

    // Reads the watched template again and renders; a faulty template is shown as
    // its error and the last good pages stay.
    void reload();
    // Writes the template as the installation's variant (temporary name, renamed
    // when complete) and watches that file from now on.
    bool saveAsVariant();

    int pageCount() const { return doc_ ? static_cast<int>(doc_->pages.size()) : 0; }
    const std::filesystem::path& watchedFile() const { return watched_; }
    QString errorText() const;

  private:
    void render();
    void showPage(int index);
    void watch(const std::filesystem::path& file);

    Report& report_;
    std::filesystem::path variant_, watched_;
    std::optional<Document> doc_;
    QFileSystemWatcher* watcher_;
    QTreeWidget* names_;
    QListWidget* unknown_;
    QLabel* error_;
    QLabel* page_;
    QSpinBox* pageNo_;
};

}  // namespace ymo::report
