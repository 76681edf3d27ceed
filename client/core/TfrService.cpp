/*
 * Runs a modal service dialog whose tab pages provision a new installation, set the local transfer
 * position, anonymise the database and create program shortcuts. A click handler checks its input,
 * has an administrator confirm it (the shortcut page asks nobody), does the work in the GUI thread
 * and reports by message or log. The long runs pump the event loop to keep the window painted, so
 * clicks can arrive in the middle of one. The shared flag busy_ guards against that: setBusy
 * raises it around a run, and the handlers, reject and closeEvent return early while it is set.
 */
#include "client/core/TfrService.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <charconv>

#include "client/core/AdminBestaetigung.h"
#include "client/core/ShellLinks.h"
#include "client/core/Tdm1.h"
#include "client/core/TdmAnonymisieren.h"
#include "client/core/VitLibXE.h"

namespace ymo::client {

namespace {

// The parent owns the log, so nobody deletes it by hand. The object name is how the widget can be
// found from outside through Qt's findChild.
QPlainTextEdit* makeLog(QWidget* parent, const char* name) {
    auto* log = new QPlainTextEdit(parent);
    log->setObjectName(QString::fromLatin1(name));
    log->setReadOnly(true);
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return log;
}

// Scrolls to the end after each line, so the newest entry is in view even if the user had scrolled
// up.
void appendLine(QPlainTextEdit* log, const std::string& text) {
    log->appendPlainText(QString::fromStdString(text));
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}

// A whole number from 0 on; `port` style: anything else gives nothing.
bool parseNonNegative(const std::string& text, int& value) {
    // from_chars would accept a leading minus, so "-0" would pass as 0 without this test. Empty
    // text is refused here too.
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return false;
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Both tests are needed: "12a" converts without an error but stops at the "a", while
    // "3000000000" consists of digits only and fails because it exceeds int. Blanks are not
    // skipped, so callers trim first. On failure value keeps what it held.
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    value = v;
    return true;
}

}  // namespace

// Blank input counts as position 0 and is valid; otherwise the trimmed text must be a whole number
// from 0 on. So "  42 " gives 42 and "   " gives 0, while "-1" returns false and leaves TransferID
// untouched.
bool ParseTransferId(const std::string& text, int& TransferID) {
    const QString t = QString::fromStdString(text).trimmed();
    if (t.isEmpty()) {
        TransferID = 0;
        return true;
    }
    return parseNonNegative(t.toStdString(), TransferID);
}

// Builds the pages in a fixed order that showShortcutOnly relies on by index; a page inserted
// before the last one would shift it. The buttons are connected after all widgets exist, and the
// stored transfer position is read last because it needs its field.
TfrService::TfrService(Services services, QWidget* parent)
    : QDialog(parent), s_(std::move(services)) {
    setObjectName(QStringLiteral("frService"));
    setWindowTitle(QStringLiteral("YMO-Client Service"));
    setModal(true);

    btBeenden_ = new QToolButton(this);
    btBeenden_->setObjectName(QStringLiteral("btBeenden"));
    btBeenden_->setText(QStringLiteral("Beenden"));
    btBeenden_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* toolbar = new QHBoxLayout;
    toolbar->addWidget(btBeenden_);
    toolbar->addStretch();

    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("pcService"));

    // ---- "Erstausstattung"
    {
        auto* page = new QWidget;
        auto* group = new QGroupBox(
            QStringLiteral("notwendige Daten für das erstellen einer Erstausstattung"), page);
        edNummer_ = new QLineEdit(group);
        edNummer_->setObjectName(QStringLiteral("edInstallationsnummer"));
        edServer_ = new QLineEdit(QString::fromStdString(GetComputerNameUpper()), group);
        edServer_->setObjectName(QStringLiteral("edFBServer"));
        edPort_ = new QLineEdit(QStringLiteral("3025"), group);
        edPort_->setObjectName(QStringLiteral("edFBPort"));
        auto* form = new QFormLayout(group);
        form->addRow(QStringLiteral("Installationsnummer:"), edNummer_);
        form->addRow(QStringLiteral("FB Server:"), edServer_);
        form->addRow(QStringLiteral("FB Port:"), edPort_);
        btnErstausstattung_ = new QPushButton(QStringLiteral("Erstausstattung erzeugen"), page);
        btnErstausstattung_->setObjectName(QStringLiteral("btnErstausstattung"));
        mmLog_ = makeLog(page, "mmLog");
        auto* layout = new QVBoxLayout(page);
        layout->addWidget(group);
        layout->addWidget(btnErstausstattung_, 0, Qt::AlignLeft);
        layout->addWidget(mmLog_, 1);
        pages_->addTab(page, QStringLiteral("Erstausstattung"));
    }
    // ---- "lokale TransferID setzen"
    {
        auto* page = new QWidget;
        edTransferId_ = new QLineEdit(page);
        edTransferId_->setObjectName(QStringLiteral("edLastTransferID"));
        btnTransferId_ = new QPushButton(QStringLiteral("Speichern"), page);
        btnTransferId_->setObjectName(QStringLiteral("btnTransferIdSpeichern"));
        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("lokale LastTransferID:"), edTransferId_);
        auto* layout = new QVBoxLayout(page);
        layout->addLayout(form);
        layout->addWidget(btnTransferId_, 0, Qt::AlignLeft);
        layout->addStretch();
        pages_->addTab(page, QStringLiteral("lokale TransferID setzen"));
    }
    // ---- "DB anonymisieren"
    {
        auto* page = new QWidget;
        auto* warning = new QPlainTextEdit(page);
        warning->setObjectName(QStringLiteral("mmWarnung"));
        warning->setReadOnly(true);
        warning->setPlainText(QStringLiteral(
            "Achtung hiermit starten Sie die Anonymisierung der Datenbank. Diese kann\n"
            "nicht mehr rückgängig gemacht werden. Vor dem eigentlichen Durchlauf wird\n"
            "die Datenbank gesichert."));
        warning->setMaximumHeight(80);
        btnAnonymisieren_ = new QPushButton(QStringLiteral("Anonymisieren starten"), page);
        btnAnonymisieren_->setObjectName(QStringLiteral("btnAnonymisieren"));
        mmAnonymLog_ = makeLog(page, "mmAnonymLog");
        auto* layout = new QVBoxLayout(page);
        layout->addWidget(warning);
        layout->addWidget(btnAnonymisieren_, 0, Qt::AlignLeft);
        layout->addWidget(mmAnonymLog_, 1);
        pages_->addTab(page, QStringLiteral("DB anonymisieren"));
    }
    // ---- "Desktopverknüpfung"
    {
        auto* page = new QWidget;
        edLinkName_ = new QLineEdit(QStringLiteral("YMO-Client"), page);
        edLinkName_->setObjectName(QStringLiteral("edLinkName"));
        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("Name der Verknüpfung:"), edLinkName_);
        auto* group = new QGroupBox(QStringLiteral("folgende Verknüpfungen anlegen:"), page);
        cbDesktop_ = new QCheckBox(QStringLiteral("Desktop"), group);
        cbDesktop_->setObjectName(QStringLiteral("cbDesktop"));
        cbStartmenue_ = new QCheckBox(QStringLiteral("Startmenü"), group);
        cbStartmenue_->setObjectName(QStringLiteral("cbStartmenue"));
        auto* boxes = new QVBoxLayout(group);
        boxes->addWidget(cbDesktop_);
        boxes->addWidget(cbStartmenue_);
        btnVerknuepfung_ = new QPushButton(QStringLiteral("Verknüpfung erstellen"), page);
        btnVerknuepfung_->setObjectName(QStringLiteral("btnVerknuepfung"));
        auto* layout = new QVBoxLayout(page);
        layout->addLayout(form);
        layout->addWidget(group);
        layout->addWidget(btnVerknuepfung_, 0, Qt::AlignLeft);
        layout->addStretch();
        pages_->addTab(page, QStringLiteral("Desktopverknüpfung"));
    }

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("StatusBar"));
    statusBar_->setSizeGripEnabled(false);

    auto* main = new QVBoxLayout(this);
    main->addLayout(toolbar);
    main->addWidget(pages_, 1);
    main->addWidget(statusBar_);
    resize(640, 480);

    // Push buttons in a QDialog are auto-default, so Enter in a line edit could trigger one of
    // these actions. Switching that off means they start only on purpose.
    for (QPushButton* b :
         {btnErstausstattung_, btnTransferId_, btnAnonymisieren_, btnVerknuepfung_})
        b->setAutoDefault(false);
    // Goes through reject() and therefore through its busy check, like the Escape key.
    connect(btBeenden_, &QToolButton::clicked, this, [this] { reject(); });
    connect(btnErstausstattung_, &QPushButton::clicked, this,
            [this] { btnErstausstattungClick(); });
    connect(btnTransferId_, &QPushButton::clicked, this, [this] { btnTransferIdClick(); });
    connect(btnAnonymisieren_, &QPushButton::clicked, this, [this] { btnAnonymisierenClick(); });
    connect(btnVerknuepfung_, &QPushButton::clicked, this, [this] { btnVerknuepfungClick(); });

    // The transfer position as the settings row holds it; a database that does not
    // open leaves the field empty (the page then stores nothing it cannot).
    if (s_.dm) {
        try {
            // A NULL position shows as an empty field and a stored 0 as "0"; ParseTransferId reads
            // both back as 0.
            const db::Value& v = s_.dm->qrEinstellungen().value("LASTTRANSFERID");
            edTransferId_->setText(v.isNull() ? QString() : QString::number(v.asInt64()));
        } catch (const std::exception&) {
        }
    }
    pages_->setCurrentIndex(0);
}

// Index 3 is the shortcut page, the fourth one added. The hidden tab bar keeps the user on it and
// also serves as the mode flag: btnVerknuepfungClick closes the dialog after success when it finds
// the bar hidden.
void TfrService::showShortcutOnly() {
    pages_->setCurrentIndex(3);
    pages_->tabBar()->hide();
}

// The status bar shows just the latest line, the log keeps them all. The work runs in the GUI
// thread, so without repaint and processEvents the window would look frozen until the end. User
// input is handled here as well, which is why callers set busy_ beforehand.
void TfrService::LogMessage(const std::string& text) {
    appendLine(mmLog_, text);
    statusBar_->showMessage(QString::fromStdString(text));
    statusBar_->repaint();
    QApplication::processEvents();
}

// A path given in the services wins over the one from the data module. With neither, the result is
// an empty path.
std::filesystem::path TfrService::programPath() const {
    if (!s_.programPath.empty())
        return s_.programPath;
    return s_.dm ? s_.dm->ExePath() : std::filesystem::path();
}

// An injected confirmAdmin replaces the built-in dialog completely. Otherwise the data module
// checks the login; without one, both callbacks answer false.
bool TfrService::confirm(const std::string& action) {
    if (s_.confirmAdmin)
        return s_.confirmAdmin(this, action);
    Tdm1* dm = s_.dm;
    return ConfirmAdministrator(
        this, action,
        [dm](const std::string& u, const std::string& p) { return dm && dm->Login(u, p); },
        [dm] { return dm && dm->HasUsers(); });
}

// Disables the buttons for the length of a run. It does not nest: the first call with false
// releases everything.
void TfrService::setBusy(bool busy) {
    busy_ = busy;
    for (QWidget* w : std::initializer_list<QWidget*>{
             btnErstausstattung_, btnTransferId_, btnAnonymisieren_, btnVerknuepfung_, btBeenden_})
        w->setEnabled(!busy);
    // The loop has just enabled all buttons, so the one for anonymising must be switched off again
    // afterwards if the database is already anonymised.
    if (!busy && s_.dm && s_.dm->AnonymisierteDB())
        btnAnonymisieren_->setEnabled(false);
}

void TfrService::closeEvent(QCloseEvent* e) {
    // A provisioning or anonymisation in progress ends on its own, not half way.
    if (busy_) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Escape calls reject() directly without a close event, so the check in closeEvent alone would not
// stop it.
void TfrService::reject() {
    if (busy_)
        return;
    QDialog::reject();
}

void TfrService::btnErstausstattungClick() {
    if (busy_)
        return;
    if (s_.dm && s_.dm->FDConnection1().isOpen())
        s_.dm->FDConnection1().close();
    int lizenzId = 0;
    int port = -1;
    const std::string nummer = edNummer_->text().trimmed().toStdString();
    if (!parseNonNegative(edPort_->text().trimmed().toStdString(), port))
        port = -1;
    // Port 0 gets through parseNonNegative and is caught here, together with the -1 that stands
    // for unreadable text. So "0", "abc" and an empty field all lead to the same message about
    // missing data, and "3025" passes.
    if (nummer.empty() || port <= 0) {
        BeepMessage(kDatenFehlen);
        return;
    }
    if (!ParseInstallationsnummer(nummer, lizenzId)) {
        BeepMessage("Die Installationsnummer muss eine positive ganze Zahl sein.");
        return;
    }
    if (!confirm("Das Erzeugen einer neuen Erstausstattung"))
        return;

    setBusy(true);
    {
        // The callbacks capture this dialog, and the inner block ends the run object's life before
        // the buttons are enabled again.
        ErstausstattungsLauf lauf({s_.provision,
                                   [this](const std::string& line) { LogMessage(line); },
                                   [](const std::string& m) { BeepMessage(m); }, s_.now});
        lauf.Run(lizenzId, edServer_->text().trimmed().toStdString(), port, s_.schemaUpdate);
    }
    setBusy(false);
    // Removes the last progress line that LogMessage left in the status bar; the log on the page
    // stays.
    statusBar_->clearMessage();
}

void TfrService::btnTransferIdClick() {
    if (busy_)
        return;
    int transferId = 0;
    if (!ParseTransferId(edTransferId_->text().toStdString(), transferId)) {
        BeepMessage(kTransferIdUngueltig);
        edTransferId_->setFocus();
        return;
    }
    // Without a data module the click ends silently, before anyone is asked to confirm.
    if (!s_.dm || !confirm("Das Setzen der lokalen TransferID"))
        return;
    try {
        // The row is changed through edit and post. If either setting or posting fails, cancel
        // takes the dataset out of edit mode, so later users of the same row find no half-made
        // change, and the rethrow lets the outer handler report the error.
        db::Dataset& q = s_.dm->qrEinstellungen();
        q.edit();
        try {
            q.setValue("LASTTRANSFERID", transferId);
            q.post();
        } catch (...) {
            q.cancel();
            throw;
        }
    } catch (const std::exception& e) {
        BeepMessage(std::string("Die lokale TransferID konnte nicht gespeichert werden.\r\n") +
                    e.what());
        return;
    }
    // Shows the number as it was stored: " 007 " becomes 7 and an empty field becomes 0.
    edTransferId_->setText(QString::number(transferId));
    BeepMessage(kTransferIdGespeichert);
}

void TfrService::btnAnonymisierenClick() {
    if (busy_ || !s_.dm)
        return;
    if (!confirm("Die Anonymisierung der Datenbank"))
        return;
    Tdm1& dm = *s_.dm;
    // Must come before the run, since the callbacks below process events and would otherwise let a
    // second click start another one.
    setBusy(true);
    try {
        TdmAnonymisieren::Services as;
        as.showMessage = [](const std::string& m) { BeepMessage(m); };
        as.processMessages = [] { QApplication::processEvents(); };
        // Marks the database through the data module, whose AnonymisierteDB() the closing
        // setBusy(false) consults to decide on the button.
        as.setAnonymisierteDB = [&dm] { dm.setAnonymisierteDB(true); };
        TdmAnonymisieren anonymiser(dm.FDConnection1(), as);
        // Set before DbAnonymisieren so that its lines reach this page's own log; LogMessage would
        // write to the log of the provisioning page.
        anonymiser.setMemo([this](const std::string& line) {
            appendLine(mmAnonymLog_, line);
            QApplication::processEvents();
        });
        anonymiser.DbAnonymisieren();
    } catch (const std::exception& e) {
        // The error goes into the log as well, where it stays readable after the message is
        // dismissed. Execution then continues to setBusy(false), so the dialog can be used and
        // closed again.
        appendLine(mmAnonymLog_, std::string("[FEHLER] ") + e.what());
        BeepMessage(e.what());
    }
    setBusy(false);
}

void TfrService::btnVerknuepfungClick() {
    if (busy_)
        return;
    const std::string target = programPath().string();
    const std::string name = edLinkName_->text().toStdString();
    // The shortcut starts the program in its own folder: for a program at /opt/app/client this is
    // /opt/app.
    const std::string workDir = programPath().parent_path().string();
    const std::string description = "YMO-Client – Mitgliederverwaltung";
    try {
        // The links are created one after the other. If the second fails, the first remains, the
        // error is shown and the dialog stays open for another try.
        if (cbDesktop_->isChecked())
            CreateShellLink(target, slDesktop, "", name, description, "", workDir);
        if (cbStartmenue_->isChecked())
            CreateShellLink(target, slStartMenu, "", name, description, "", workDir);
    } catch (const std::exception& e) {
        BeepMessage(e.what());
        return;
    }
    // Closes with success just in shortcut-only mode; with the tabs visible the dialog stays open
    // for further work.
    if (pages_->tabBar()->isHidden())
        accept();
}

}  // namespace ymo::client
