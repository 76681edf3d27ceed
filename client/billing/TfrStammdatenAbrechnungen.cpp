/*
 * Builds the price-list window and keeps its two tabs in step with the data in daten_. A member
 * type picked in the combo box goes to waehleMitgliedsTyp, and syncAlle then makes the data
 * sources, navigators and assignment list follow. The assignment list is a plain table filled by
 * hand in fuelleZuordnung, which remembers in zuordnungFuer_ which price list it was loaded for.
 * fuellt_ mutes the combo box and price-list signals while code, not the user, changes the
 * selection. Code that changes the data has to call syncAlle or fuelleZuordnung afterwards.
 */
#include "client/billing/TfrStammdatenAbrechnungen.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/billing/ListenWerkzeug.h"
#include "client/billing/TfrStammListe.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/DbEditors.h"
#include "platform/ui/Grid.h"
#include "platform/ui/Navigator.h"

namespace ymo::client::billing {

namespace {
// The index is the value stored in ANTEILNEUAUFNAHME, so 2 means "vierteljährlich" and 5 the
// half-year rule. Reordering would change the meaning of existing positions. The count of 6 is
// repeated in the grid column and in the loop that fills the combo box.
const char* const kAnteile[] = {"voller Satz",     "halbjährlich",
                                "vierteljährlich", "monatlich",
                                "tagesgenau",      "1. Halbjahr voll; 2. Halbjahr beitragsfrei"};
}

TfrStammdatenAbrechnungen::TfrStammdatenAbrechnungen(Tdm1& dm, ui::FormStyle style, QWidget* parent)
    : ui::Form(style, parent), dm_(dm), daten_(std::make_unique<TStammdatenAbrechnungenDaten>(dm)) {
    setObjectName("frStammdatenAbrechnungen");
    setWindowTitle(QStringLiteral("Preislisten"));
    typenSrc_ = std::make_unique<ui::DataSource>(daten_->qrMitgliedsTypen());
    mwstSrc_ = std::make_unique<ui::DataSource>(daten_->qrMwSt());
    klassenSrc_ = std::make_unique<ui::DataSource>(daten_->qrKlassen());
    // These three only supply names and rates for lookups; they are not edited through this
    // window's controls.
    for (auto* s : {typenSrc_.get(), mwstSrc_.get(), klassenSrc_.get()})
        s->setReadOnly(true);
    gruppenSrc_ = std::make_unique<ui::DataSource>(daten_->qrGruppen());
    posSrc_ = std::make_unique<ui::DataSource>(daten_->qrPositionen());
    gruppenSrc_->setAutoEdit(false);
    posSrc_->setAutoEdit(false);

    auto* l = new QVBoxLayout(this);
    auto* leiste = BeendenLeiste(this);
    acUebernehmen_ = leiste->addAction(QStringLiteral("Übernehmen"));
    acUebernehmen_->setObjectName("acUebernehmen");
    acUebernehmen_->setVisible(style == ui::FormStyle::Normal);
    connect(acUebernehmen_, &QAction::triggered, this, [this] {
        // Without a current position the action does nothing: the window stays open and posId_
        // keeps its 0, which callers read as no choice.
        if (daten_->qrPositionen().isOpen() && !daten_->qrPositionen().isEmpty()) {
            posId_ = static_cast<int>(daten_->qrPositionen().value("MABRECHNUNGSPOSID").asInt64());
            closeWithResult(ui::ModalResult::Ok);
        }
    });
    auto* klassen = leiste->addAction(QStringLiteral("Altersklassen"));
    klassen->setObjectName("acAltersklassen");
    connect(klassen, &QAction::triggered, this, [this] { altersklassen(); });
    cbAusgeblendete_ = new QCheckBox(QStringLiteral("Ausgeblendete anzeigen"));
    leiste->addWidget(cbAusgeblendete_);
    l->addWidget(leiste);

    tabs_ = new QTabWidget;
    auto* seite = new QWidget;
    auto* sl = new QHBoxLayout(seite);
    auto* spalte = new QVBoxLayout;
    auto* gbTyp = new QGroupBox(QStringLiteral("1. MitgliedsTypen"));
    auto* tl = new QVBoxLayout(gbTyp);
    cbTypen_ = new QComboBox;
    cbTypen_->setObjectName("cbMitgliedsTypen");
    tl->addWidget(cbTypen_);
    spalte->addWidget(gbTyp);

    auto* gbGrp = new QGroupBox(QStringLiteral("2. Preislisten"));
    auto* gl = new QVBoxLayout(gbGrp);
    navGruppen_ = new ui::Navigator(this);
    navGruppen_->setDataSource(gruppenSrc_.get());
    // The delete check is left empty here, unlike in the plain list windows. The last callback
    // syncs everything, not just this source, because the assignment list depends on the current
    // price list too.
    gl->addWidget(DatensatzLeiste(
        navGruppen_, {{}, [this] { LoescheZeile(daten_->qrGruppen()); }, [this] { syncAlle(); }},
        this));
    grGruppen_ = new ui::Grid("TfrStammdatenAbrechnungen.grPreislisten");
    grGruppen_->setColumns(
        {{"BEZEICHNUNG", "Bezeichnung", {}, false}, {"AUSBLENDEN", "Ausblenden", {}, true}});
    grGruppen_->setDataSource(gruppenSrc_.get());
    gl->addWidget(grGruppen_, 1);
    auto* gf = new QFormLayout;
    auto* grpName = new ui::DbEdit;
    grpName->setObjectName("edPreislisteBezeichnung");
    grpName->bind(gruppenSrc_.get(), "BEZEICHNUNG");
    gf->addRow(QStringLiteral("Bezeichnung:"), grpName);
    auto* grpAus = new ui::DbCheckBox(QStringLiteral("Ausblenden"));
    grpAus->bind(gruppenSrc_.get(), "AUSBLENDEN");
    gf->addRow(QString(), grpAus);
    gl->addLayout(gf);
    spalte->addWidget(gbGrp, 1);
    sl->addLayout(spalte, 2);

    auto* gbPos = new QGroupBox(QStringLiteral("3. Abrechnungspositionen"));
    auto* pl = new QVBoxLayout(gbPos);
    navPositionen_ = new ui::Navigator(this);
    navPositionen_->setDataSource(posSrc_.get());
    pl->addWidget(DatensatzLeiste(
        navPositionen_,
        {{}, [this] { LoescheZeile(daten_->qrPositionen()); }, [this] { syncAlle(); }}, this));
    grPositionen_ = new ui::Grid("TfrStammdatenAbrechnungen.grPositionen");
    grPositionen_->setColumns(
        {{"BEZEICHNUNG", "Bezeichnung", {}, false},
         {"Altersklasse", "Altersklasse",
          [this](const ui::RowView& r) -> db::Value {
              return daten_->klassenText(r["MABRECHNUNGSKLASSEID"]);
          },
          false},
         {"MENGE", "Menge", {}, false},
         {"MwSt", "MwSt",
          [this](const ui::RowView& r) -> db::Value { return daten_->satzText(r["MWSTSATZID"]); },
          false},
         {"PREIS", "Preis", {}, false},
         {"EINMALIGNEUAUFNAHME", "Einmalig bei Neuaufnahme", {}, true},
         {"Anteil", "Anteil bei Neuaufnahme",
          [](const ui::RowView& r) -> db::Value {
              // A null counts as 0 and reads "voller Satz"; a value outside 0 to 5, such as 6,
              // gives an empty cell instead of reading past the array.
              const auto a = r["ANTEILNEUAUFNAHME"].asInt64Or(0);
              return a >= 0 && a < 6 ? db::Value(kAnteile[a]) : db::Value();
          },
          false},
         {"AUSBLENDEN", "Ausblenden", {}, true}});
    grPositionen_->setDataSource(posSrc_.get());
    pl->addWidget(grPositionen_, 1);
    auto* pf = new QFormLayout;
    // Captures locals by reference, so it may be used only inside this constructor. The "edPos"
    // prefix gives object names such as "edPosPREIS".
    auto edit = [&](const char* feld, const char* label) {
        auto* e = new ui::DbEdit;
        e->setObjectName(QStringLiteral("edPos") + QString::fromLatin1(feld));
        e->bind(posSrc_.get(), QString::fromLatin1(feld));
        pf->addRow(QString::fromUtf8(label), e);
    };
    edit("BEZEICHNUNG", "Bezeichnung:");
    edit("BEZEICHNUNGKURZ", "Kurz:");
    auto* klasse = new ui::DbLookupCombo;
    // A position may go without an age class, so this combo box has to offer null.
    klasse->setAllowNull(true);
    klasse->bind(posSrc_.get(), "MABRECHNUNGSKLASSEID");
    klasse->setListSource(klassenSrc_.get(), "MABRECHNUNGSKLASSEID", "BEZEICHNUNG");
    pf->addRow(QStringLiteral("Altersklasse:"), klasse);
    edit("MENGE", "Menge:");
    auto* mwst = new ui::DbLookupCombo;
    mwst->bind(posSrc_.get(), "MWSTSATZID");
    mwst->setListSource(mwstSrc_.get(), "MWSTSATZID", "SATZ");
    pf->addRow(QStringLiteral("MwSt:"), mwst);
    edit("PREIS", "Preis:");
    auto* einmalig = new ui::DbCheckBox(QStringLiteral("Einmalig bei Neuaufnahme"));
    einmalig->bind(posSrc_.get(), "EINMALIGNEUAUFNAHME");
    pf->addRow(QString(), einmalig);
    auto* anteil = new ui::DbLookupCombo;
    std::vector<std::pair<db::Value, QString>> anteile;
    for (int i = 0; i < 6; ++i)
        anteile.emplace_back(db::Value(i), QString::fromUtf8(kAnteile[i]));
    anteil->setItems(anteile);
    anteil->bind(posSrc_.get(), "ANTEILNEUAUFNAHME");
    pf->addRow(QStringLiteral("Anteil bei Neuaufnahme:"), anteil);
    auto* posAus = new ui::DbCheckBox(QStringLiteral("Ausblenden"));
    posAus->bind(posSrc_.get(), "AUSBLENDEN");
    pf->addRow(QString(), posAus);
    pl->addLayout(pf);
    sl->addWidget(gbPos, 3);
    if (dm.ShowHintGroupBox())
        sl->addWidget(
            HilfeBox(QStringLiteral("Preislisten je Mitgliedstyp mit ihren Abrechnungspositionen."),
                     QStringLiteral(
                         "Wählen Sie einen Mitgliedstyp, dann eine Preisliste. Jede Mitgliedschaft "
                         "wird mit allen Positionen aller ihr zugeordneten Preislisten "
                         "abgerechnet. Die Zuordnung erfolgt im Reiter "
                         "„4. Preislistenzuordnung“."),
                     this));
    tabs_->addTab(seite, QStringLiteral("Preislisten"));

    zuordnungsSeite_ = new QWidget;
    auto* zl = new QVBoxLayout(zuordnungsSeite_);
    auto* zk = new QHBoxLayout;
    cbMit_ = new QCheckBox(QStringLiteral("Preislistenzuordnung"));
    cbMit_->setChecked(true);
    auto* mitText = new QLabel(QStringLiteral("Mit"));
    zk->addWidget(cbMit_);
    zk->addWidget(mitText);
    btnAlle_ = new QPushButton(QStringLiteral("Alle"));
    btnUmkehren_ = new QPushButton(QStringLiteral("Umkehren"));
    btnZuordnen_ = new QPushButton(QStringLiteral("zuordnen/entfernen"));
    zk->addStretch();
    for (auto* b : {btnAlle_, btnUmkehren_, btnZuordnen_})
        zk->addWidget(b);
    zl->addLayout(zk);
    liste_ = new QTableWidget(0, 4);
    liste_->setObjectName("grZuordnung");
    liste_->setHorizontalHeaderLabels({QStringLiteral("MitgliedschaftID"),
                                       QStringLiteral("Vorname"), QStringLiteral("Nachname"),
                                       QStringLiteral("Geburtsdatum")});
    // Column 0 stays filled though hidden: zuordnen reads the membership keys back from its text.
    liste_->setColumnHidden(0, true);
    liste_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // In this mode a plain click toggles a row and leaves the others selected, so a set of
    // memberships can be gathered without holding a key.
    liste_->setSelectionMode(QAbstractItemView::MultiSelection);
    liste_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    liste_->horizontalHeader()->setStretchLastSection(true);
    zl->addWidget(liste_, 1);
    tabs_->addTab(zuordnungsSeite_, QStringLiteral("4. Preislistenzuordnung"));
    // Index 1 is the assignment tab, so it must remain the second one added. Its table is still
    // built and filled, as the other methods use it in both styles.
    if (style == ui::FormStyle::Normal)
        tabs_->setTabVisible(1, false);
    l->addWidget(tabs_, 1);
    resize(1100, 650);

    connect(cbMit_, &QCheckBox::toggled, this, [this, mitText](bool on) {
        mitText->setText(on ? QStringLiteral("Mit") : QStringLiteral("Ohne"));
        // zuordnungFuer_ is not reset here, so with the same price list fuelleZuordnung does not
        // call ladeZuordnung; it copies the rows qrZuordnung holds after setZuordnungMit.
        Melde(this, [&] { daten_->setZuordnungMit(on); });
        fuelleZuordnung();
    });
    connect(btnAlle_, &QPushButton::clicked, liste_, &QTableWidget::selectAll);
    connect(btnUmkehren_, &QPushButton::clicked, this, [this] {
        // Toggles through column 0 but with the Rows flag, so whole rows flip: with rows 1 and 3
        // of 0 to 4 selected, the result is 0, 2 and 4.
        for (int r = 0; r < liste_->rowCount(); ++r)
            liste_->selectionModel()->select(
                liste_->model()->index(r, 0),
                QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    });
    connect(btnZuordnen_, &QPushButton::clicked, this, [this] { zuordnen(); });
    connect(cbAusgeblendete_, &QCheckBox::toggled, this,
            [this](bool on) { ausgeblendeteUmschalten(on); });
    connect(cbTypen_, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Adding the first item to an empty combo box already emits this signal, so without
        // fuellt_ the initial filling would select a member type by itself. An index of -1 means
        // no selection and carries no key.
        if (fuellt_ || i < 0)
            return;
        Melde(this, [&] { daten_->waehleMitgliedsTyp(cbTypen_->itemData(i).toInt()); });
        syncAlle();
    });
    connect(gruppenSrc_.get(), &ui::DataSource::currentChanged, this, [this] {
        // During syncAlle the sources move one after another; that method fills the assignment
        // list once at its end, so the signals in between are ignored.
        if (!fuellt_)
            fuelleZuordnung();
    });
    if (style == ui::FormStyle::Normal)
        connect(grPositionen_, &ui::Grid::rowActivated, acUebernehmen_, &QAction::trigger);

    // The signals are connected by now, which is why the combo box is filled under fuellt_.
    Melde(this, [this] { daten_->oeffnen(); });
    fuellt_ = true;
    for (const auto& row : daten_->qrMitgliedsTypen().rows())
        cbTypen_->addItem(QString::fromStdString(row[1].asStringOr("")),
                          static_cast<int>(row[0].asInt64()));
    // Shows the member type that is current in the dataset. The keys are stored and searched as
    // int alike, so findData can match them. With no member types it looks for 0 in an empty list,
    // gets -1 and leaves nothing selected.
    cbTypen_->setCurrentIndex(cbTypen_->findData(
        static_cast<int>(daten_->qrMitgliedsTypen().isEmpty()
                             ? 0
                             : daten_->qrMitgliedsTypen().value("MITGLIEDSTYPID").asInt64())));
    fuellt_ = false;
    // The check box starts unchecked and so emits no toggled signal; this call brings the data and
    // the two "Ausblenden" columns into line with it.
    ausgeblendeteUmschalten(false);
    syncAlle();
}

// Needs the full ui::DataSource type, which the header only forward-declares.
TfrStammdatenAbrechnungen::~TfrStammdatenAbrechnungen() = default;

// Makes the data sources read their datasets again, then updates what hangs on them. fuellt_ ends
// up false whatever it was before, so a call from within another muted stretch would end the
// muting early. The assignment list comes last, when the current price list is settled.
void TfrStammdatenAbrechnungen::syncAlle() {
    fuellt_ = true;
    for (auto* s :
         {typenSrc_.get(), mwstSrc_.get(), klassenSrc_.get(), gruppenSrc_.get(), posSrc_.get()})
        s->sync(true);
    fuellt_ = false;
    navGruppen_->updateStates();
    navPositionen_->updateStates();
    fuelleZuordnung();
}

void TfrStammdatenAbrechnungen::fuelleZuordnung() {
    auto& g = daten_->qrGruppen();
    // -1 stands for no price list. It differs from the -2 in zuordnungFuer_, which means nothing
    // valid is loaded, so even an empty price list dataset triggers one load.
    const qint64 grp = g.isOpen() && !g.isEmpty() ? g.value("MABRECHNUNGSGRPID").asInt64() : -1;
    if (grp != zuordnungFuer_) {
        zuordnungFuer_ = grp;
        Melde(this, [this] { daten_->ladeZuordnung(); });
    }
    const auto& rows = daten_->qrZuordnung().rows();
    // The selection belongs to row numbers, not memberships; kept over a refill, it could mark
    // other people for zuordnen.
    liste_->clearSelection();
    liste_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        // Cells are filled by position, so the query must deliver key, first name, last name and
        // birth date in this order. The table owns the items and deletes those it replaces.
        liste_->setItem(r, 0, new QTableWidgetItem(QString::number(rows[r][0].asInt64())));
        liste_->setItem(r, 1,
                        new QTableWidgetItem(QString::fromStdString(rows[r][1].asStringOr(""))));
        liste_->setItem(r, 2,
                        new QTableWidgetItem(QString::fromStdString(rows[r][2].asStringOr(""))));
        liste_->setItem(r, 3,
                        new QTableWidgetItem(QString::fromStdString(
                            rows[r][3].isNull() ? "" : rows[r][3].asDate().toGerman())));
    }
}

void TfrStammdatenAbrechnungen::zuordnen() {
    // The keys are collected before anything is changed, because the refill below clears the
    // selection and rewrites the rows. With nothing selected, data and list are left alone.
    std::vector<std::int64_t> ids;
    for (const QModelIndex& i : liste_->selectionModel()->selectedRows())
        ids.push_back(liste_->item(i.row(), 0)->text().toLongLong());
    if (ids.empty())
        return;
    Melde(this, [&] { daten_->zuordnen(ids); });
    // Forces a reload. After assigning for price list 7, zuordnungFuer_ would still be 7 and
    // fuelleZuordnung would show the old rows; -2 equals neither a current key nor the -1 for
    // none.
    zuordnungFuer_ = -2;
    fuelleZuordnung();
}

void TfrStammdatenAbrechnungen::ausgeblendeteUmschalten(bool on) {
    // The data is switched first, so that the syncAlle below shows the new set of rows. If that
    // moves the current price list, the assignment list is reloaded as well.
    Melde(this, [&] { daten_->setAusgeblendeteAnzeigen(on); });
    grGruppen_->setColumnVisible("AUSBLENDEN", on);
    grPositionen_->setColumnVisible("AUSBLENDEN", on);
    syncAlle();
}

void TfrStammdatenAbrechnungen::altersklassen() {
    // The dialog edits through a TStammListe of its own, so this window learns of new or changed
    // classes only by neuLaden. That happens however the dialog was closed, since its edits do not
    // depend on a result.
    TfrAbrechnungsklassen w(dm_, this);
    w.showModal(this);
    Melde(this, [this] { daten_->neuLaden(); });
    syncAlle();
}

bool TfrStammdatenAbrechnungen::canClose() {
    return !daten_->imBearbeiten();
}

}  // namespace ymo::client::billing
