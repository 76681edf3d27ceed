/*
 * Lets the user choose a CSV file and runs the bank data import on it, with the log shown while it
 * works. The import runs in the GUI thread; each log line briefly hands control to the event loop
 * so that the window can repaint.
 */
#include "client/billing/TfrImportBankdatenCsv.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/billing/ImportBankdatenCsv.h"
#include "client/billing/ListenWerkzeug.h"

namespace ymo::client::billing {

TfrImportBankdatenCsv::TfrImportBankdatenCsv(Tdm1& dm, QWidget* parent)
    : ui::Form(ui::FormStyle::Normal, parent), dm_(dm) {
    setObjectName("frImportBankdatenCsv");
    setWindowTitle(QStringLiteral("Import Bankdaten aus csv"));
    // The default file choice. Cancelling the dialog gives an empty string and so an empty path,
    // which ImportStarten takes as "do nothing".
    wahl_ = [this] {
        const QString f = QFileDialog::getOpenFileName(
            this, QStringLiteral("Bankdaten importieren"), QString(), QStringLiteral("*.csv"));
        return std::filesystem::path(f.toStdString());
    };
    auto* l = new QVBoxLayout(this);
    auto* leiste = BeendenLeiste(this);
    acStart_ = leiste->addAction(QStringLiteral("Import starten"));
    acStart_->setObjectName("acImportStarten");
    connect(acStart_, &QAction::triggered, this, [this] { ImportStarten(); });
    l->addWidget(leiste);
    tabs_ = new QTabWidget;
    auto* parameter = new QWidget;
    auto* pl = new QVBoxLayout(parameter);
    cbErsetzen_ = new QCheckBox(QStringLiteral("vorhandene Bankdaten ersetzen"));
    pl->addWidget(cbErsetzen_);
    pl->addStretch();
    tabs_->addTab(parameter, QStringLiteral("Parameter"));
    log_ = new QPlainTextEdit;
    log_->setObjectName("meLog");
    log_->setReadOnly(true);
    tabs_->addTab(log_, QStringLiteral("  Log  "));
    l->addWidget(tabs_, 1);
    resize(720, 480);
}

// The old log is cleared only once a file is chosen, so cancelling keeps it readable. Index 1 is
// the log tab.
void TfrImportBankdatenCsv::ImportStarten() {
    const std::filesystem::path datei = wahl_ ? wahl_() : std::filesystem::path();
    if (datei.empty())
        return;
    log_->clear();
    tabs_->setCurrentIndex(1);
    TImportBankdatenCsv imp(dm_, [this](const std::string& z) {
        log_->appendPlainText(QString::fromStdString(z));
        // Without this the lines would appear only after the import. User input is held back, so
        // no click can reach the window in the middle of a run.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    // Has to be set before Importiere starts.
    imp.ersetzen = cbErsetzen_->isChecked();
    acStart_->setEnabled(false);
    Melde(this, [&] { imp.Importiere(datei); });
    acStart_->setEnabled(true);
}

}  // namespace ymo::client::billing
