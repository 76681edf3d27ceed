/*
 * Carries out the print service's requests with Qt windows and CUPS jobs. Busy state lives on Qt's
 * stack of override cursors: setBusy pushes or pops the hourglass, and the modal windows push an
 * arrow over it for as long as they are open. Printing from the preview goes through
 * printWithDialog, which works on a copy of the document, so the previewed pages keep their stored
 * settings.
 */
#include "client/print/QtPrintUi.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QUrl>

#include "client/core/VitLibXE.h"
#include "platform/report/CupsPrint.h"
#include "platform/report/ui/ReportPreview.h"
#include "platform/report/ui/ReportWorkbench.h"

namespace ymo::client {

void QtPrintUi::message(const std::string& text) {
    BeepMessage(text);
}

bool QtPrintUi::ctrlDown() {
    return IsCtrlKeyDown();
}

void QtPrintUi::setBusy(bool busy) {
    // Each true needs exactly one matching false, since the calls push and pop one cursor.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool QtPrintUi::printWithDialog(const report::Document& doc, const std::string& jobName) {
    QPrinter printer;
    // Without a stored name the dialog starts on the printer Qt picks by default.
    if (!doc.setup.printer.empty())
        printer.setPrinterName(QString::fromStdString(doc.setup.printer));
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setWindowTitle(QStringLiteral("Drucken"));
    // The hourglass of the request must not hang over the dialog.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int result = dialog.exec();
    QApplication::restoreOverrideCursor();
    if (result != QDialog::Accepted)
        return false;
    report::Document chosen = doc;
    // A document without a printer name also lands here once the dialog yields one, for example ""
    // against "Laser1". Duplex is kept.
    if (printer.printerName() != QString::fromStdString(doc.setup.printer)) {
        // Another printer: its trays are not the ones stored for this form.
        chosen.setup.printer = printer.printerName().toStdString();
        chosen.setup.firstTray.clear();
        chosen.setup.otherTrays.clear();
        chosen.setup.media.clear();
    }
    // An empty result from CUPS counts as not submitted. The copy count comes from the dialog.
    return !report::printWithCups(chosen, jobName, printer.copyCount()).empty();
}

bool QtPrintUi::print(const report::Document& doc, const std::string& jobName) {
    return !report::printWithCups(doc, jobName).empty();
}

void QtPrintUi::preview(const report::Document& doc, const std::string& jobName) {
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    // The print callback holds this and a copy of the job name; both are used only while the modal
    // window runs.
    report::ReportPreview dlg(
        doc, [this, jobName](const report::Document& d) { return printWithDialog(d, jobName); },
        [] {
            return QFileDialog::getSaveFileName(QApplication::activeWindow(),
                                                QStringLiteral("Als PDF speichern"), QString(),
                                                QStringLiteral("PDF-Dateien (*.pdf)"));
        },
        QApplication::activeWindow());
    dlg.exec();
    QApplication::restoreOverrideCursor();
}

void QtPrintUi::design(report::Report& report, const std::filesystem::path& variant) {
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    report::ReportWorkbench wb(report, variant, QApplication::activeWindow());
    wb.exec();
    QApplication::restoreOverrideCursor();
}

void QtPrintUi::openFile(const std::filesystem::path& file) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

}  // namespace ymo::client
