/*
 * Shows two editable lists in table widgets, the fee classes and the pending fee corrections, and
 * writes changes back through the functions of Listen.h. Both forms keep the loaded rows in
 * zeilen_, where the index equals the table row, and laden() replaces them from the database
 * before zeigen() rebuilds the cells. Typed text lives in the cells alone until uebernehmen()
 * parses it, saves it in a transaction and reloads. The fee class form unlocks one row at a time,
 * tracked by zeile_, while the correction form leaves its count cells open throughout.
 */
#include "client/annualbilling/TfrBeitragsListen.h"

#include <QAction>
#include <QHeaderView>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/core/Tdm1.h"
#include "client/annualbilling/AuswahlWidgets.h"
#include "client/members/TfrMitglieder.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::client::hauptmeldung {

namespace {

// New items are editable by default, so the flag is just removed where needed. The caller hands
// the item to setItem(), which makes the table its owner.
QTableWidgetItem* zelle(const QString& text, bool editierbar) {
    auto* i = new QTableWidgetItem(text);
    if (!editierbar)
        i->setFlags(i->flags() & ~Qt::ItemIsEditable);
    return i;
}

// Amounts appear with two decimals in German notation, the form parseGerman() reads back when the
// row is saved.
QString geld(const db::Decimal& d) {
    return QString::fromStdString(d.rescaled(2).toGerman());
}

}  // namespace

// ---- fee classes -------------------------------------------------------------------------

TfrDORVBeitragsKlassen::TfrDORVBeitragsKlassen(Tdm1& dm, QWidget* parent)
    : ui::Form(ui::FormStyle::MdiChild, parent), dm_(dm), dorv_(dm.LizenzTyp() == ltDORV) {
    setObjectName("frDORVBeitragsKlassen");
    setWindowTitle("DORV Beitragsklassen");
    // Questions and errors go through replaceable callbacks, so the form can run without message
    // boxes. No is the preset answer.
    frage = [this](const QString& t) { return ui::confirm(t, ui::Answer::No, this); };
    fehler = [this](const QString& t) { ui::showError(t, this); };
    auto* l = new QVBoxLayout(this);
    // The first text of each pair is the name that aktion() looks up, so a renamed entry has to be
    // changed in the connections below as well.
    leiste_ = werkzeugLeiste(this, {{"acBeenden", "Beenden"},
                                    {"acEinfuegen", "Einfügen"},
                                    {"acLoeschen", "Löschen"},
                                    {"acBearbeiten", "Bearbeiten"},
                                    {"acUebernehmen", "Übernehmen"},
                                    {"acAbbrechen", "Abbrechen"},
                                    {"acAktualisieren", "Aktualisieren"}});
    l->addWidget(leiste_);
    tab_ = new QTableWidget(0, 13, this);
    tab_->setObjectName("grBeitragsKlassen");
    tab_->setHorizontalHeaderLabels({"Jahr", "Beitragsklasse", "Beitragsklasse kurz", "AlterVon",
                                     "AlterBis", "Beitragssatz voll", "Beitragssatz halb",
                                     "Gauanteil voll", "Gauanteil halb", "Bezirksanteil voll",
                                     "Bezirksanteil halb", "DSBAnteil voll", "DSBAnteil halb"});
    tab_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tab_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Any trigger may open an editor, but the item flags set in zeigen() decide whether a cell
    // accepts it. That confines typing to the row in edit.
    tab_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    tab_->verticalHeader()->hide();
    l->addWidget(tab_);
    leerText_ = new QLabel(QStringLiteral("<keine Beitragsklassen>"), this);
    leerText_->setObjectName("lbLeer");
    // The angle brackets could otherwise be taken for a rich text tag and the text would not show.
    leerText_->setTextFormat(Qt::PlainText);
    l->addWidget(leerText_);
    // Other levels receive the classes with the master data and only look at them.
    for (const char* a :
         {"acEinfuegen", "acLoeschen", "acBearbeiten", "acUebernehmen", "acAbbrechen"})
        aktion(a)->setVisible(dorv_);
    connect(aktion("acBeenden"), &QAction::triggered, this, &QWidget::close);
    // Ignored while a row is in edit, since a reload would discard what has been typed.
    connect(aktion("acAktualisieren"), &QAction::triggered, this, [this] {
        if (zeile_ < 0)
            laden();
    });
    connect(aktion("acBearbeiten"), &QAction::triggered, this,
            [this] { bearbeiten(tab_->currentRow()); });
    // The new row exists in memory alone, with id 0 and the current year, until it is saved.
    // Inserting at the front shifts all indexes, which is harmless because no row is in edit at
    // that moment; the new row is then index 0.
    connect(aktion("acEinfuegen"), &QAction::triggered, this, [this] {
        if (!dorv_ || zeile_ >= 0)
            return;
        KlassenZeile k;
        k.jahr = dm_.now().date.year;
        zeilen_.insert(zeilen_.begin(), k);
        zeigen();
        bearbeiten(0);
    });
    // Reloading is the whole undo: it ends the edit, restores the stored values and drops a new
    // row that was never saved.
    connect(aktion("acAbbrechen"), &QAction::triggered, this, [this] { laden(); });
    connect(aktion("acUebernehmen"), &QAction::triggered, this, [this] { uebernehmen(); });
    connect(aktion("acLoeschen"), &QAction::triggered, this, [this] {
        // currentRow() is -1 when no cell is current, hence the range check.
        const int r = tab_->currentRow();
        if (!dorv_ || zeile_ >= 0 || r < 0 || r >= static_cast<int>(zeilen_.size()))
            return;
        if (!frage("Wollen Sie wirklich löschen?"))
            return;
        const int id = zeilen_[r].id;
        try {
            db::inTransaction(dm_.FDConnection1(),
                              [&] { klasseLoeschen(dm_.FDConnection1(), id); });
        } catch (const std::exception& e) {
            fehler(QString::fromStdString(e.what()));
        }
        // Runs after a failed delete too, so the list again shows what the database holds.
        laden();
    });
    // Needs the table and the empty-list label, so it comes after both are created.
    laden();
    resize(1000, 400);
}

// findChild() gives null for an unknown name, and the callers here use the result unchecked. Names
// must match those given to werkzeugLeiste().
QAction* TfrDORVBeitragsKlassen::aktion(const char* name) const {
    return leiste_->findChild<QAction*>(QString::fromLatin1(name));
}

// zeile_ is reset before zeigen() runs, so all cells are rebuilt as read-only. It also lets the
// form close again, as canClose() refuses while a row is in edit.
void TfrDORVBeitragsKlassen::laden() {
    zeile_ = -1;
    zeilen_ = beitragsklassen(dm_.FDConnection1());
    zeigen();
}

// Rebuilds each cell from zeilen_, so text typed but not saved is lost; setItem() deletes the item
// it replaces. The eight amounts fill columns 5 to 12 in the order of betrag, and uebernehmen()
// reads them by the same offsets.
void TfrDORVBeitragsKlassen::zeigen() {
    leerText_->setVisible(zeilen_.empty());
    tab_->setRowCount(static_cast<int>(zeilen_.size()));
    for (int r = 0; r < static_cast<int>(zeilen_.size()); ++r) {
        const KlassenZeile& k = zeilen_[r];
        const bool ed = r == zeile_;
        tab_->setItem(r, 0, zelle(QString::number(k.jahr), ed));
        tab_->setItem(r, 1, zelle(QString::fromStdString(k.klasse), ed));
        tab_->setItem(r, 2, zelle(QString::fromStdString(k.kurz), ed));
        tab_->setItem(r, 3, zelle(QString::number(k.alterVon), ed));
        tab_->setItem(r, 4, zelle(QString::number(k.alterBis), ed));
        for (int i = 0; i < 8; ++i)
            tab_->setItem(r, 5 + i, zelle(geld(k.betrag[i]), ed));
    }
}

// Refuses a second edit while one is open, so zeile_ identifies the one unlocked row. The row
// index may be -1 from currentRow() and is then ignored.
void TfrDORVBeitragsKlassen::bearbeiten(int row) {
    // Outside the federation an edit is refused silently.
    if (!dorv_ || zeile_ >= 0 || row < 0 || row >= static_cast<int>(zeilen_.size()))
        return;
    zeile_ = row;
    // Redrawn because the editable flag is set when the cells are built.
    zeigen();
    tab_->setCurrentCell(row, 0);
}

void TfrDORVBeitragsKlassen::uebernehmen() {
    if (zeile_ < 0)
        return;
    // Works on a copy, which carries the id along: 0 leads to an insert, another id to an update.
    // If a check or the save fails, zeilen_ is unchanged and the row stays in edit with the typed
    // text, ready to be corrected.
    KlassenZeile k = zeilen_[zeile_];
    auto t = [&](int c) { return tab_->item(zeile_, c)->text().trimmed(); };
    try {
        // One flag per number, as each toInt() overwrites the flag it is given. An empty cell,
        // letters or a number too large for an int all clear it.
        bool ok1 = false, ok2 = false, ok3 = false;
        k.jahr = t(0).toInt(&ok1);
        k.klasse = t(1).toStdString();
        k.kurz = t(2).toStdString();
        k.alterVon = t(3).toInt(&ok2);
        k.alterBis = t(4).toInt(&ok3);
        if (!ok1 || !ok2 || !ok3 || k.klasse.empty() || k.kurz.empty())
            throw std::invalid_argument(
                "Bitte Jahr, Beitragsklasse, Kurzbezeichnung und Altersgrenzen angeben.");
        for (int i = 0; i < 8; ++i)
            k.betrag[i] = db::Decimal::parseGerman(t(5 + i).toStdString());
        db::inTransaction(dm_.FDConnection1(), [&] { klasseSpeichern(dm_.FDConnection1(), k); });
    } catch (const std::exception& e) {
        fehler(QString::fromStdString(e.what()));
        return;
    }
    laden();
}

// ---- fee corrections -------------------------------------------------------------------

TfrBeitragsKorrektur::TfrBeitragsKorrektur(Tdm1& dm, QWidget* parent)
    : ui::Form(ui::FormStyle::MdiChild, parent), dm_(dm) {
    setObjectName("frBeitragsKorrektur");
    setWindowTitle("Beitragskorrektur");
    frage = [this](const QString& t) { return ui::confirm(t, ui::Answer::No, this); };
    fehler = [this](const QString& t) { ui::showError(t, this); };
    // The picker gets this form as its caller, which takes the chosen membership through
    // setMitgliedschaftID(). It lives on the stack and is gone once showModal() returns.
    mitgliedWaehlen = [&dm](TfrBeitragsKorrektur& self) {
        members::TfrMitglieder picker(dm, &self, ui::FormStyle::Normal);
        picker.setLizenzTyp(ltDORV, 0);
        picker.setCallerForm(&self);
        picker.showModal(&self);
    };
    auto* l = new QVBoxLayout(this);
    leiste_ = werkzeugLeiste(this, {{"acBeenden", "Beenden"},
                                    {"acNeueBeitragsKorrektur", "Neue Beitragskorrektur"},
                                    {"acLoeschen", "Löschen"},
                                    {"acUebernehmen", "Übernehmen"},
                                    {"acAbbrechen", "Abbrechen"},
                                    {"acAktualisieren", "Aktualisieren"}});
    l->addWidget(leiste_);
    // Six fixed columns come first, then the twelve counts, so count i sits in column 6 + i.
    // zeigen() and uebernehmen() both use this offset and must change with the number of fixed
    // columns.
    QStringList k{"VereinNr", "Vorname", "Name", "Geburtsdatum", "PassNr", "Datum"};
    for (const char* s : kKorrekturSpalten)
        k << QString::fromLatin1(s);
    tab_ = new QTableWidget(0, k.size(), this);
    tab_->setObjectName("grKorrekturen");
    tab_->setHorizontalHeaderLabels(k);
    tab_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tab_->setSelectionMode(QAbstractItemView::SingleSelection);
    tab_->verticalHeader()->hide();
    l->addWidget(tab_);
    connect(aktion("acBeenden"), &QAction::triggered, this, &QWidget::close);
    connect(aktion("acNeueBeitragsKorrektur"), &QAction::triggered, this,
            [this] { mitgliedWaehlen(*this); });
    // Refresh and cancel do the same here: counts typed but not applied are replaced by the stored
    // ones.
    connect(aktion("acAktualisieren"), &QAction::triggered, this, [this] { laden(); });
    connect(aktion("acAbbrechen"), &QAction::triggered, this, [this] { laden(); });
    connect(aktion("acUebernehmen"), &QAction::triggered, this, [this] { uebernehmen(); });
    connect(aktion("acLoeschen"), &QAction::triggered, this, [this] {
        const int r = tab_->currentRow();
        if (r < 0 || r >= static_cast<int>(zeilen_.size()))
            return;
        if (!frage("Ausgewählte Beitragskorrektur löschen?"))
            return;
        // Taken before laden() replaces zeilen_, and passed by id because row numbers mean nothing
        // to the database.
        const int id = zeilen_[r].id;
        db::inTransaction(dm_.FDConnection1(), [&] { korrekturLoeschen(dm_.FDConnection1(), id); });
        laden();
    });
    resize(1100, 450);
    laden();
}

QAction* TfrBeitragsKorrektur::aktion(const char* name) const {
    return leiste_->findChild<QAction*>(QString::fromLatin1(name));
}

// Reloads whenever the form is shown, so corrections stored in the meantime appear.
void TfrBeitragsKorrektur::showEvent(QShowEvent* e) {
    ui::Form::showEvent(e);
    laden();
}

void TfrBeitragsKorrektur::laden() {
    zeilen_ = offeneKorrekturen(dm_.FDConnection1());
    zeigen();
}

// The first six columns identify the membership and are read-only; the counts can be typed over
// directly. A missing birth date leaves its cell empty.
void TfrBeitragsKorrektur::zeigen() {
    tab_->setRowCount(static_cast<int>(zeilen_.size()));
    for (int r = 0; r < static_cast<int>(zeilen_.size()); ++r) {
        const KorrekturZeile& k = zeilen_[r];
        tab_->setItem(r, 0, zelle(QString::number(k.vereinNr), false));
        tab_->setItem(r, 1, zelle(QString::fromStdString(k.vorname), false));
        tab_->setItem(r, 2, zelle(QString::fromStdString(k.namen), false));
        tab_->setItem(
            r, 3,
            zelle(k.geburtsdatum ? QString::fromStdString(k.geburtsdatum->toGerman()) : "", false));
        tab_->setItem(r, 4, zelle(QString::fromStdString(k.passNr), false));
        tab_->setItem(r, 5, zelle(QString::fromStdString(k.datum.toGerman()), false));
        for (int i = 0; i < 12; ++i)
            tab_->setItem(r, 6 + i, zelle(QString::number(k.anzahl[i]), true));
    }
}

// Checks and saves all rows in one transaction, so a bad entry in row 3 also keeps a change in row
// 1 from being stored. After an error the table is not reloaded and the typed counts remain.
void TfrBeitragsKorrektur::uebernehmen() {
    try {
        db::inTransaction(dm_.FDConnection1(), [&] {
            for (int r = 0; r < static_cast<int>(zeilen_.size()); ++r) {
                KorrekturZeile k = zeilen_[r];
                bool geaendert = false;
                for (int i = 0; i < 12; ++i) {
                    bool ok = false;
                    const int n = tab_->item(r, 6 + i)->text().trimmed().toInt(&ok);
                    // An empty cell counts as an error, not as 0, while a negative whole number is
                    // accepted. The message counts rows from 1, so index 2 is reported as row 3.
                    if (!ok)
                        throw std::invalid_argument("Bitte ganze Zahlen eingeben (Zeile " +
                                                    std::to_string(r + 1) + ").");
                    // The comparison must come before the assignment, or no difference would ever
                    // be found. With stored 0, 2 and typed 1, 2 the first count sets the flag and
                    // |= keeps it set through the equal second one.
                    geaendert |= n != k.anzahl[i];
                    k.anzahl[i] = n;
                }
                if (geaendert)
                    korrekturSpeichern(dm_.FDConnection1(), k);
            }
        });
    } catch (const std::exception& e) {
        fehler(QString::fromStdString(e.what()));
        return;
    }
    laden();
}

// An id of 0 or less means no membership and is ignored. Otherwise the correction is stored at
// once with zero counts, and the reload brings it into the table, where the counts are then
// entered and applied.
void TfrBeitragsKorrektur::setMitgliedschaftID(std::int64_t mitgliedschaftId) {
    if (mitgliedschaftId <= 0)
        return;
    db::inTransaction(dm_.FDConnection1(), [&] {
        korrekturAnlegen(dm_.FDConnection1(), mitgliedschaftId, dm_.now().date);
    });
    laden();
}

}  // namespace ymo::client::hauptmeldung
