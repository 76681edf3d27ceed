/*
 * Builds a modal dialog with a welcome page and a log page and runs the provisioning from it. A
 * click or Enter leads to btnDownloadClick, which checks the number, switches to the log and calls
 * ErstausstattungsLauf::Run directly in the handler. The run reports through LogMessage, which
 * pumps the event loop so that the window stays painted. User input can therefore arrive in the
 * middle of a run, and running_ is the flag that closing, rejecting and starting all test first.
 */
#include "client/core/TfrWillkommen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include "client/core/VitLibXE.h"

namespace ymo::client {

namespace {

// The text names the button by its label, so change it together with the label of btnDownload_. It
// is read with fromUtf8 because of the umlauts.
const char* kWillkommenText =
    "<h2>Willkommen beim YMO-Client</h2>"
    "<p>Diese Installation wird jetzt eingerichtet. Dafür benötigen Sie:</p>"
    "<ul><li>die <b>Installationsnummer</b>, die Sie vom Verband erhalten haben, und</li>"
    "<li>eine <b>Internetverbindung</b>.</li></ul>"
    "<p>Bitte geben Sie unten Ihre Installationsnummer ein und klicken Sie auf "
    "<b>\"Download starten\"</b>. Die Datenbank wird dann angelegt und alle Daten Ihrer "
    "Organisation werden vom Server geladen.</p>"
    "<p><b>Bitte beachten Sie:</b> Der erste Download dauert je nach Rechner und "
    "Internetverbindung etwa 5 bis 15 Minuten.</p>";

}  // namespace

TfrWillkommen::TfrWillkommen(Services services, QWidget* parent)
    : QDialog(parent), s_(std::move(services)) {
    setObjectName(QStringLiteral("frWillkommen"));
    setWindowTitle(QStringLiteral("YMO-Client Ersteinrichtung"));
    setModal(true);

    btBeenden_ = new QToolButton(this);
    btBeenden_->setObjectName(QStringLiteral("btBeenden"));
    btBeenden_->setText(QStringLiteral("Beenden"));
    btBeenden_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* toolbar = new QHBoxLayout;
    toolbar->addWidget(btBeenden_);
    toolbar->addStretch();

    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("pcWillkommen"));

    auto* pageWelcome = new QWidget;
    welcome_ = new QTextBrowser(pageWelcome);
    welcome_->setObjectName(QStringLiteral("reWillkommen"));
    welcome_->setHtml(QString::fromUtf8(kWillkommenText));
    welcome_->setReadOnly(true);
    edNummer_ = new QLineEdit(pageWelcome);
    edNummer_->setObjectName(QStringLiteral("edInstallationsnummer"));
    btnDownload_ = new QPushButton(QStringLiteral("Download starten"), pageWelcome);
    btnDownload_->setObjectName(QStringLiteral("btnDownload"));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Installationsnummer:"), pageWelcome));
    row->addWidget(edNummer_);
    row->addWidget(btnDownload_);
    auto* welcomeLayout = new QVBoxLayout(pageWelcome);
    welcomeLayout->addWidget(welcome_, 1);
    welcomeLayout->addLayout(row);
    pages_->addTab(pageWelcome, QStringLiteral("Willkommen"));

    auto* pageLog = new QWidget;
    mmLog_ = new QPlainTextEdit(pageLog);
    mmLog_->setObjectName(QStringLiteral("mmLog"));
    mmLog_->setReadOnly(true);
    mmLog_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* logLayout = new QVBoxLayout(pageLog);
    logLayout->addWidget(mmLog_);
    // The order of the addTab calls matters: btnDownloadClick opens this page by its index 1.
    pages_->addTab(pageLog, QStringLiteral(" Log "));

    auto* main = new QVBoxLayout(this);
    main->addLayout(toolbar);
    main->addWidget(pages_, 1);
    resize(640, 480);

    connect(btBeenden_, &QToolButton::clicked, this, [this] { reject(); });
    connect(btnDownload_, &QPushButton::clicked, this, [this] { btnDownloadClick(); });
    // QLineEdit passes Enter on to the dialog after this signal, and the dialog would then press
    // an auto-default button as well.
    connect(edNummer_, &QLineEdit::returnPressed, this, [this] { btnDownloadClick(); });
    // Enter in the number field must not close the dialog.
    btnDownload_->setAutoDefault(false);
    pages_->setCurrentIndex(0);
}

// Centres on each show, using the frame size so that the title bar counts; without a primary
// screen the position stays as it is.
void TfrWillkommen::showEvent(QShowEvent* e) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    QDialog::showEvent(e);
    edNummer_->setFocus();
}

void TfrWillkommen::closeEvent(QCloseEvent* e) {
    // While the provisioning runs the window only paints; it ends with the run.
    if (running_) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Escape and "Beenden" both end here, so this one test covers them during a run.
void TfrWillkommen::reject() {
    if (running_)
        return;
    QDialog::reject();
}

void TfrWillkommen::LogMessage(const std::string& text) {
    mmLog_->appendPlainText(QString::fromStdString(text));
    mmLog_->verticalScrollBar()->setValue(mmLog_->verticalScrollBar()->maximum());
    QApplication::processEvents();
}

void TfrWillkommen::btnDownloadClick() {
    // Disabling the button is not enough: the number field stays enabled, and Enter in it can
    // arrive through LogMessage during a run.
    if (running_)
        return;
    // Calling an empty std::function would throw, so the service is optional.
    if (s_.closeSharedConnection)
        s_.closeSharedConnection();
    // A number of blanks only counts as missing, and " 12 " is parsed as "12".
    const std::string text = edNummer_->text().trimmed().toStdString();
    if (text.empty()) {
        BeepMessage(kNummerFehlt);
        edNummer_->setFocus();
        return;
    }
    int lizenzId = 0;
    if (!ParseInstallationsnummer(text, lizenzId)) {
        BeepMessage(kNummerUngueltig);
        edNummer_->setFocus();
        edNummer_->selectAll();
        return;
    }

    pages_->setCurrentIndex(1);
    // Must be set before Run, since the first log line already lets events in.
    running_ = true;
    btnDownload_->setEnabled(false);
    btBeenden_->setEnabled(false);
    bool ok = false;
    {
        // The inner block destroys the run, whose callbacks hold this dialog, before the dialog is
        // unlocked.
        ErstausstattungsLauf lauf({s_.provision,
                                   [this](const std::string& line) { LogMessage(line); },
                                   [](const std::string& m) { BeepMessage(m); }, s_.now});
        ok = lauf.Run(lizenzId, "", 0, &TfrWillkommen::DBStructurUpdate);
    }
    running_ = false;
    btnDownload_->setEnabled(true);
    btBeenden_->setEnabled(true);
    if (!ok) {
        // The installation has no database: the dialog stays with the log of what
        // went wrong, for another number or "Beenden".
        return;
    }

    BeepMessage(kDownloadAbgeschlossen);
    // The shortcuts dialog gets this one as its owner, so accept() comes only after it returns.
    if (s_.openShortcuts)
        s_.openShortcuts(this);
    accept();
}

}  // namespace ymo::client
