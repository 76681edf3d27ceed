#include "client/exchange/TfrTransferDownload.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QStatusBar>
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

void TfrTransferDownload::acDownloadExecute() {
    try {
        ergebnis_ = Herunterladen(u_, d_);
    } catch (const std::exception& e) {
        LogMessage(std::string("[FEHLER] ") + e.what());
        if (u_.message)
            u_.message(e.what());
    }
}

}  // namespace ymo::exchange
