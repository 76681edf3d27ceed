/*
 * Collects a person's name, address and contacts in one dialog and has PersonAnlegen store them on
 * "Übernehmen". Until then everything lives in the widgets: contacts are rows of the table, and
 * daten() turns the fields into one record without writing anything. uebernehmen adds the birth
 * date, which daten() leaves out, and keeps the new key in fPErsonID for the caller to read after
 * OK. Enter in the postcode field fills the town box through dm_.
 */
#include "client/orgs/TfrEingabePerson.h"

#include <QAction>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "client/core/Tdm1.h"
#include "client/core/Tdm1Widgets.h"

namespace ymo::client::orgs {

namespace {
constexpr const char* kLoeschenFrage = "Wollen Sie wirklich löschen?";
constexpr const char* kDatumUngueltig =
    "Bitte ein gültiges Geburtsdatum im Format TT.MM.JJJJ eingeben.";
// Trims the typed text on its way to the record, so a field of blanks counts as empty.
std::string st(const QString& s) {
    return s.trimmed().toStdString();
}
}  // namespace

TfrEingabePerson::TfrEingabePerson(Tdm1& dm, QWidget* Owner)
    : OrgForm(ui::FormStyle::Normal, Owner), dm_(dm) {
    setWindowTitle(QStringLiteral("Person eingeben"));
    auto* l = new QVBoxLayout(this);
    auto* g1 = new QGroupBox(QStringLiteral("1. Kritische Daten zur Person"));
    auto* f1 = new QFormLayout(g1);
    teNachname = new QLineEdit;
    teNachname->setMaxLength(50);
    f1->addRow(QStringLiteral("Nachname:"), teNachname);
    teVorname = new QLineEdit;
    teVorname->setMaxLength(50);
    f1->addRow(QStringLiteral("Vorname:"), teVorname);
    teTitel = new QLineEdit;
    teTitel->setMaxLength(30);
    f1->addRow(QStringLiteral("Titel:"), teTitel);
    teGeburtsdatum = new QLineEdit;
    teGeburtsdatum->setPlaceholderText(QStringLiteral("TT.MM.JJJJ"));
    f1->addRow(QStringLiteral("Geburtsdatum:"), teGeburtsdatum);
    cbGeschlecht = new QComboBox;
    // The order matters: daten() takes index 1 as male, so inserting or sorting entries would
    // change the stored sex.
    cbGeschlecht->addItems({QStringLiteral("weiblich"), QStringLiteral("männlich")});
    cbGeschlecht->setCurrentIndex(-1);  // nothing chosen until the user chooses
    f1->addRow(QStringLiteral("Geschlecht:"), cbGeschlecht);
    l->addWidget(g1);
    auto* g2 = new QGroupBox(QStringLiteral("2. Anschrift"));
    auto* f2 = new QFormLayout(g2);
    teStrasse = new QLineEdit;
    f2->addRow(QStringLiteral("Strasse:"), teStrasse);
    tePLZ = new QLineEdit;
    // Without this, eventFilter would not see the key presses of this field.
    tePLZ->installEventFilter(this);
    f2->addRow(QStringLiteral("PLZ:"), tePLZ);
    cbOrt = new QComboBox;
    // Editable, so a town the lookup does not offer can still be typed; daten() reads the text,
    // not the index.
    cbOrt->setEditable(true);
    f2->addRow(QStringLiteral("Ort:"), cbOrt);
    teLand = new QLineEdit;
    teLand->setMaxLength(10);
    f2->addRow(QStringLiteral("Land:"), teLand);
    l->addWidget(g2);
    auto* g3 = new QGroupBox(QStringLiteral("3. Kontaktdaten"));
    auto* v3 = new QVBoxLayout(g3);
    auto* tb = FesteLeiste(v3);
    auto* ins = tb->addAction(QStringLiteral("Einfügen"));
    auto* del = tb->addAction(QStringLiteral("Löschen"));
    auto* edit = tb->addAction(QStringLiteral("Bearbeiten"));
    auto* post = tb->addAction(QStringLiteral("Übernehmen"));
    auto* cancel = tb->addAction(QStringLiteral("Abbrechen"));
    tblKontakte = new QTableWidget(0, 3);
    tblKontakte->setHorizontalHeaderLabels(
        {QStringLiteral("Kontaktart"), QStringLiteral("Kontakt"), QStringLiteral("Hinweis")});
    tblKontakte->horizontalHeader()->setStretchLastSection(true);
    v3->addWidget(tblKontakte);
    l->addWidget(g3);
    connect(ins, &QAction::triggered, this, [this] { kontaktEinfuegen(); });
    connect(del, &QAction::triggered, this, [this] { kontaktLoeschen(); });
    connect(edit, &QAction::triggered, this, [this] {
        // currentItem is null when nothing is current or the cell has no item, as in the contact
        // type column, whose cells hold a combo box instead.
        if (auto* it = tblKontakte->currentItem())
            tblKontakte->editItem(it);
    });
    // The list lives in memory until the dialog is saved: these only end the cell edit.
    connect(post, &QAction::triggered, this, [this] { tblKontakte->setFocus(); });
    connect(cancel, &QAction::triggered, this, [this] { tblKontakte->setFocus(); });

    auto* knoepfe = new QHBoxLayout;
    btnUebernehmen = new QPushButton(QStringLiteral("Übernehmen"));
    btnAbbrechen = new QPushButton(QStringLiteral("Abbrechen"));
    knoepfe->addStretch();
    knoepfe->addWidget(btnUebernehmen);
    knoepfe->addWidget(btnAbbrechen);
    l->addLayout(knoepfe);
    connect(btnUebernehmen, &QPushButton::clicked, this, [this] { uebernehmen(); });
    connect(btnAbbrechen, &QPushButton::clicked, this,
            [this] { closeWithResult(ui::ModalResult::Cancel); });
}

bool TfrEingabePerson::eventFilter(QObject* o, QEvent* e) {
    if (o == tePLZ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Qt tells the main Return key from the Enter key of the number pad, so both are tested.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            QtPlzOrtCombo ziel(*cbOrt);
            melde([&] { dm_.fillPLZOrtComboBox(st(tePLZ->text()), ziel); });
            // The key press ends here, also when the lookup failed, so that it cannot trigger
            // anything else in the dialog.
            return true;
        }
    }
    return OrgForm::eventFilter(o, e);
}

void TfrEingabePerson::kontaktEinfuegen() {
    int r = tblKontakte->rowCount();
    tblKontakte->insertRow(r);
    auto* typ = new QComboBox;
    // Typ is stored as item data, which daten() reads back; the text is only for show.
    for (const auto& k : dm_.KontaktTypLu())
        typ->addItem(QString::fromStdString(k.TypText), k.Typ);
    tblKontakte->setCellWidget(r, 0, typ);
    // Both text cells get an empty item and the second column becomes current, so that
    // "Bearbeiten" has an item to open at once.
    tblKontakte->setItem(r, 1, new QTableWidgetItem);
    tblKontakte->setItem(r, 2, new QTableWidgetItem);
    tblKontakte->setCurrentCell(r, 1);
}

void TfrEingabePerson::kontaktLoeschen() {
    int r = tblKontakte->currentRow();
    if (r < 0)
        return;
    if (frage(kLoeschenFrage))
        tblKontakte->removeRow(r);
}

EingabePersonDaten TfrEingabePerson::daten() const {
    EingabePersonDaten p;
    p.namen = st(teNachname->text());
    p.vorname = st(teVorname->text());
    p.titel = st(teTitel->text());
    p.maennlich = cbGeschlecht->currentIndex() == 1;
    p.strasse = st(teStrasse->text());
    p.plz = st(tePLZ->text());
    p.ort = st(cbOrt->currentText());
    p.land = st(teLand->text());
    for (int r = 0; r < tblKontakte->rowCount(); ++r) {
        EingabeKontakt k;
        // The type sits in a cell widget, not in an item, so it is fetched by cast; without a
        // combo box k.typ keeps its default.
        if (auto* typ = qobject_cast<QComboBox*>(tblKontakte->cellWidget(r, 0)))
            k.typ = typ->currentData().toInt();
        if (auto* it = tblKontakte->item(r, 1))
            k.kontakt = st(it->text());
        if (auto* it = tblKontakte->item(r, 2))
            k.hinweis = st(it->text());
        // Rows are taken over in table order, blank ones too; nothing is filtered here.
        p.kontakte.push_back(std::move(k));
    }
    return p;
}

void TfrEingabePerson::uebernehmen() {
    EingabePersonDaten p = daten();
    // A birth date left empty is not parsed and goes to PersonAnlegen as the record's default;
    // text that parseGerman rejects stops here, before anything is written.
    if (!teGeburtsdatum->text().trimmed().isEmpty()) {
        try {
            p.geburtsdatum = db::Date::parseGerman(st(teGeburtsdatum->text()));
        } catch (const std::exception&) {
            meldung(kDatumUngueltig);
            return;
        }
    }
    // A refused or failing save keeps the dialog open with everything typed.
    if (melde([&] { fPErsonID = PersonAnlegen(dm_, p); }))
        closeWithResult(ui::ModalResult::Ok);
}

}  // namespace ymo::client::orgs
