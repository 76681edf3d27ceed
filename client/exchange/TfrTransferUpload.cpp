/*
 * Holds the send dialog and the means by which both transfer dialogs stay responsive during a run.
 * acUploadExecute stores the note and calls Hochladen on the UI thread; a server wait that goes
 * through ServerWache::warten ends up in WarteAufServer, which moves the blocking call to a worker
 * thread and runs a nested event loop. A click delivered by that loop can reach reject(), which
 * raises the cancel flag through TransferLaufWache and leaves the dialog open. The stopped dialog
 * closes after the run has returned.
 */
#include "client/exchange/TfrTransferUpload.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <exception>
#include <thread>

#include "platform/db/Statement.h"

namespace ymo::exchange {

namespace {
constexpr int kNoteMax = 255;  // MVMITTEILUNG
constexpr const char* kVorschauFehlt =
    "Die Abrechnungsvorschau ist in dieser Programmversion noch nicht enthalten.";

}  // namespace

void ZeigeLogZeile(QPlainTextEdit* log, QStatusBar* status, const std::string& text) {
    const QString line = QString::fromStdString(text);
    log->appendPlainText(line);
    // Keeps the newest line in view, even when the user has scrolled up.
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
    if (line.isEmpty())
        status->clearMessage();
    else
        status->showMessage(line);
    status->repaint();
    log->viewport()->repaint();
}

// Returns only after `work` has ended, yet the calling thread goes on handling events, so dialog
// slots can run in the middle of a transfer. Callers must be ready for that re-entry; the laeuft()
// tests in the dialogs keep a second run from starting.
void WarteAufServer(const std::string& was, const std::function<void()>& work, QStatusBar* status,
                    std::atomic<bool>& abbrechen) {
    std::atomic<bool> fertig{false};
    std::exception_ptr fehler;
    std::thread t([&] {
        try {
            work();
        } catch (...) {
            fehler = std::current_exception();
        }
        // Reached after the catch as well, so a throwing `work` ends the wait just like a normal
        // return.
        fertig = true;
    });
    const QString zuletzt = status ? status->currentMessage() : QString();
    QEventLoop loop;
    QElapsedTimer seit;
    seit.start();
    QTimer poll;
    poll.setInterval(20);
    // The worker never touches the loop; this timer looks at `fertig` every 20 ms and quits the
    // loop from its own thread. Seconds are cut to whole numbers: 2340 ms shows as "2 s".
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (fertig) {
            loop.quit();
            return;
        }
        if (status && seit.elapsed() >= 1000)
            status->showMessage(QStringLiteral("Warten auf Antwort %1 … %2 s")
                                    .arg(QString::fromStdString(was))
                                    .arg(seit.elapsed() / 1000));
    });
    poll.start();
    // Work that is already done needs no loop. If it finishes between this test and exec(), the
    // next tick still ends the loop.
    if (!fertig)
        loop.exec();
    if (!fertig)
        abbrechen = true;  // the application is ending: the loop was left early
    // The join must come before `fehler` is read and before the locals captured by reference go
    // out of scope. Destroying a std::thread that is still joinable would terminate the program.
    t.join();
    if (status && seit.elapsed() >= 1000)
        status->showMessage(zuletzt);
    if (fehler)
        std::rethrow_exception(fehler);
}

std::shared_ptr<ServerWache> TransferLaufWache::neu(QStatusBar* status) {
    wache_ = std::make_shared<ServerWache>();
    schliessen_ = false;
    // The closure is stored inside the very object it refers to, so it holds a plain pointer; a
    // shared_ptr here would be a cycle that never frees the object.
    ServerWache* w = wache_.get();
    wache_->warten = [status, w](const std::string& was, const std::function<void()>& work) {
        WarteAufServer(was, work, status, w->abbrechen);
    };
    return wache_;
}

// Raises flags and returns at once; the run itself ends later, when the transfer notices the
// request. Without a run nothing changes, and the false lets reject() close the dialog normally.
bool TransferLaufWache::abbrechen() {
    if (!laeuft_)
        return false;
    if (wache_)
        wache_->abbrechen = true;
    schliessen_ = true;
    return true;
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
    // The page change has to be painted before the blocking work starts, hence the explicit event
    // processing. laeuft_ is already set here, so a click on "Beenden" handled now stops the run
    // instead of closing the dialog.
    u_.beginWork = [this] {
        pages_->setCurrentIndex(1);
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

// False means the note was refused and the send must not start. The length is counted in UTF-16
// units: 255 pass, 256 are refused before the database is touched. An emptied note is stored as
// NULL, which the constructor reads back as empty text, so it does not count as an edit next time.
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

void TfrTransferUpload::setLaeuft(bool on) {
    // While a run is in hand only "Beenden" stays: it stops the run.
    wache_.setLaeuft(on);
    acUpload_->setEnabled(!on && !u_.anonymisiert);
    acVorschau_->setEnabled(!on);
    memo_->setReadOnly(on);
}

void TfrTransferUpload::reject() {
    if (wache_.abbrechen()) {
        LogMessage("Die Übertragung wird abgebrochen …");
        return;
    }
    QDialog::reject();
}

void TfrTransferUpload::acUploadExecute() {
    if (wache_.laeuft())
        return;
    setLaeuft(true);
    // Ends the running state on every way out of this function, including the early returns inside
    // the try block.
    struct Ende {
        TfrTransferUpload* d;
        ~Ende() { d->setLaeuft(false); }
    } ende{this};
    u_.wache = wache_.neu(status_);
    try {
        // The disabled button does not cover direct calls of this public method, so the test is
        // repeated here.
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
    // The timer fires after `ende` has cleared the running state.
    if (wache_.schliessenNachLauf())
        QTimer::singleShot(0, this, [this] { QDialog::reject(); });
}

void TfrTransferUpload::DORVpaketieren() {
    // The qualification is needed: inside the class the method of the same name hides the free
    // function.
    exchange::DORVpaketieren(*u_.conn, u_.log);
}

}  // namespace ymo::exchange
