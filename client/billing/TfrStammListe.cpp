/*
 * Builds one list window for a plain master-data table, with toolbar, grid, one editor per field
 * and an optional help box. artVon turns the table kind into a description of captions, columns
 * and editors; the constructor lays out the form from it and adds the few per-table exceptions
 * itself. The rows live in daten_, src_ links them to grid, editors and navigator, and typenSrc_
 * feeds the member-type lookup. The data is opened only after the widgets are bound, and the
 * sources must be synced after each opening.
 */
#include "client/billing/TfrStammListe.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/billing/ListenWerkzeug.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/DbEditors.h"
#include "platform/ui/Grid.h"
#include "platform/ui/Navigator.h"

namespace ymo::client::billing {

namespace {
// The pointers refer to string literals, so an Art can be copied and dropped freely. name must
// begin with "fr", because the constructor cuts off its first two characters.
struct Art {
    const char* name;
    const char* titel;
    std::vector<ui::GridColumn> spalten;
    // (field, label) of the editors below the grid
    std::vector<std::pair<const char*, const char*>> felder;
    const char* hilfeKurz;  // null: no help box
    const char* hilfeLang;
};

Art artVon(StammTabelle t) {
    switch (t) {
        case StammTabelle::MitgliedsTypen:
            return {"frMitgliedsTypen",
                    "Mitgliedstypen",
                    {{"MITGLIEDSTYP", "MitgliedsTyp", {}, false}},
                    {{"MITGLIEDSTYP", "MitgliedsTyp:"}},
                    nullptr,
                    nullptr};
        case StammTabelle::MwStSaetze:
            return {"frMwStSaetze",
                    "MwSt Sätze",
                    {{"SATZ", "MwStSatz [%]", {}, false}},
                    {{"SATZ", "MwStSatz [%]:"}},
                    nullptr,
                    nullptr};
        case StammTabelle::Zusatzfelder:
            return {"frZusatzfelder",
                    "Zusatzfelder verwalten",
                    {{"ZUSATZFELDNAME", "Zusatzfeldname", {}, false}},
                    {{"ZUSATZFELDNAME", "Zusatzfeldname:"}},
                    "Namen der Zusatzfelder einer Mitgliedschaft.",
                    "Hier legen Sie die Namen der Zusatzfelder fest, die bei jeder Mitgliedschaft "
                    "erfasst werden können. Ein Name, der noch verwendet wird, kann nicht "
                    "gelöscht werden."};
        // The grid names MitgliedsTyp, a column the constructor computes, while the editor names
        // the stored key MITGLIEDSTYPID. Both strings are compared literally there, so a rename
        // here alone would lose the computed text and the combo box.
        case StammTabelle::Abrechnungsklassen:
            return {"frAbrechnungsklassen",
                    "Altersklassen",
                    {{"BEZEICHNUNG", "Bezeichnung", {}, false},
                     {"BEZEICHNUNGKURZ", "Kurz", {}, false},
                     {"MitgliedsTyp", "MitgliedsTyp", {}, false},
                     {"ALTERVON", "AlterVon", {}, false},
                     {"ALTERBIS", "AlterBis", {}, false}},
                    {{"BEZEICHNUNG", "Bezeichnung:"},
                     {"BEZEICHNUNGKURZ", "Kurz:"},
                     {"MITGLIEDSTYPID", "MitgliedsTyp:"},
                     {"ALTERVON", "AlterVon:"},
                     {"ALTERBIS", "AlterBis:"}},
                    "Altersklassen der Abrechnungspositionen.",
                    "Eine Abrechnungsposition mit Altersklasse wird nur Mitgliedern berechnet, "
                    "deren Alter im Abrechnungsjahr zwischen AlterVon und AlterBis liegt."};
    }
    // A new StammTabelle value needs its own case above: this fallback leaves name null, and the
    // constructor offsets that pointer.
    return {};
}
}  // namespace

TfrStammListe::TfrStammListe(Tdm1& dm, StammTabelle tabelle, ui::FormStyle style, QWidget* parent)
    : ui::Form(style, parent), daten_(std::make_unique<TStammListe>(dm, tabelle)) {
    const Art art = artVon(tabelle);
    setObjectName(art.name);
    setWindowTitle(QString::fromUtf8(art.titel));
    src_ = std::make_unique<ui::DataSource>(daten_->qrListe());
    src_->setAutoEdit(false);
    typenSrc_ = std::make_unique<ui::DataSource>(daten_->qrMitgliedsTypen());
    typenSrc_->setReadOnly(true);

    auto* l = new QVBoxLayout(this);
    nav_ = new ui::Navigator(this);
    nav_->setDataSource(src_.get());
    const bool navigation =
        tabelle == StammTabelle::MwStSaetze || tabelle == StammTabelle::Abrechnungsklassen;
    leiste_ = DatensatzLeiste(nav_,
                              {[this] { return daten_->darfLoeschen(); },
                               [this] { daten_->loeschen(); }, [this] { src_->sync(true); }},
                              this, navigation, [this] { return daten_->darfBearbeiten(); });
    auto* beenden = leiste_->addAction(QStringLiteral("Beenden"));
    beenden->setObjectName("acBeenden");
    connect(beenden, &QAction::triggered, this, &QWidget::close);
    l->addWidget(leiste_);

    auto* mitte = new QHBoxLayout;
    auto* links = new QVBoxLayout;
    // Skips the leading "fr": "frMwStSaetze" becomes "MwStSaetze" and the grid is called
    // "TfrMwStSaetze.grListe", a different name for each table.
    grid_ = new ui::Grid(QString::fromUtf8("Tfr") + QString::fromUtf8(art.name + 2) + ".grListe");
    std::vector<ui::GridColumn> spalten = art.spalten;
    if (tabelle == StammTabelle::MitgliedsTypen)
        spalten.insert(spalten.begin(), {"MITGLIEDSTYPID", "MitgliedsTypID", {}, false});
    if (tabelle == StammTabelle::Abrechnungsklassen)
        for (auto& s : spalten)
            if (s.name == "MitgliedsTyp")
                s.calculate = [this](const ui::RowView& r) -> db::Value {
                    // Finds the member type by linear search and reads it by position, row[0]
                    // being the key and row[1] the name, so the column order of that query
                    // matters. A null or unmatched key leaves the cell empty.
                    for (const auto& row : daten_->qrMitgliedsTypen().rows())
                        if (!r["MITGLIEDSTYPID"].isNull() &&
                            row[0].asInt64() == r["MITGLIEDSTYPID"].asInt64())
                            return row[1];
                    return {};
                };
    grid_->setColumns(spalten);
    grid_->setDataSource(src_.get());
    if (tabelle == StammTabelle::MitgliedsTypen)
        grid_->setColumnVisible("MITGLIEDSTYPID", false);
    links->addWidget(grid_, 1);
    auto* form = new QFormLayout;
    for (const auto& [feld, label] : art.felder) {
        // Only the age classes list this field. The combo box is bound to the key in the current
        // row but shows the member type's name.
        if (QString::fromLatin1(feld) == "MITGLIEDSTYPID") {
            auto* combo = new ui::DbLookupCombo;
            combo->setObjectName("cbMitgliedsTyp");
            combo->bind(src_.get(), "MITGLIEDSTYPID");
            combo->setListSource(typenSrc_.get(), "MITGLIEDSTYPID", "MITGLIEDSTYP");
            form->addRow(QString::fromUtf8(label), combo);
            continue;
        }
        auto* e = new ui::DbEdit;
        e->setObjectName(QStringLiteral("ed") + QString::fromLatin1(feld));
        e->bind(src_.get(), QString::fromLatin1(feld));
        form->addRow(QString::fromUtf8(label), e);
    }
    links->addLayout(form);
    mitte->addLayout(links, 1);
    if (art.hilfeKurz && dm.ShowHintGroupBox())
        mitte->addWidget(
            HilfeBox(QString::fromUtf8(art.hilfeKurz), QString::fromUtf8(art.hilfeLang), this));
    l->addLayout(mitte, 1);
    resize(520, 420);

    Melde(this, [this] { daten_->oeffnen(); });
    typenSrc_->sync(true);
    src_->sync(true);
    nav_->updateStates();
    // Member types and VAT rates are read again after each post: the key comes from
    // the database, and the list is ordered by it.
    if (tabelle == StammTabelle::MitgliedsTypen || tabelle == StammTabelle::MwStSaetze)
        connect(nav_->post(), &QAction::triggered, this, [this] {
            // Edit or Insert at this point means the record has not been posted; reopening the
            // list then would drop the input.
            if (daten_->qrListe().state() == db::DatasetState::Browse) {
                Melde(this, [this] { daten_->oeffnen(); });
                src_->sync(true);
                nav_->updateStates();
            }
        });
}

// Defined here because the header only forward-declares ui::DataSource, and unique_ptr needs the
// full type to delete it. Members are destroyed in reverse order, so the sources go before daten_,
// whose datasets they were built on.
TfrStammListe::~TfrStammListe() = default;

// A pending edit or insert blocks closing until it is posted or cancelled; in other states, a
// closed dataset included, the window may go.
bool TfrStammListe::canClose() {
    const auto st = daten_->qrListe().state();
    return st != db::DatasetState::Edit && st != db::DatasetState::Insert;
}

}  // namespace ymo::client::billing
