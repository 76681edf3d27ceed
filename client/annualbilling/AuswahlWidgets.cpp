/*
 * Builds the selection list and the extra article grid used by the billing windows. Both keep
 * their rows in zeilen_ and show row r of that vector in table row r, so the tables must not be
 * sorted on their own. The selection list holds its choice solely in the check items of column 0
 * and hands it out as ids. The article grid goes through laden, which reads the database, and
 * zeigen, which rebuilds the items; ticks set in an edit live only in the table until
 * speichernFallsGeaendert writes them.
 */
#include "client/annualbilling/AuswahlWidgets.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/annualbilling/Listen.h"

namespace ymo::client::hauptmeldung {

namespace {

// Clears only the editable flag, so the cell can still be selected. The caller has to put the item
// into a table, which then owns it.
QTableWidgetItem* nurLesen(const QString& text) {
    auto* i = new QTableWidgetItem(text);
    i->setFlags(i->flags() & ~Qt::ItemIsEditable);
    return i;
}

}  // namespace

// The actions keep the order of the list and carry their name as object name. AuswahlListe picks
// them by position, ZusatzArtikelListe by name, so changing either one breaks a caller.
QToolBar* werkzeugLeiste(QWidget* parent,
                         std::initializer_list<std::pair<const char*, QString>> aktionen) {
    auto* t = new QToolBar(parent);
    t->setMovable(false);
    t->setFloatable(false);
    for (const auto& [name, text] : aktionen)
        t->addAction(text)->setObjectName(QString::fromLatin1(name));
    return t;
}

AuswahlListe::AuswahlListe(const QString& leer, const QStringList& spalten, QWidget* parent)
    : QWidget(parent) {
    auto* l = new QVBoxLayout(this);
    QToolBar* t = werkzeugLeiste(this, {{"acAlleAuswaehlen", "Alle auswählen"},
                                        {"acNichtsAuswaehlen", "nichts auswählen"},
                                        {"acAuswahlUmkehren", "Auswahl umkehren"}});
    // The positions follow the list just above; a new action put in front would shift all three.
    acAlle_ = t->actions().at(0);
    acKeine_ = t->actions().at(1);
    acUmkehren_ = t->actions().at(2);
    l->addWidget(t);
    // One check column and three data columns, which setZeilen fills with number, name and count;
    // spalten therefore brings three captions.
    tab_ = new QTableWidget(0, 4, this);
    tab_->setObjectName("grAuswahl");
    tab_->setHorizontalHeaderLabels(QStringList{"ausgewählt"} + spalten);
    tab_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tab_->setSelectionMode(QAbstractItemView::SingleSelection);
    tab_->verticalHeader()->hide();
    tab_->horizontalHeader()->setStretchLastSection(true);
    l->addWidget(tab_);
    leerText_ = new QLabel(leer, this);
    leerText_->setObjectName("lbLeer");
    l->addWidget(leerText_);
    connect(acAlle_, &QAction::triggered, this, [this] { setzeAlle(1); });
    connect(acKeine_, &QAction::triggered, this, [this] { setzeAlle(0); });
    connect(acUmkehren_, &QAction::triggered, this, [this] { setzeAlle(-1); });
    // A double click flips the row's flag.
    connect(tab_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (QTableWidgetItem* i = tab_->item(row, 0))
            i->setCheckState(i->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    // Shows the text for an empty list until the window delivers rows.
    setZeilen({});
}

// Replaces the whole content, so an earlier selection is lost. setItem deletes the item that was
// in the cell before, and pointers to old items must not be kept.
void AuswahlListe::setZeilen(std::vector<AuswahlZeile> zeilen) {
    zeilen_ = std::move(zeilen);
    tab_->setRowCount(static_cast<int>(zeilen_.size()));
    for (int r = 0; r < static_cast<int>(zeilen_.size()); ++r) {
        const AuswahlZeile& z = zeilen_[r];
        auto* check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        check->setCheckState(Qt::Checked);
        tab_->setItem(r, 0, check);
        tab_->setItem(r, 1, nurLesen(QString::number(z.nr)));
        tab_->setItem(r, 2, nurLesen(QString::fromStdString(z.namen)));
        tab_->setItem(r, 3, nurLesen(QString::number(z.anzahl)));
    }
    leerText_->setVisible(zeilen_.empty());
}

// A row outside the table has no item and counts as not selected.
bool AuswahlListe::ausgewaehlt(int row) const {
    QTableWidgetItem* i = tab_->item(row, 0);
    return i && i->checkState() == Qt::Checked;
}

std::vector<int> AuswahlListe::auswahlIds() const {
    std::vector<int> ids;
    for (int r = 0; r < static_cast<int>(zeilen_.size()); ++r)
        if (ausgewaehlt(r))
            ids.push_back(zeilen_[r].id);
    return ids;
}

// Ids 3, 7 and 12 give "3,7,12", the form idListe takes apart again. With nothing checked the text
// is empty, which the member query treats as no restriction, not as an empty choice.
std::string AuswahlListe::getAuswahlListe() const {
    std::string s;
    for (int id : auswahlIds())
        s += (s.empty() ? "" : ",") + std::to_string(id);
    return s;
}

// Relies on setZeilen having put a check item into every row. A flip looks at each row by itself:
// checked, unchecked, checked becomes unchecked, checked, unchecked.
void AuswahlListe::setzeAlle(int wie) {
    const int aktuell = tab_->currentRow();
    for (int r = 0; r < tab_->rowCount(); ++r) {
        QTableWidgetItem* i = tab_->item(r, 0);
        const bool an = wie < 0 ? i->checkState() != Qt::Checked : wie == 1;
        i->setCheckState(an ? Qt::Checked : Qt::Unchecked);
    }
    // Keeps the user's row current; if no column was current, the first one is used.
    if (aktuell >= 0)
        tab_->setCurrentCell(aktuell, tab_->currentColumn() < 0 ? 0 : tab_->currentColumn());
}

// ---- extra articles ---------------------------------------------------------------------

ZusatzArtikelListe::ZusatzArtikelListe(db::Connection& c, int abrechnungsTyp, QWidget* parent)
    : QWidget(parent), c_(c), typ_(abrechnungsTyp) {
    auto* l = new QVBoxLayout(this);
    leiste_ = werkzeugLeiste(this, {{"acEinfuegen", "Einfügen"},
                                    {"acLoeschen", "Löschen"},
                                    {"acBearbeiten", "Bearbeiten"},
                                    {"acUebernehmen", "Übernehmen"},
                                    {"acAbbrechen", "Abbrechen"},
                                    {"acAktualisieren", "Aktualisieren"}});
    l->addWidget(leiste_);
    tab_ = new QTableWidget(0, 6, this);
    tab_->setObjectName("grZusatzArtikel");
    // For passes the column of proEM holds the articles charged once per pass, so the same
    // database field serves both billing kinds under different captions.
    tab_->setHorizontalHeaderLabels({"ArtikelNr", "Artikel", "VK", "1x pro Verein",
                                     typ_ == 1 ? "1x pro Pass" : "1x pro EM", "1x pro ZM"});
    // Hidden, not left out: saving reads the item of column 5 for this kind too.
    tab_->setColumnHidden(5, typ_ == 1);
    tab_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tab_->setSelectionMode(QAbstractItemView::SingleSelection);
    tab_->verticalHeader()->hide();
    l->addWidget(tab_);
    leerText_ = new QLabel("<keine zusätzlichen Artikel>", this);
    // The text stands in angle brackets, which the label could otherwise take for markup and not
    // show.
    leerText_->setTextFormat(Qt::PlainText);
    l->addWidget(leerText_);

    connect(aktion("acEinfuegen"), &QAction::triggered, this, [this] { einfuegen(); });
    connect(aktion("acLoeschen"), &QAction::triggered, this, [this] { loeschen(); });
    // An edit needs at least one row; zeigen then rebuilds the flag items as enabled.
    connect(aktion("acBearbeiten"), &QAction::triggered, this, [this] {
        if (!zeilen_.empty()) {
            bearbeiten_ = true;
            zeigen();
        }
    });
    connect(aktion("acUebernehmen"), &QAction::triggered, this,
            [this] { speichernFallsGeaendert(); });
    // The ticks are dropped by reading the stored rows again.
    connect(aktion("acAbbrechen"), &QAction::triggered, this, [this] {
        bearbeiten_ = false;
        laden();
    });
    // Ignored during an edit, because a reload would throw away ticks not stored yet.
    connect(aktion("acAktualisieren"), &QAction::triggered, this, [this] {
        if (!bearbeiten_)
            laden();
    });
    laden();
}

// Gives null for a name the tool bar does not have.
QAction* ZusatzArtikelListe::aktion(const char* name) const {
    return leiste_->findChild<QAction*>(QString::fromLatin1(name));
}

// Ends an open edit without storing it; whoever wants to keep the ticks calls
// speichernFallsGeaendert first.
void ZusatzArtikelListe::laden() {
    zeilen_ = zusatzArtikel(c_, typ_);
    bearbeiten_ = false;
    zeigen();
}

// Builds every item anew from zeilen_, so ticks that are only in the table are lost here.
void ZusatzArtikelListe::zeigen() {
    const int aktuell = tab_->currentRow();
    tab_->setRowCount(static_cast<int>(zeilen_.size()));
    for (int r = 0; r < static_cast<int>(zeilen_.size()); ++r) {
        const ZusatzArtikel& z = zeilen_[r];
        tab_->setItem(r, 0, nurLesen(QString::fromStdString(z.artikelNr)));
        tab_->setItem(r, 1, nurLesen(QString::fromStdString(z.bezeichnung)));
        tab_->setItem(r, 2, nurLesen(QString::fromStdString(z.vk.toGerman())));
        // The order matches columns 3 to 5 and must stay the same as in speichernFallsGeaendert.
        const bool flags[3] = {z.proVerein, z.proEM, z.proZM};
        for (int f = 0; f < 3; ++f) {
            auto* i = new QTableWidgetItem;
            // The flags change only in an edit.
            i->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                        (bearbeiten_ ? Qt::ItemIsEnabled : Qt::NoItemFlags));
            i->setCheckState(flags[f] ? Qt::Checked : Qt::Unchecked);
            tab_->setItem(r, 3 + f, i);
        }
    }
    // After the last row was deleted its old index lies past the end, and no row is set then.
    if (aktuell >= 0 && aktuell < tab_->rowCount())
        tab_->setCurrentCell(aktuell, 0);
    leerText_->setVisible(zeilen_.empty());
}

// Writes only rows whose flags differ from the loaded ones, each in a transaction of its own. If a
// write throws, the rows before it stay stored and the edit stays open, since laden is not
// reached.
bool ZusatzArtikelListe::speichernFallsGeaendert() {
    if (!bearbeiten_)
        return true;
    for (int r = 0; r < static_cast<int>(zeilen_.size()); ++r) {
        // Works on a copy, so that zeilen_ still holds the loaded flags for the comparison.
        ZusatzArtikel z = zeilen_[r];
        z.proVerein = tab_->item(r, 3)->checkState() == Qt::Checked;
        z.proEM = tab_->item(r, 4)->checkState() == Qt::Checked;
        z.proZM = tab_->item(r, 5)->checkState() == Qt::Checked;
        if (z.proVerein != zeilen_[r].proVerein || z.proEM != zeilen_[r].proEM ||
            z.proZM != zeilen_[r].proZM)
            db::inTransaction(c_, [&] { zusatzSpeichern(c_, z); });
    }
    laden();
    return true;
}

// Stores an open edit first, because the reload after inserting would discard it. Without a
// picker, or with nothing chosen, the id is 0 and nothing is inserted.
void ZusatzArtikelListe::einfuegen() {
    speichernFallsGeaendert();
    const int artikel = artikelWaehlen ? artikelWaehlen() : 0;
    if (artikel <= 0)
        return;
    db::inTransaction(c_, [&] { zusatzAnlegen(c_, typ_, artikel); });
    laden();
    // The list is sorted by position id, so the last row is the one with the highest id.
    tab_->setCurrentCell(tab_->rowCount() - 1, 0);
}

// Needs a current row. If the window has set no question, the position is deleted without asking.
void ZusatzArtikelListe::loeschen() {
    const int r = tab_->currentRow();
    if (zeilen_.empty() || r < 0)
        return;
    if (frage && !frage("Ausgewählte Position entfernen?"))
        return;
    const int id = zeilen_[r].id;
    db::inTransaction(c_, [&] { zusatzLoeschen(c_, id); });
    laden();
}

}  // namespace ymo::client::hauptmeldung
