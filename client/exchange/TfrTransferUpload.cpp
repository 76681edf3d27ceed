#include "client/exchange/TfrTransferUpload.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <exception>

#include "platform/db/Statement.h"

namespace ymo::exchange {

namespace {
constexpr int kNoteMax = 255;  // MVMITTEILUNG
constexpr const char* kVorschauFehlt =
    "Die Abrechnungsvorschau ist in dieser Programmversion noch nicht enthalten.";

// Re-enables the dialog however the run ends.
struct Reenable {
    QWidget* w;
    ~Reenable() { w->setEnabled(true); }
};
}  // namespace

void ZeigeLogZeile(QPlainTextEdit* log, QStatusBar* status, const std::string& text) {
    const QString line = QString::fromStdString(text);
    log->appendPlainText(line);
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
    if (line.isEmpty())
        status->clearMessage();
    else
        status->showMessage(line);
    status->repaint();
}

TfrTransferUpload::TfrTransferUpload(TransferUmgebung u, QWidget* parent)
    : QDialog(parent), u_(std::move(u)) {
    setObjectName("frTransferUpload");
    setWindowTitle("Daten senden");
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(640, 480);
    toolbar_ = new QToolBar(this);
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    acBeenden_ = toolbar_->addAction("Beenden");
    acBeenden_->setObjectName("acBeenden");
    acVorschau_ = toolbar_->addAction("Abrechnungsvorschau");
    acVorschau_->setObjectName("acAbrechnungsvorschau");
    acUpload_ = toolbar_->addAction("Upload starten");
    acUpload_->setObjectName("acUpload");

    pages_ = new QTabWidget(this);
    memo_ = new QPlainTextEdit(pages_);
    memo_->setObjectName("memoMitteilung");
    log_ = new QPlainTextEdit(pages_);
    log_->setObjectName("memoLog");
    log_->setReadOnly(true);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pages_->addTab(memo_, "Mitteilung an den Mitgliederverwalter");
    pages_->addTab(log_, "Übertragungsprotokoll");
    status_ = new QStatusBar(this);
    status_->setSizeGripEnabled(false);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(toolbar_);
    lay->addWidget(pages_, 1);
    lay->addWidget(status_);

    acVorschau_->setVisible(u_.level == ymo::client::ltVerein);
    pages_->setCurrentIndex(0);
    acUpload_->setEnabled(!u_.anonymisiert);
    db::Value note =
        u_.conn->scalar("SELECT MVMITTEILUNG FROM EINSTELLUNGEN WHERE EINSTELLUNGID = 1");
    note_ = QString::fromStdString(note.asStringOr(""));
    memo_->setPlainText(note_);

    u_.log = [this](const std::string& t) { LogMessage(t); };
    u_.beginWork = [this] {
        pages_->setCurrentIndex(1);
        setEnabled(false);
        QApplication::processEvents();
    };
    connect(acBeenden_, &QAction::triggered, this, &QDialog::reject);
    connect(acUpload_, &QAction::triggered, this, [this] { acUploadExecute(); });
    connect(acVorschau_, &QAction::triggered, this, [this] {
        if (abrechnungsvorschau)
            abrechnungsvorschau();
        else if (u_.message)
            u_.message(kVorschauFehlt);
    });
}

void TfrTransferUpload::LogMessage(const std::string& text) {
    ZeigeLogZeile(log_, status_, text);
}

bool TfrTransferUpload::noteSpeichern() {
    const QString text = memo_->toPlainText();
    if (text == note_)
        return true;
    if (text.size() > kNoteMax) {
        if (u_.message)
            u_.message("Die Mitteilung an den Mitgliederverwalter ist zu lang (höchstens " +
                       std::to_string(kNoteMax) + " Zeichen).");
        return false;
    }
    u_.conn->execute("UPDATE EINSTELLUNGEN SET MVMITTEILUNG = :M WHERE EINSTELLUNGID = 1",
                     {{"M", text.isEmpty() ? db::Value() : db::Value(text.toStdString())}});
    note_ = text;
    return true;
}

void TfrTransferUpload::acUploadExecute() {
    Reenable reenable{this};
    try {
        if (u_.anonymisiert) {
            if (u_.message)
                u_.message(kTransferDeaktiviert);
            return;
        }
        if (!noteSpeichern())
            return;
        ergebnis_ = Hochladen(u_);
    } catch (const std::exception& e) {
        LogMessage(std::string("[FEHLER] ") + e.what());
        if (u_.message)
            u_.message(e.what());
    }
}

void TfrTransferUpload::DORVpaketieren() {
    exchange::DORVpaketieren(*u_.conn, u_.log);
}

}  // namespace ymo::exchange
