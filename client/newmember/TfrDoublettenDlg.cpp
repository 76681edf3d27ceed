/*
 * Shows the stored persons that resemble a newly entered one and lets the user decide whether to
 * go on with one of them or with the typed data. setDblRec runs the search, fills the typed side
 * and the list of hits, and selects the first hit. Each change of the selected row leads to
 * trefferGewaehlt, which refreshes the details, the difference markers, the memberships and the
 * button caption. The row index of the grid is also the index into treffer_, so the two must be
 * filled together and in the same order. The decision is left in fPersonID and fVereinNr.
 */
#include "client/newmember/TfrDoublettenDlg.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ymo::client::neumitglied {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
QString datum(const db::Date& d) {
    return qs(d.toGerman());
}
QString geschlecht(bool m) {
    return m ? QStringLiteral("männlich") : QStringLiteral("weiblich");
}

// Both sides of the dialog are for comparing only, so their fields are read-only. The field has no
// parent yet; it gets one when its layout is placed in the window.
QLineEdit* feld() {
    auto* e = new QLineEdit;
    e->setReadOnly(true);
    return e;
}

// Selection is limited to one whole row, since the dialog works with the current row as the chosen
// record.
QTableWidget* tabelle(const QStringList& spalten) {
    auto* t = new QTableWidget(0, static_cast<int>(spalten.size()));
    t->setHorizontalHeaderLabels(spalten);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

}  // namespace

TfrDoublettenDlg::TfrDoublettenDlg(db::Connection& conn, TLizenzTyp ebene, QWidget* owner)
    : QDialog(owner), suche_(conn, ebene) {
    setWindowTitle(QStringLiteral("Mögliche Doubletten"));
    auto* l = new QVBoxLayout(this);
    auto* kopf = new QHBoxLayout;
    kopf->addWidget(new QLabel(QStringLiteral("Achtung:")));
    lbAnzahl_ = new QLabel(QStringLiteral("0"));
    lbAnzahl_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    kopf->addWidget(lbAnzahl_);
    kopf->addWidget(new QLabel(QStringLiteral("mögliche Doublette(n) gefunden")));
    kopf->addStretch();
    l->addLayout(kopf);

    auto* mitte = new QHBoxLayout;
    auto* gbGefunden = new QGroupBox(QStringLiteral("Gefundene Datensätze"));
    auto* gl = new QVBoxLayout(gbGefunden);
    auto* gf = new QFormLayout;
    tfVorname_ = feld();
    tfNamen_ = feld();
    tfGeburtsdatum_ = feld();
    tfGeschlecht_ = feld();
    tfStrasse_ = feld();
    tfPLZ_ = feld();
    tfOrt_ = feld();
    gf->addRow(QStringLiteral("Vorname:"), tfVorname_);
    gf->addRow(QStringLiteral("Nachname:"), tfNamen_);
    gf->addRow(QStringLiteral("Geburtsdatum:"), tfGeburtsdatum_);
    gf->addRow(QStringLiteral("Geschlecht:"), tfGeschlecht_);
    gf->addRow(QStringLiteral("Strasse:"), tfStrasse_);
    auto* po = new QHBoxLayout;
    po->addWidget(tfPLZ_);
    po->addWidget(tfOrt_);
    gf->addRow(QStringLiteral("PLZ, Ort"), po);
    gl->addLayout(gf);
    gl->addWidget(new QLabel(QStringLiteral("Alle gefunden Doubletten")));
    grid_ = tabelle({QStringLiteral("Nachname"), QStringLiteral("Vorname"),
                     QStringLiteral("Geburtsdatum"), QStringLiteral("VereinsNr"),
                     QStringLiteral("Erstverein")});
    grid_->setToolTip(QStringLiteral("<keine Doubletten gefunden>"));
    gl->addWidget(grid_);
    gl->addWidget(new QLabel(QStringLiteral("Mitgliedschaften im Verein:")));
    gridMitgl_ = tabelle({QStringLiteral("EintrittVerein"), QStringLiteral("AustrittVerein")});
    gridMitgl_->setToolTip(QStringLiteral("<keine Mitgliedschaften>"));
    gl->addWidget(gridMitgl_);
    mitte->addWidget(gbGefunden, 3);

    auto* gbEingabe = new QGroupBox(QStringLiteral("Eingegebener Datensatz"));
    auto* ef = new QFormLayout(gbEingabe);
    const QPixmap warn = style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16);
    // Adds a row to the form of typed data with a hidden warning icon beside the field. The label
    // goes back through the reference parameter into a member, so trefferGewaehlt can show or hide
    // it later.
    auto mitMarker = [&](const QString& label, QWidget* w, QLabel*& mk, const QString& hint) {
        mk = new QLabel;
        mk->setPixmap(warn);
        mk->setToolTip(hint);
        mk->setVisible(false);
        auto* h = new QHBoxLayout;
        h->addWidget(w);
        h->addWidget(mk);
        ef->addRow(label, h);
    };
    teVorname_ = feld();
    teNamen_ = feld();
    teGeburtsdatum_ = feld();
    teGeschlecht_ = feld();
    teStrasse_ = feld();
    tePLZ_ = feld();
    teOrt_ = feld();
    mitMarker(QStringLiteral("Vorname:"), teVorname_, mkVorname_,
              QStringLiteral("Eingegebener Vorname unterscheidet sich vom Vornamen im "
                             "ausgewählten Datensatz"));
    mitMarker(QStringLiteral("Nachname:"), teNamen_, mkNamen_,
              QStringLiteral("Eingegebener Nachname unterscheidet sich vom Nachnamen im "
                             "ausgewählten Datensatz"));
    mitMarker(QStringLiteral("Geburtsdatum:"), teGeburtsdatum_, mkGeburtsdatum_,
              QStringLiteral("Eingegebenes Geburtsdatum unterscheidet sich vom Geburtsdatum im "
                             "ausgewählten Datensatz"));
    mitMarker(QStringLiteral("Geschlecht:"), teGeschlecht_, mkGeschlecht_,
              QStringLiteral("Geschlecht unterscheidet sich vom Geschlecht im ausgewählten "
                             "Datensatz"));
    mitMarker(QStringLiteral("Strasse:"), teStrasse_, mkStrasse_,
              QStringLiteral("Eingegebene Strasse unterscheidet sich von der Strasse im "
                             "ausgewählten Datensatz"));
    // Postcode and town share one row and one marker. They are wrapped in a widget because
    // mitMarker takes a single one, and without margins so that the row lines up with the others.
    auto* plzOrt = new QWidget;
    auto* pl = new QHBoxLayout(plzOrt);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(tePLZ_);
    pl->addWidget(teOrt_);
    mitMarker(QStringLiteral("PLZ, Ort"), plzOrt, mkPLZOrt_,
              QStringLiteral("Eingegebene PLZ oder eingegebener Ort unterscheidet sich von PLZ "
                             "und Ort im ausgewählten Datensatz"));
    mitte->addWidget(gbEingabe, 2);
    l->addLayout(mitte);

    rbEigene_ = new QRadioButton(QStringLiteral(
        "Die gefundene Person ist NICHT die Gleiche. Meine Angaben übernehmen und weitermachen."));
    rbGefunden_ =
        new QRadioButton(QStringLiteral("Mit der ausgewählten gefundenen Person weitermachen."));
    // The group makes the two options exclude each other. Neither is checked at the start, so the
    // user has to decide; uebernehmen insists on it.
    auto* gruppe = new QButtonGroup(this);
    gruppe->addButton(rbEigene_);
    gruppe->addButton(rbGefunden_);
    l->addWidget(rbEigene_);
    l->addWidget(rbGefunden_);
    auto* unten = new QHBoxLayout;
    status_ = new QLabel;
    unten->addWidget(status_, 1);
    btUebernehmen_ = new QPushButton(QStringLiteral("Übernehmen"));
    btAbbrechen_ = new QPushButton(QStringLiteral("Abbrechen"));
    unten->addWidget(btUebernehmen_);
    unten->addWidget(btAbbrechen_);
    l->addLayout(unten);
    resize(980, 560);

    // This also fires when only the column changes; the handler then simply fills in the same
    // record again.
    connect(grid_, &QTableWidget::currentCellChanged, this, [this] { trefferGewaehlt(); });
    connect(btUebernehmen_, &QPushButton::clicked, this, &TfrDoublettenDlg::uebernehmen);
    // Cancelling clears an earlier choice, so a person picked in a previous run of the dialog is
    // not left behind in the result.
    connect(btAbbrechen_, &QPushButton::clicked, this, [this] {
        fPersonID = -1;
        fVereinNr = 0;
        reject();
    });
}

// Maps a field name to its warning icon. Any name not listed above the last line gets the marker
// shared by postcode and town.
QLabel* TfrDoublettenDlg::marker(const QString& f) const {
    if (f == QLatin1String("Vorname"))
        return mkVorname_;
    if (f == QLatin1String("Nachname"))
        return mkNamen_;
    if (f == QLatin1String("Geburtsdatum"))
        return mkGeburtsdatum_;
    if (f == QLatin1String("Geschlecht"))
        return mkGeschlecht_;
    if (f == QLatin1String("Strasse"))
        return mkStrasse_;
    return mkPLZOrt_;
}

// Loads a new entry into the dialog: it keeps the entry for the later comparison, searches, and
// rebuilds the list. The typed fields are filled even when nothing was found.
void TfrDoublettenDlg::setDblRec(const TDoublettenRec& dblrec) {
    eingabe_ = dblrec;
    treffer_ = suche_.suche(dblrec);
    // With no hits there is nothing to choose, so the result is reset at once to "no stored
    // person". With hits, the old values remain until the user decides or cancels.
    if (treffer_.empty()) {
        fPersonID = -1;
        fVereinNr = 0;
    }
    teVorname_->setText(qs(dblrec.Vorname));
    teNamen_->setText(qs(dblrec.Namen));
    teGeburtsdatum_->setText(datum(dblrec.Geburtsdatum));
    teGeschlecht_->setText(geschlecht(dblrec.Geschlecht));
    teStrasse_->setText(qs(dblrec.Strasse));
    tePLZ_->setText(qs(dblrec.PLZ));
    teOrt_->setText(qs(dblrec.Ort));
    // Signals stay off while the rows are replaced, because a change of the current cell would run
    // trefferGewaehlt on a half-filled grid.
    grid_->blockSignals(true);
    grid_->setRowCount(static_cast<int>(treffer_.size()));
    for (int r = 0; r < static_cast<int>(treffer_.size()); ++r) {
        const auto& t = treffer_[static_cast<size_t>(r)];
        // The order must match the column headings given to grid_ in the constructor, and the loop
        // below runs over exactly these five values. A club number of 0 is shown as an empty cell.
        const QString werte[] = {qs(t.Namen), qs(t.Vorname), datum(t.Geburtsdatum),
                                 t.VereinNr > 0 ? QString::number(t.VereinNr) : QString(),
                                 qs(t.Vereinname)};
        for (int c = 0; c < 5; ++c)
            grid_->setItem(r, c, new QTableWidgetItem(werte[c]));
    }
    grid_->blockSignals(false);
    if (!treffer_.empty())
        grid_->setCurrentCell(0, 0);
    // Called directly because setCurrentCell emits nothing if the first cell was already current,
    // and is not reached at all when the list is empty. The details would then still belong to the
    // previous search.
    trefferGewaehlt();
}

// Removes the message of an earlier attempt and refreshes the display for the current row, without
// searching again.
void TfrDoublettenDlg::vorbereiten() {
    status_->clear();
    trefferGewaehlt();
}

// Brings everything that depends on the selected hit up to date. The count is set before the early
// return, so it is right even when there is no hit.
void TfrDoublettenDlg::trefferGewaehlt() {
    lbAnzahl_->setText(QString::number(treffer_.size()));
    const int r = grid_->currentRow();
    gridMitgl_->setRowCount(0);
    // Covers both no current row, which Qt reports as -1, and a row beyond the hits. Without a
    // record to compare with, no difference may be marked and the button goes back to its neutral
    // caption.
    if (r < 0 || r >= static_cast<int>(treffer_.size())) {
        for (QLabel* m :
             {mkVorname_, mkNamen_, mkGeburtsdatum_, mkGeschlecht_, mkStrasse_, mkPLZOrt_})
            m->setVisible(false);
        btUebernehmen_->setText(QStringLiteral("Übernehmen"));
        return;
    }
    const auto& t = treffer_[static_cast<size_t>(r)];
    tfVorname_->setText(qs(t.Vorname));
    tfNamen_->setText(qs(t.Namen));
    tfGeburtsdatum_->setText(datum(t.Geburtsdatum));
    tfGeschlecht_->setText(geschlecht(t.Geschlecht));
    tfStrasse_->setText(qs(t.Strasse));
    tfPLZ_->setText(qs(t.PLZ));
    tfOrt_->setText(qs(t.Ort));
    // The flags mean "differs", so each one can be used directly as the visibility of its warning
    // icon.
    const auto a = Vergleiche(eingabe_, t);
    mkVorname_->setVisible(a.Vorname);
    mkNamen_->setVisible(a.Namen);
    mkGeburtsdatum_->setVisible(a.Geburtsdatum);
    mkGeschlecht_->setVisible(a.Geschlecht);
    mkStrasse_->setVisible(a.Strasse);
    mkPLZOrt_->setVisible(a.PLZOrt);
    // The memberships are not part of the hit itself; they are asked for whenever a row is shown,
    // by the person's ID.
    const auto m = suche_.MitgliedschaftenImVerein(t.PersonID);
    gridMitgl_->setRowCount(static_cast<int>(m.size()));
    for (int i = 0; i < static_cast<int>(m.size()); ++i) {
        const auto& x = m[static_cast<size_t>(i)];
        gridMitgl_->setItem(i, 0, new QTableWidgetItem(datum(x.Eintritt)));
        // An open membership has no exit date and shows an empty cell; the optional may only be
        // read when it holds a value.
        gridMitgl_->setItem(i, 1,
                            new QTableWidgetItem(x.Austritt ? datum(*x.Austritt) : QString()));
    }
    // Only the caption changes for a person whose memberships have all ended. The click runs the
    // same uebernehmen, which makes no difference between the two cases.
    btUebernehmen_->setText(suche_.NurBeendeteMitgliedschaften(t.PersonID)
                                ? QStringLiteral("Reaktivieren")
                                : QStringLiteral("Übernehmen"));
}

// Turns the chosen option into the result and closes the dialog. Without a choice it shows a hint
// in the status line and stays open.
void TfrDoublettenDlg::uebernehmen() {
    status_->clear();
    if (!rbEigene_->isChecked() && !rbGefunden_->isChecked()) {
        status_->setText(
            QStringLiteral("Bitte auswählen mit welchen Daten weitergemacht werden soll."));
        return;
    }
    const int r = grid_->currentRow();
    // The row is checked against treffer_ before it is used as an index, since the grid may have
    // no current row.
    if (rbGefunden_->isChecked() && r >= 0 && r < static_cast<int>(treffer_.size())) {
        fPersonID = treffer_[static_cast<size_t>(r)].PersonID;
        fVereinNr = treffer_[static_cast<size_t>(r)].VereinNr;
    } else {
        // -1 and 0 stand for going on with the typed data. Cancelling leaves the same values, so
        // only the dialog's result, accepted or rejected, tells the two apart.
        fPersonID = -1;
        fVereinNr = 0;
    }
    accept();
}

}  // namespace ymo::client::neumitglied
