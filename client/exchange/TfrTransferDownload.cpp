/*
 * Runs a fetch from a dialog and keeps that dialog open until the run has ended. The button
 * handler calls Herunterladen on the UI thread, and its log lines come back through u_.log into
 * the memo and the status bar. wache_ links the two halves: during a run reject() merely asks it
 * to stop, and the handler closes the dialog once the call has returned.
 */
#include "client/exchange/TfrTransferDownload.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <exception>

#include "client/exchange/TfrTransferUpload.h"

namespace ymo::exchange {

TfrTransferDownload::TfrTransferDownload(TransferUmgebung u, DownloadDienste d, QWidget* parent)
    : QDialog(parent), u_(std::move(u)), d_(std::move(d)) {
    setObjectName("frTransferDownload");
    setWindowTitle("Daten abholen");
    resize(640, 480);
    toolbar_ = new QToolBar(this);
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    acBeenden_ = toolbar_->addAction("Beenden");
    acBeenden_->setObjectName("acBeenden");
    acDownload_ = toolbar_->addAction("Download starten");
    acDownload_->setObjectName("acDownload");
    log_ = new QPlainTextEdit(this);
    log_->setObjectName("memoLog");
    log_->setReadOnly(true);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    status_ = new QStatusBar(this);
    status_->setSizeGripEnabled(false);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(toolbar_);
    lay->addWidget(log_, 1);
    lay->addWidget(status_);

    u_.log = [this](const std::string& t) { LogMessage(t); };
    connect(acBeenden_, &QAction::triggered, this, &QDialog::reject);
    connect(acDownload_, &QAction::triggered, this, [this] { acDownloadExecute(); });
}

void TfrTransferDownload::LogMessage(const std::string& text) {
    ZeigeLogZeile(log_, status_, text);
}

void TfrTransferDownload::reject() {
    if (wache_.abbrechen()) {
        LogMessage("Die Übertragung wird abgebrochen …");
        return;
    }
    QDialog::reject();
}

void TfrTransferDownload::acDownloadExecute() {
    if (wache_.laeuft())
        return;
    // While a run is in hand only "Beenden" stays: it stops the run.
    wache_.setLaeuft(true);
    acDownload_->setEnabled(false);
    // A fresh cancel flag for each run, so a stopped run cannot stop the next one. It must be in
    // u_ before Herunterladen hands it to the controller.
    u_.wache = wache_.neu(status_);
    try {
        // An exception leaves ergebnis_ with the result of the run before.
        ergebnis_ = Herunterladen(u_, d_);
    } catch (const std::exception& e) {
        LogMessage(std::string("[FEHLER] ") + e.what());
        if (u_.message)
            u_.message(e.what());
    }
    wache_.setLaeuft(false);
    acDownload_->setEnabled(true);
    // The zero timer defers the close until this handler has returned to the event loop.
    if (wache_.schliessenNachLauf())
        QTimer::singleShot(0, this, [this] { QDialog::reject(); });
}

}  // namespace ymo::exchange
