/*
 * Dialog that runs the complete import for one club, with a welcome page and a log page. The start
 * button locates the database and runs ImportDORVVerein on it while its log lines arrive on the
 * log page, then shows the closing message and the shortcut page and closes the dialog. A
 * cancelled file choice or an exception leaves the dialog open, so the import can be started
 * again.
 */
#include "client/legacyimport/TfrImportDORVVereinDemo.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/core/TfrService.h"
#include "client/legacyimport/TfrImportDORVwin.h"
#include "platform/access/MdbDatabase.h"
#include "platform/db/Statement.h"

namespace ymo::client::importdorv {

// An empty opener falls back to reading the file with MdbDatabase. The locate services are judged
// by snapshot alone: without it the whole set is replaced by the desktop one, even if other
// members were given.
TfrImportDORVVereinDemo::TfrImportDORVVereinDemo(Tdm1& dm, QWidget* owner,
                                                 access::AccessOpener opener, LocateServices locate)
    : QDialog(owner),
      dm_(dm),
      opener_(opener ? std::move(opener) : access::AccessOpener(&access::MdbDatabase::open)),
      locate_(locate.snapshot ? std::move(locate) : DesktopLocateServices(dm, this)) {
    openShortcuts = [&dm](QWidget* owner) {
        TfrService::Services s;
        s.dm = &dm;
        TfrService frService(s, owner);
        frService.showShortcutOnly();
        frService.exec();
    };
    setWindowTitle(QStringLiteral("frImportDORVWin"));
    auto* layout = new QVBoxLayout(this);
    auto* toolbar = new QToolBar(this);
    toolbar->setMovable(false);
    toolbar->addAction(QStringLiteral("Beenden"), this, &QDialog::reject);
    layout->addWidget(toolbar);
    pages_ = new QTabWidget(this);
    layout->addWidget(pages_);
    auto* welcome = new QWidget;
    auto* wl = new QVBoxLayout(welcome);
    auto* text = new QTextBrowser;
    text->setHtml(QStringLiteral(
        "<p>Mit diesem Import werden die Daten Ihres Vereins einmalig aus der Datenbank von "
        "DORV-Win übernommen: Mitglieder mit Pässen und Kontaktdaten, Zweitmitgliedschaften, "
        "Disziplinen und alles, was der Import aus DORV-Win sonst übernimmt.</p>"
        "<p>Ein Verein, der DORV-Win nicht genutzt hat, kann stattdessen den Anfangsdatenbestand "
        "importieren, den er von seinem Gau erhalten hat (tragvd.mdb oder tragvd.zip).</p>"
        "<p><b>Hinweis:</b> Die Datenbank von DORV-Win wird dabei nicht verändert.</p>"
        "<p>Mit „Import starten“ unten geht es weiter.</p>"));
    wl->addWidget(text);
    btStart_ = new QPushButton(QStringLiteral("Import starten"));
    wl->addWidget(btStart_);
    pages_->addTab(welcome, QStringLiteral("Willkommen"));
    memo_ = new QPlainTextEdit;
    memo_->setReadOnly(true);
    pages_->addTab(memo_, QStringLiteral(" Log "));
    connect(btStart_, &QPushButton::clicked, this, [this] { acImportDORVwinDBExecute(); });
    pages_->setCurrentIndex(0);
}

void TfrImportDORVVereinDemo::acImportDORVwinDBExecute() {
    try {
        auto database = locateDatabase(locate_);
        if (!database)
            return;
        // Reached only with a database in hand, so after a cancelled search the page shown stays
        // as it was.
        pages_->setCurrentWidget(memo_);
        ImportDORVVerein import(dm_, opener_);
        import.steps().Memo = [this](const std::string& line) {
            memo_->appendPlainText(QString::fromStdString(line));
    };
    import.ProcessMessages = [] { QCoreApplication::processEvents();
};
// The window of the selective import is never shown: its drop-down keeps
// the first member type above 0.
auto typ = dm_.FDConnection1().scalar(
    "SELECT FIRST 1 MITGLIEDSTYPID FROM MITGLIEDSTYPEN WHERE MITGLIEDSTYPID > 0 ORDER BY "
    "MITGLIEDSTYPID");
// With no member type above 0 the setting stays unset, and the step for members of other branches
// does nothing.
if (!typ.isNull())
    import.steps().SchwarzMitgliedsTyp = static_cast<int>(typ.asInt64());
// ExePath with its extension exchanged or added: /opt/app/client becomes /opt/app/client.log.
auto logFile = dm_.ExePath();
logFile.replace_extension(".log");
import.run(*database, logFile);
dm_.App().showMessage(import.abschlussMeldung());
// openShortcuts may be emptied or replaced from outside; it runs before accept, while this dialog
// is still open to be its parent.
if (openShortcuts)
    openShortcuts(this);
accept();
}  // namespace ymo::client::importdorv
catch (const std::exception& e) {
    dm_.App().showMessage(e.what());
}
}

}  // namespace ymo::client::importdorv
