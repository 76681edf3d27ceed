#include "platform/report/ui/ReportPreview.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QScrollArea>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace ymo::report {

ReportPreview::ReportPreview(const Document& doc, PrintFn print, AskFn askPdfName, QWidget* parent)
    : QDialog(parent), doc_(doc), print_(std::move(print)), ask_(std::move(askPdfName)) {
    setWindowTitle(QStringLiteral("Vorschau ") + doc.title);
    resize(1000, 800);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName("tbVorschau");
    QAction* drucken = bar->addAction(QStringLiteral("Drucken"));
    drucken->setObjectName("acDrucken");
    QAction* pdf = bar->addAction(QStringLiteral("Als PDF speichern"));
    pdf->setObjectName("acPdf");
    QAction* schliessen = bar->addAction(QStringLiteral("Schließen"));
    connect(drucken, &QAction::triggered, this, &ReportPreview::printDocument);
    connect(pdf, &QAction::triggered, this, &ReportPreview::saveAsPdf);
    connect(schliessen, &QAction::triggered, this, &QDialog::reject);
    layout->addWidget(bar);

    auto* body = new QHBoxLayout;
    thumbs_ = new QListWidget(this);
    thumbs_->setObjectName("lbSeiten");
    thumbs_->setViewMode(QListView::ListMode);
    thumbs_->setIconSize(QSize(100, 141));
    thumbs_->setFixedWidth(150);
    // Thumbnails are painted from the same display lists as the pages, a few at a
    // time once the window is up: thousands of pages (a run of documents) open as
    // fast as one, and the window answers while the rest is painted.
    for (int i = 0; i < pageCount(); ++i) {
        auto* item = new QListWidgetItem(QString::number(i + 1), thumbs_);
        item->setTextAlignment(Qt::AlignHCenter);
    }
    auto* maler = new QTimer(this);
    connect(maler, &QTimer::timeout, this, [this, maler] {
        QElapsedTimer zeit;
        zeit.start();
        while (thumbsPainted_ < pageCount() && zeit.elapsed() < 30) {
            thumbs_->item(thumbsPainted_)
                ->setIcon(QIcon(QPixmap::fromImage(renderPageImage(doc_, thumbsPainted_, 100))));
            ++thumbsPainted_;
        }
        if (thumbsPainted_ >= pageCount())
            maler->stop();
    });
    maler->start(0);
    connect(thumbs_, &QListWidget::currentRowChanged, this, &ReportPreview::showPage);
    body->addWidget(thumbs_);
    scroll_ = new QScrollArea(this);
    page_ = new QLabel(scroll_);
    page_->setObjectName("lblSeite");
    scroll_->setWidget(page_);
    scroll_->setAlignment(Qt::AlignHCenter);
    body->addWidget(scroll_, 1);
    layout->addLayout(body, 1);
    if (pageCount() > 0)
        thumbs_->setCurrentRow(0);
}

int ReportPreview::pageCount() const {
    return static_cast<int>(doc_.pages.size());
}

void ReportPreview::showPage(int index) {
    if (index < 0 || index >= pageCount())
        return;
    current_ = index;
    page_->setPixmap(QPixmap::fromImage(renderPageImage(doc_, index, 800)));
    page_->adjustSize();
}

void ReportPreview::printDocument() {
    if (print_)
        print_(doc_);
}

void ReportPreview::saveAsPdf() {
    const QString file = ask_ ? ask_() : QString();
    if (file.isEmpty())
        return;
    try {
        writePdf(doc_, file.toStdString());
    } catch (const std::exception& e) {
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(e.what()));
    }
}

}  // namespace ymo::report
