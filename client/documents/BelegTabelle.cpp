/*
 * Provides a table with an "empty" line over its cell area and a tool bar that moves through its
 * rows and triggers row actions. The model's row signals switch the line on and off, so code that
 * fills the table need not think of it. A delegate remembers the open cell editor, because Qt's
 * view does not hand it out, and storing or dropping an edit works on that remembered widget. The
 * tool bar holds a plain pointer to the table, which must outlive its use.
 */
#include "client/documents/BelegTabelle.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <algorithm>

namespace ymo::client::belege {

namespace {

// Remembers the editor it opened, so the tool bar can store or drop that edit.
class MerkenderDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Qt calls this const method for each edit, hence the mutable member. The QPointer turns null
    // by itself once the view has deleted the editor, so no dangling pointer is kept.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* e = QStyledItemDelegate::createEditor(parent, option, index);
        editor_ = e;
        return e;
    }
    QWidget* editor() const { return editor_; }

  private:
    mutable QPointer<QWidget> editor_;
};

}  // namespace

// Starts with zero rows; the column count follows from the headings.
BelegTabelle::BelegTabelle(const char* name, const QStringList& spalten, const QString& leerText)
    : QTableWidget(0, static_cast<int>(spalten.size())) {
    setObjectName(name);
    setHorizontalHeaderLabels(spalten);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    horizontalHeader()->setStretchLastSection(true);
    // editor() casts the item delegate back to this class without a check, so no other delegate
    // may be set on the table later.
    setItemDelegate(new MerkenderDelegate(this));
    leer_ = new QLabel(leerText, viewport());
    leer_->setObjectName("lbKeine");
    // Texts such as "<keine Belege>" could be taken for markup by the label's automatic detection
    // and vanish, so plain text is forced.
    leer_->setTextFormat(Qt::PlainText);
    leer_->move(12, 12);
    leer_->adjustSize();
    // Tied to the label: the model outlives it while the table is torn down.
    auto* m = model();
    // With the label as context object the connections end when the label is destroyed, and the
    // lambda no longer touches a table that is half gone.
    connect(m, &QAbstractItemModel::rowsInserted, leer_, [this] { hinweisAktualisieren(); });
    connect(m, &QAbstractItemModel::rowsRemoved, leer_, [this] { hinweisAktualisieren(); });
    connect(m, &QAbstractItemModel::modelReset, leer_, [this] { hinweisAktualisieren(); });
    // The table is empty at this point and no signal has fired, so the first state is set by hand.
    hinweisAktualisieren();
}

QString BelegTabelle::leerText() const {
    return leer_->text();
}

// isHidden() reports the label's own flag; isVisible() would also be false while the window around
// it is not shown yet.
bool BelegTabelle::leerHinweisSichtbar() const {
    return !leer_->isHidden();
}

void BelegTabelle::hinweisAktualisieren() {
    leer_->setHidden(rowCount() > 0);
}

// Gives null unless the view is in its editing state, which lets speichern() and verwerfen() do
// nothing when no cell is open.
QWidget* BelegTabelle::editor() const {
    if (!bearbeitet())
        return nullptr;
    return static_cast<MerkenderDelegate*>(itemDelegate())->editor();
}

// A cell without an item, or one whose item is not editable, is passed over silently.
void BelegTabelle::bearbeiten() {
    if (QTableWidgetItem* i = currentItem(); i && (i->flags() & Qt::ItemIsEditable))
        editItem(i);
}

// The data must be committed before the editor closes, as closing alone does not write the text to
// the model. NoHint keeps the view from opening a neighbouring cell afterwards.
void BelegTabelle::speichern() {
    if (QWidget* e = editor()) {
        commitData(e);
        closeEditor(e, QAbstractItemDelegate::NoHint);
    }
}

// Closes without a commit, so the cell keeps the value it had before the edit.
void BelegTabelle::verwerfen() {
    if (QWidget* e = editor())
        closeEditor(e, QAbstractItemDelegate::RevertModelCache);
}

// Builds the ten actions in fixed order; the four for moving are handled here, the others call the
// functions given in `a`.
TabellenLeiste::TabellenLeiste(const char* name, BelegTabelle* tabelle, Aktionen a) : t_(tabelle) {
    setObjectName(name);
    setMovable(false);
    setFloatable(false);
    // Clamps the wanted row and keeps the column. With 5 rows and row 4 current, "next" asks for 5
    // and stays on 4. With no current cell (row and column -1), "previous" asks for -2 and lands
    // on row 0, column 0.
    auto gehe = [this](int zeile) {
        if (t_->rowCount() > 0)
            t_->setCurrentCell(std::clamp(zeile, 0, t_->rowCount() - 1),
                               std::max(t_->currentColumn(), 0));
    };
    // An action without a function is created all the same but hidden, so aktion() still finds it.
    auto add = [this](const QString& text, const QString& tipp, std::function<void()> f) {
        QAction* act = addAction(text);
        act->setToolTip(tipp);
        if (f)
            connect(act, &QAction::triggered, this, [f] { f(); });
        else
            act->setVisible(false);
    };
    add(QStringLiteral("|<"), QStringLiteral("Erster"), [gehe] { gehe(0); });
    add(QStringLiteral("<"), QStringLiteral("Vorheriger"),
        [this, gehe] { gehe(t_->currentRow() - 1); });
    add(QStringLiteral(">"), QStringLiteral("Nächster"),
        [this, gehe] { gehe(t_->currentRow() + 1); });
    add(QStringLiteral(">|"), QStringLiteral("Letzter"),
        [this, gehe] { gehe(t_->rowCount() - 1); });
    add(QStringLiteral("+"), QStringLiteral("Einfügen"), a.einfuegen);
    add(QStringLiteral("-"), QStringLiteral("Löschen"), a.loeschen);
    add(QStringLiteral("Bearbeiten"), QStringLiteral("Bearbeiten"), a.bearbeiten);
    add(QStringLiteral("Speichern"), QStringLiteral("Speichern"), a.speichern);
    add(QStringLiteral("Abbrechen"), QStringLiteral("Abbrechen"), a.verwerfen);
    add(QStringLiteral("Aktualisieren"), QStringLiteral("Aktualisieren"), a.aktualisieren);
}

// Matches the tool tip, not the visible caption: the first action is found as "Erster", not as
// "|<". Null when nothing matches.
QAction* TabellenLeiste::aktion(const QString& tipp) const {
    for (QAction* a : actions())
        if (a->toolTip() == tipp)
            return a;
    return nullptr;
}

// Compares with the tool tips given in the constructor, so a changed tip there must be changed
// here too.
void TabellenLeiste::nurBlaettern() {
    for (const char* t : {"Einfügen", "Löschen", "Bearbeiten", "Speichern", "Abbrechen"})
        if (QAction* a = aktion(QString::fromUtf8(t)))
            a->setVisible(false);
}

}  // namespace ymo::client::belege
