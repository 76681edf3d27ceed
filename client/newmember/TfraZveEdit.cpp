/*
 * Edits the second-club entries of a pass on one screen: a club and a discipline are picked from
 * two filtered tables, joined into an entry, shown in the list and on the pass card, and saved.
 * liste_ holds the entries and does the database work, while the widgets only mirror it, so a
 * change to liste_ has to be followed by zeigeListe. The owner calls setPassdaten before
 * fillmtblZVE, which may need the first club. A successful save sets gespeichert_ for good, which
 * locks editing and gives the two bottom buttons new roles.
 */
#include "client/newmember/TfraZveEdit.h"

#include <QDate>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "client/members/TfraSchuetzenausweis.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::client::neumitglied {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QTableWidget* tabelle(const QStringList& spalten, const QString& leer) {
    auto* t = new QTableWidget(0, static_cast<int>(spalten.size()));
    t->setHorizontalHeaderLabels(spalten);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->horizontalHeader()->setStretchLastSection(true);
    t->setToolTip(leer);
    return t;
}

// Makes the first row current only if no row is. Callers that want a fresh start must clear the
// current cell beforehand, as vereineLesen does, because setRowCount alone may leave an old row
// current.
void fuelle(QTableWidget* t, const std::vector<QStringList>& zeilen) {
    t->setRowCount(static_cast<int>(zeilen.size()));
    for (int r = 0; r < static_cast<int>(zeilen.size()); ++r)
        for (int c = 0; c < zeilen[static_cast<size_t>(r)].size(); ++c)
            t->setItem(r, c, new QTableWidgetItem(zeilen[static_cast<size_t>(r)][c]));
    if (!zeilen.empty() && t->currentRow() < 0)
        t->setCurrentCell(0, 0);
}

bool istEnter(QEvent* e) {
    if (e->type() != QEvent::KeyPress)
        return false;
    const int k = static_cast<QKeyEvent*>(e)->key();
    return k == Qt::Key_Return || k == Qt::Key_Enter;
}

}  // namespace

TfraZveEdit::TfraZveEdit(Tdm1& dm, QWidget* owner) : QWidget(owner), dm_(dm), liste_(dm) {
    melde = [this](const QString& t) { ui::showInformation(t, this); };
    auto* l = new QVBoxLayout(this);
    auto* oben = new QHBoxLayout;
    auto* links = new QVBoxLayout;
    auto* gbVerein = new QGroupBox(QStringLiteral("1. Verein"));
    auto* vl = new QVBoxLayout(gbVerein);
    vl->addWidget(new QLabel(QStringLiteral("Suche: Nr. oder Namen")));
    teVerein_ = new QLineEdit;
    vl->addWidget(teVerein_);
    gridVereine_ = tabelle({QStringLiteral("VereinNr"), QStringLiteral("Vereinname")},
                           QStringLiteral("<keine Vereine gefunden>"));
    vl->addWidget(gridVereine_);
    links->addWidget(gbVerein);
    auto* gbDisz = new QGroupBox(QStringLiteral("2. Disziplinen"));
    auto* dl = new QVBoxLayout(gbDisz);
    dl->addWidget(new QLabel(QStringLiteral("Suche: Nr. oder Bezeichnung")));
    teDisziplin_ = new QLineEdit;
    dl->addWidget(teDisziplin_);
    gridDisziplinen_ = tabelle({QStringLiteral("DisziplinNr"), QStringLiteral("Disziplin")},
                               QStringLiteral("<keine Disziplinen gefunden>"));
    dl->addWidget(gridDisziplinen_);
    links->addWidget(gbDisz);
    oben->addLayout(links, 1);

    auto* rechts = new QVBoxLayout;
    karte_ = new members::TfraSchuetzenausweis;
    rechts->addWidget(karte_, 0, Qt::AlignHCenter);
    auto* gbListe = new QGroupBox(QStringLiteral("3. Liste aktueller Zweitvereinseinträge"));
    auto* ll = new QVBoxLayout(gbListe);
    auto* knoepfe = new QHBoxLayout;
    btUebernehmen_ = new QPushButton(QStringLiteral("Übernehmen"));
    btEntfernen_ = new QPushButton(QStringLiteral("Entfernen"));
    btAlleEntfernen_ = new QPushButton(QStringLiteral("Alle entfernen"));
    knoepfe->addWidget(btUebernehmen_);
    knoepfe->addWidget(btEntfernen_);
    knoepfe->addWidget(btAlleEntfernen_);
    knoepfe->addStretch();
    ll->addLayout(knoepfe);
    gridZve_ = tabelle({QStringLiteral("DisziplinNr"), QStringLiteral("Disziplin"),
                        QStringLiteral("VereinNr"), QStringLiteral("Verein")},
                       QStringLiteral("<keine Zweitvereinseinträge vorhanden>"));
    ll->addWidget(gridZve_);
    rechts->addWidget(gbListe, 1);
    oben->addLayout(rechts, 1);
    l->addLayout(oben, 1);

    unten_ = new QWidget;
    auto* ul = new QHBoxLayout(unten_);
    ul->addStretch();
    btSpeichern_ = new QPushButton(QStringLiteral("Speichern"));
    btAbbrechen_ = new QPushButton(QStringLiteral("Abbrechen"));
    ul->addWidget(btSpeichern_);
    ul->addWidget(btAbbrechen_);
    l->addWidget(unten_);

    // The card's dataset gets its two columns here, without rows. zeigeListe reuses these fields
    // later, so the values it builds must keep this order: discipline number, then club number.
    db::FieldDef nr, verein;
    nr.name = "DISZIPLINNR";
    nr.type = db::FieldType::VarChar;
    verein.name = "VEREINNR";
    verein.type = db::FieldType::Integer;
    kartenZve_.load({nr, verein}, {});
    teVerein_->installEventFilter(this);
    teDisziplin_->installEventFilter(this);
    gridVereine_->installEventFilter(this);
    gridDisziplinen_->installEventFilter(this);
    connect(gridDisziplinen_, &QTableWidget::cellDoubleClicked, this, [this] { uebernehmen(); });
    connect(btUebernehmen_, &QPushButton::clicked, this, [this] { uebernehmen(); });
    connect(btEntfernen_, &QPushButton::clicked, this, [this] {
        if (!liste_.aenderbar() || gridZve_->currentRow() < 0)
            return;
        liste_.entfernen(static_cast<size_t>(gridZve_->currentRow()));
        zeigeListe();
    });
    connect(btAlleEntfernen_, &QPushButton::clicked, this, [this] {
        if (!liste_.aenderbar())
            return;
        liste_.alleEntfernen();
        zeigeListe();
    });
    connect(btSpeichern_, &QPushButton::clicked, this, [this] {
        // After a save the same button prints: it hands over the pass id that the save left in
        // liste_, or does nothing when no print callback is set.
        if (gespeichert_) {
            if (druckeAntrag)
                druckeAntrag(liste_.PassdatenID());
            return;
        }
        speichern();
    });
    // Carries false before a save and true after it, so the owner learns whether anything was
    // stored.
    connect(btAbbrechen_, &QPushButton::clicked, this, [this] { emit schliessen(gespeichert_); });
    // The first fill comes last because it needs the tables, the card and its fields to exist.
    // Both searches run with empty text and so apply no filter.
    vereineLesen();
    disziplinenLesen();
    zeigeListe();
}

TfraZveEdit::~TfraZveEdit() = default;

db::Date TfraZveEdit::heuteDatum() const {
    if (heute)
        return heute();
    const QDate d = QDate::currentDate();
    return db::Date{d.year(), d.month(), d.day()};
}

void TfraZveEdit::setSpeichernSichtbar(bool on) {
    unten_->setVisible(on);
}

// Enter walks through the form: from the club field to the club table, on to the discipline field,
// then to the discipline table, where it adds the entry. Leaving a search field this way also runs
// its search. The handled key is consumed, so a surrounding dialog does not react to it as well.
// Plus adds an entry too, and the focus stays in the discipline table, so several disciplines can
// be added for one club.
bool TfraZveEdit::eventFilter(QObject* o, QEvent* e) {
    if (istEnter(e)) {
        if (o == teVerein_) {
            vereineLesen();
            gridVereine_->setFocus();
            return true;
        }
        if (o == teDisziplin_) {
            disziplinenLesen();
            gridDisziplinen_->setFocus();
            return true;
        }
        if (o == gridVereine_) {
            teDisziplin_->setFocus();
            return true;
        }
        if (o == gridDisziplinen_) {
            uebernehmen();
            return true;
        }
    }
    if (o == gridDisziplinen_ && e->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Plus) {
        uebernehmen();
        return true;
    }
    return QWidget::eventFilter(o, e);
}

void TfraZveEdit::vereineLesen() {
    // vereine_ stays in row order, since uebernehmen uses the table row as an index into it.
    vereine_ = liste_.Vereine(teVerein_->text().toStdString());
    std::vector<QStringList> z;
    for (const auto& v : vereine_)
        z.push_back({QString::number(v.VereinNr), qs(v.Vereinname)});
    // Without this reset an old choice could survive a new search: with row 4 current and six new
    // hits, fuelle would leave row 4 current instead of going to the first.
    gridVereine_->setCurrentCell(-1, -1);
    fuelle(gridVereine_, z);
}

void TfraZveEdit::disziplinenLesen() {
    disziplinen_ = liste_.Disziplinen(teDisziplin_->text().toStdString());
    std::vector<QStringList> z;
    for (const auto& d : disziplinen_)
        z.push_back({qs(d.DisziplinNr), qs(d.Disziplin)});
    gridDisziplinen_->setCurrentCell(-1, -1);
    fuelle(gridDisziplinen_, z);
}

void TfraZveEdit::vereinSuche(const QString& text) {
    teVerein_->setText(text);
    vereineLesen();
}

void TfraZveEdit::zeigeListe() {
    std::vector<QStringList> z;
    std::vector<std::vector<db::Value>> karte;
    for (const auto& r : liste_.zeilen()) {
        z.push_back(
            {qs(r.DisziplinNr), qs(r.Disziplin), QString::number(r.VereinNr), qs(r.Verein)});
        karte.push_back({db::Value(r.DisziplinNr), db::Value(r.VereinNr)});
    }
    // Emptying the table loses the current row and fuelle then picks row 0, so the old row is put
    // back if it still exists. If row 2 of three is removed, two rows remain, 2 < 2 fails and row
    // 0 stays current.
    const int alt = gridZve_->currentRow();
    gridZve_->setRowCount(0);
    fuelle(gridZve_, z);
    if (alt >= 0 && alt < gridZve_->rowCount())
        gridZve_->setCurrentCell(alt, 0);
    // The card is given a pointer to kartenZve_, so the new rows are loaded before setData is
    // called.
    kartenZve_.load(kartenZve_.fields(), std::move(karte));
    karte_->setData(qs(liste_.Vorname() + " " + liste_.Nachname()), qs(liste_.Verein()),
                    qs(liste_.Passnummer()), liste_.Geburtsdatum(),
                    std::optional<db::Date>(heuteDatum()), &kartenZve_);
    freigaben();
}

// The save button is left out on purpose of this lock: it must stay usable after the save, when it
// prints.
void TfraZveEdit::freigaben() {
    const bool an = liste_.aenderbar() && !gespeichert_;
    btUebernehmen_->setEnabled(an);
    btEntfernen_->setEnabled(an);
    btAlleEntfernen_->setEnabled(an);
}

void TfraZveEdit::setPassdaten(const QString& Vorname, const QString& Nachname,
                               const db::Date& Geburtsdatum, const QString& Passnummer,
                               std::int64_t PersonID, int VereinID) {
    // This call builds the club text that the search below reads. A text such as "301005 Name"
    // yields "301", and because that begins with a digit, Vereine compares it with the start of
    // the club number.
    liste_.setPassdaten(Vorname.toStdString(), Nachname.toStdString(), Geburtsdatum,
                        Passnummer.toStdString(), PersonID, VereinID);
    // The district part of the first club's number: its district's clubs come first.
    vereinSuche(qs(liste_.Verein()).left(3));
    zeigeListe();
}

void TfraZveEdit::loadmtblZVE_LV(int VereinID) {
    liste_.loadmtblZVE_LV(VereinID);
    zeigeListe();
}

void TfraZveEdit::fillmtblZVE(TAntragsTyp antragsTyp, std::int64_t PassdatenID) {
    liste_.fillmtblZVE(antragsTyp, PassdatenID);
    zeigeListe();
}

void TfraZveEdit::fillmtblZVEeditMode(std::int64_t PassdatenID) {
    liste_.fillmtblZVEeditMode(PassdatenID);
    zeigeListe();
}

void TfraZveEdit::uebernehmen() {
    // Enter, plus and a double click reach this method even while the button is disabled, so the
    // lock is tested again here.
    if (!liste_.aenderbar() || gespeichert_)
        return;
    const int v = gridVereine_->currentRow(), d = gridDisziplinen_->currentRow();
    if (v < 0 || d < 0 || v >= static_cast<int>(vereine_.size()) ||
        d >= static_cast<int>(disziplinen_.size()))
        return;
    // A returned text is a refusal with its reason, and the list is then unchanged. An empty
    // optional means the entry was appended.
    if (auto nein = liste_.uebernehmen(vereine_[static_cast<size_t>(v)],
                                       disziplinen_[static_cast<size_t>(d)])) {
        melde(qs(*nein));
        return;
    }
    zeigeListe();
    // zeigeListe has put the former row back; the new entry is the last one and becomes current
    // instead.
    gridZve_->setCurrentCell(gridZve_->rowCount() - 1, 0);
}

void TfraZveEdit::speichern() {
    if (!liste_.aenderbar())
        return;
    try {
        liste_.speichern(heuteDatum());
    } catch (const std::exception& e) {
        // Rolled back; the frame stays unsaved and the user may try again.
        ui::showError(QString::fromUtf8(e.what()), this);
        return;
    }
    // Reached only when the save succeeded. From here on the save button prints, the other one
    // reports true, and the buttons that change the list are disabled.
    gespeichert_ = true;
    btSpeichern_->setText(QStringLiteral("Passantrag drucken"));
    btAbbrechen_->setText(QStringLiteral("Schließen"));
    freigaben();
}

TfrZveEditFenster::TfrZveEditFenster(Tdm1& dm, QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Zweitvereinseinträge bearbeiten"));
    resize(1000, 590);
    auto* l = new QVBoxLayout(this);
    frame_ = new TfraZveEdit(dm, this);
    l->addWidget(frame_);
    // ok is true only after a save, so the window's caller gets Accepted for stored entries and
    // Rejected when the button was a plain cancel.
    connect(frame_, &TfraZveEdit::schliessen, this, [this](bool ok) {
        if (ok)
            accept();
        else
            reject();
    });
}

}  // namespace ymo::client::neumitglied
