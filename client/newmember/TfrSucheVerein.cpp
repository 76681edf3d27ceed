/*
 * Looks up clubs by number or name and lets the user pick one with mouse or keyboard. VereinSuchen
 * drives it: it runs suche before showing anything, so the dialog may not have to appear, and then
 * reads the chosen row back. suche keeps treffer_ and the table in step, row for row, and the
 * result methods use the current row as an index into treffer_. Sorting or filtering the table
 * alone would break that link.
 */
#include "client/newmember/TfrSucheVerein.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ymo::client::neumitglied {

namespace {
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
}  // namespace

TfrSucheVerein::TfrSucheVerein(db::Connection& conn, QWidget* owner) : QDialog(owner), conn_(conn) {
    setWindowTitle(QStringLiteral("Verein suchen"));
    auto* l = new QVBoxLayout(this);
    auto* oben = new QHBoxLayout;
    oben->addWidget(new QLabel(QStringLiteral("Suchen nach Name oder Nr.:")));
    teSuche_ = new QLineEdit;
    oben->addWidget(teSuche_);
    l->addLayout(oben);
    grid_ = new QTableWidget(0, 5);
    grid_->setHorizontalHeaderLabels({QStringLiteral("VereinNr"), QStringLiteral("Vereinname"),
                                      QStringLiteral("PLZ"), QStringLiteral("Ort"),
                                      QStringLiteral("Strasse")});
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setToolTip(QStringLiteral("<keine Vereine gefunden>"));
    grid_->installEventFilter(this);
    l->addWidget(grid_);
    auto* unten = new QHBoxLayout;
    unten->addStretch();
    btUebernehmen_ = new QPushButton(QStringLiteral("Übernehmen"));
    btAbbrechen_ = new QPushButton(QStringLiteral("Abbrechen"));
    unten->addWidget(btUebernehmen_);
    unten->addWidget(btAbbrechen_);
    l->addLayout(unten);
    resize(640, 420);
    // The focus moves to the table after a search, so that arrow keys and Return then act on the
    // hits.
    connect(teSuche_, &QLineEdit::returnPressed, this, [this] {
        suche(teSuche_->text());
        grid_->setFocus();
    });
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
    connect(btUebernehmen_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btAbbrechen_, &QPushButton::clicked, this, &QDialog::reject);
}

// Takes Return and the keypad's Enter on the table as acceptance of the current row. Returning
// true stops the key here; other events go on to QDialog.
bool TfrSucheVerein::eventFilter(QObject* o, QEvent* e) {
    if (o == grid_ && e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TfrSucheVerein::suche(const QString& text) {
    // When the search starts from the field itself the texts are equal, and leaving the field
    // alone then keeps its cursor position.
    if (teSuche_->text() != text)
        teSuche_->setText(text);
    treffer_ = SucheVereine(conn_, text.toStdString());
    grid_->setRowCount(static_cast<int>(treffer_.size()));
    for (int r = 0; r < static_cast<int>(treffer_.size()); ++r) {
        const auto& v = treffer_[static_cast<size_t>(r)];
        const QString werte[] = {QString::number(v.VereinNr), qs(v.Vereinname), qs(v.PLZ),
                                 qs(v.Ort), qs(v.Strasse)};
        for (int c = 0; c < 5; ++c)
            grid_->setItem(r, c, new QTableWidgetItem(werte[c]));
    }
    // Selecting row 0 also makes it current, so accepting right after a search yields the first
    // hit.
    if (!treffer_.empty())
        grid_->selectRow(0);
}

// A table without a current cell reports row -1. The lower bound is tested before the cast, which
// would turn -1 into a huge index.
int TfrSucheVerein::VereinID() const {
    const int r = grid_->currentRow();
    return r >= 0 && r < static_cast<int>(treffer_.size())
               ? treffer_[static_cast<size_t>(r)].VereinID
               : -1;
}
QString TfrSucheVerein::VereinNr() const {
    const int r = grid_->currentRow();
    return r >= 0 && r < static_cast<int>(treffer_.size())
               ? QString::number(treffer_[static_cast<size_t>(r)].VereinNr)
               : QString();
}
QString TfrSucheVerein::Vereinname() const {
    const int r = grid_->currentRow();
    return r >= 0 && r < static_cast<int>(treffer_.size())
               ? qs(treffer_[static_cast<size_t>(r)].Vereinname)
               : QString();
}

std::optional<TVereinTreffer> VereinSuchen(db::Connection& conn, const QString& text,
                                           QWidget* owner, const TDialogZeigen& zeigen) {
    TfrSucheVerein dlg(conn, owner);
    dlg.suche(text);
    // front() is copied into the returned optional, so the hit outlives dlg.
    if (dlg.treffer().size() == 1)
        return dlg.treffer().front();
    // A callback in zeigen takes the place of exec(), and its bool counts as OK or cancel.
    const bool ok = zeigen ? zeigen(dlg) : dlg.exec() == QDialog::Accepted;
    if (!ok)
        return std::nullopt;
    const int r = dlg.grid()->currentRow();
    if (r < 0 || r >= static_cast<int>(dlg.treffer().size()))
        return TVereinTreffer{};  // OK on an empty list: no number, no name
    return dlg.treffer()[static_cast<size_t>(r)];
}

}  // namespace ymo::client::neumitglied
