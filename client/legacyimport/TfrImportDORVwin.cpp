/*
 * Dialog for the selective import: tick boxes for the steps, a choice of member type for members
 * of other branches, and a log page. The constructor builds the boxes and hides or disables those
 * that the licence level or the member types in the database rule out. The start button turns the
 * boxes into ImportDORVwin options and runs them on the located database. The dialog stays open
 * afterwards, so further runs add to the same log. The desktop services for finding the database
 * are also made here, and the one-club dialog uses them too.
 */
#include "client/legacyimport/TfrImportDORVwin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/access/MdbDatabase.h"
#include "platform/db/Statement.h"

namespace ymo::client::importdorv {

// The services keep dm by reference and parent as a bare pointer, so both must outlive them. now
// is left unset, and locateDatabase then takes the system clock.
LocateServices DesktopLocateServices(Tdm1& dm, QWidget* parent) {
    LocateServices s;
    s.snapshot = [] {
        TProcesses list;
        list.ReadSystem();
        return list;
    };
    s.notice = [&dm](const std::string& m) { dm.App().showMessage(m); };
    // The filter passed in goes unused: it separates caption and names by a bar, while Qt expects
    // the patterns in parentheses after the caption.
    s.askFile = [parent](const std::string&) -> std::optional<std::string> {
        // The older program's names; any case, as its Windows folder had them.
        auto file = QFileDialog::getOpenFileName(
            parent, QString(), QString(),
            QStringLiteral("Access Datenbank (dorvvd.mdb tragvd.mdb tragvd.zip DORVVD.MDB "
                           "TRAGVD.MDB TRAGVD.ZIP)"));
        // Qt reports a cancelled dialog as an empty name.
        if (file.isEmpty())
            return std::nullopt;
        return file.toStdString();
    };
    return s;
}

TfrImportDORVwin::TfrImportDORVwin(Tdm1& dm, QWidget* owner, access::AccessOpener opener,
                                   LocateServices locate)
    : QDialog(owner),
      dm_(dm),
      opener_(opener ? std::move(opener) : access::AccessOpener(&access::MdbDatabase::open)),
      locate_(locate.snapshot ? std::move(locate) : DesktopLocateServices(dm, this)) {
    setWindowTitle(QStringLiteral("frImportDORVWin"));
    auto* layout = new QVBoxLayout(this);
    auto* toolbar = new QToolBar(this);
    toolbar->setMovable(false);
    toolbar->addAction(QStringLiteral("Beenden"), this, &QDialog::reject);
    layout->addWidget(toolbar);
    pages_ = new QTabWidget(this);
    layout->addWidget(pages_);

    auto* settings = new QWidget;
    auto* sl = new QVBoxLayout(settings);
    auto* group = new QGroupBox(QStringLiteral("aus DORV-Win DB importieren:"));
    auto* gl = new QVBoxLayout(group);
    // The caption is also the key in options_, and the constructor and acImportDORVwinDBExecute
    // look boxes up by it. Changing a caption here means changing it in those look-ups too.
    auto add = [&](const char* caption, QLayout* into) {
        auto* cb = new QCheckBox(QString::fromUtf8(caption));
        cb->setChecked(true);
        into->addWidget(cb);
        options_[caption] = cb;
        return cb;
    };
    add("Bankdaten Mitglieder", gl);
    add("Bankdaten Vereine", gl);
    add("Zusatzfelder", gl);
    pnSpartenfremd_ = new QWidget;
    auto* pl = new QVBoxLayout(pnSpartenfremd_);
    pl->setContentsMargins(0, 0, 0, 0);
    add("spartenfremde Mitglieder", pl);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("importieren als:")));
    cbTypen_ = new QComboBox;
    row->addWidget(cbTypen_);
    pl->addLayout(row);
    gl->addWidget(pnSpartenfremd_);
    for (const char* c :
         {"Interessen", "Ehrungen", "Eintritts-/Austrittsdatum aktualisieren",
          "Historie u. Bemerkung aktualisieren", "Funktionäre", "Beitragsklassen / Preislisten"})
        add(c, gl);
    sl->addWidget(group);
    btStart_ = new QPushButton(QStringLiteral("Import starten"));
    sl->addWidget(btStart_);
    sl->addStretch();
    pages_->addTab(settings, QStringLiteral("Einstellungen"));
    memo_ = new QPlainTextEdit;
    memo_->setReadOnly(true);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pages_->addTab(memo_, QStringLiteral(" Log "));
    connect(btStart_, &QPushButton::clicked, this, [this] { acImportDORVwinDBExecute(); });

    // What the level offers.
    auto level = dm_.LizenzTyp();
    pnSpartenfremd_->setVisible(level == ltVerein);
    if (level == ltVerein) {
        // Hiding alone would not do: the start reads the tick and not the visibility, so a hidden
        // box is unticked as well.
        option("Bankdaten Vereine")->setChecked(false);
        option("Bankdaten Vereine")->setVisible(false);
    }
    if (level == ltGau) {
        option("Bankdaten Mitglieder")->setChecked(false);
        option("Bankdaten Mitglieder")->setVisible(false);
    }
    db::Statement st(dm_.FDConnection1(),
                     "SELECT MITGLIEDSTYPID, MITGLIEDSTYP FROM MITGLIEDSTYPEN WHERE "
                     "MITGLIEDSTYPID > 0 ORDER BY MITGLIEDSTYPID");
    st.execute();
    // Each entry carries its MITGLIEDSTYPID as data, so the import gets the ID and not the
    // position: with types 3 and 7, picking the second gives 7.
    while (st.fetch())
        cbTypen_->addItem(QString::fromStdString(st.getString(1)),
                          static_cast<int>(st.getInt64(0)));
    // Without a type to assign, the box is disabled too, which keeps acImportDORVwinDBExecute from
    // setting SchwarzMitgliedsTyp.
    if (cbTypen_->count() == 0) {
        option("spartenfremde Mitglieder")->setChecked(false);
        option("spartenfremde Mitglieder")->setEnabled(false);
    } else {
        cbTypen_->setCurrentIndex(0);
    }
    pages_->setCurrentIndex(0);
}

void TfrImportDORVwin::acImportDORVwinDBExecute() {
    try {
        auto database = locateDatabase(locate_);
        if (!database)
            return;
        pages_->setCurrentWidget(memo_);
        ImportDORVwin import(dm_, opener_);
        import.AccDbFilename = *database;
        import.Memo = [this](const std::string& line) {
            memo_->appendPlainText(QString::fromStdString(line));
    };
    // Outside ltVerein the panel is only hidden; its box may still be ticked and enabled, so type
    // and option are passed on and run has to weigh the level.
    if (option("spartenfremde Mitglieder")->isEnabled() && cbTypen_->currentIndex() >= 0)
        import.SchwarzMitgliedsTyp = cbTypen_->currentData().toInt();
    auto on = [this](const char* c) { return option(c)->isChecked(); };
    // Optionen starts with every field true, so a field without a line here would stay switched on
    // whatever the window shows.
    ImportDORVwin::Optionen o;
    o.BankdatenMitglieder = on("Bankdaten Mitglieder");
    o.BankdatenVereine = on("Bankdaten Vereine");
    o.Zusatzfelder = on("Zusatzfelder");
    o.SpartenfremdeMitglieder = on("spartenfremde Mitglieder");
    o.Interessen = on("Interessen");
    o.Ehrungen = on("Ehrungen");
    o.EintrittsDatum = on("Eintritts-/Austrittsdatum aktualisieren");
    o.Historie = on("Historie u. Bemerkung aktualisieren");
    o.Funktionaere = on("Funktionäre");
    o.Preislisten = on("Beitragsklassen / Preislisten");
    import.run(o);
}
catch (const std::exception& e) {
    dm_.App().showMessage(e.what());
}
}  // namespace ymo::client::importdorv

}  // namespace ymo::client::importdorv
