/*
 * Shows article groups and articles side by side, with VAT rates as a lookup, and serves as a
 * picker when Auswahl is set. All three datasets belong to daten_ and reach the widgets through
 * one source each. Searches and the record tool bars can affect more than one list, so they end in
 * syncAlle, which refreshes all sources and both navigators together. The data is opened at the
 * end of the constructor, after every source and widget is connected.
 */
#include "client/billing/TfrArtikel.h"

#include <QAction>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/billing/ListenWerkzeug.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/DbEditors.h"
#include "platform/ui/Grid.h"
#include "platform/ui/Navigator.h"

namespace ymo::client::billing {

TfrArtikel::TfrArtikel(Tdm1& dm, bool Auswahl, QWidget* parent)
    : ui::Form(Auswahl ? ui::FormStyle::Normal : ui::FormStyle::MdiChild, parent),
      daten_(std::make_unique<TArtikelDaten>(dm)) {
    setObjectName("frArtikel");
    setWindowTitle(QStringLiteral("Artikel"));
    // The rates only feed the lookup and are not edited here, hence the read-only source. Groups
    // and articles can be changed through their navigators.
    mwstSrc_ = std::make_unique<ui::DataSource>(daten_->qrMwSt());
    mwstSrc_->setReadOnly(true);
    grpSrc_ = std::make_unique<ui::DataSource>(daten_->qrGruppen());
    artSrc_ = std::make_unique<ui::DataSource>(daten_->qrArtikel());
    grpSrc_->setAutoEdit(false);
    artSrc_->setAutoEdit(false);

    auto* l = new QVBoxLayout(this);
    auto* leiste = BeendenLeiste(this);
    acAuswaehlen_ = leiste->addAction(QStringLiteral("Auswählen"));
    acAuswaehlen_->setObjectName("acAuswaehlen");
    acAuswaehlen_->setVisible(Auswahl);
    connect(acAuswaehlen_, &QAction::triggered, this, [this] { auswaehlen(); });
    l->addWidget(leiste);

    auto* mitte = new QHBoxLayout;
    auto* gbGrp = new QGroupBox(QStringLiteral("Artikelgruppen"));
    auto* gl = new QVBoxLayout(gbGrp);
    navGruppen_ = new ui::Navigator(this);
    navGruppen_->setDataSource(grpSrc_.get());
    // The three callbacks are the check whether the group may be deleted, the delete itself, and
    // the refresh afterwards. The refresh covers all sources, not just the groups.
    gl->addWidget(DatensatzLeiste(navGruppen_,
                                  {[this] { return daten_->darfGruppeLoeschen(); },
                                   [this] { daten_->loescheGruppe(); }, [this] { syncAlle(); }},
                                  this));
    grGruppen_ = new ui::Grid("TfrArtikel.grArtikelgruppen");
    grGruppen_->setColumns({{"BEZEICHNUNG", "Artikelgruppe", {}, false}});
    grGruppen_->setDataSource(grpSrc_.get());
    gl->addWidget(grGruppen_, 1);
    auto* grpName = new ui::DbEdit;
    grpName->setObjectName("edGruppe");
    grpName->bind(grpSrc_.get(), "BEZEICHNUNG");
    gl->addWidget(grpName);
    mitte->addWidget(gbGrp, 1);

    auto* gbArt = new QGroupBox(QStringLiteral("Artikel"));
    auto* al = new QVBoxLayout(gbArt);
    navArtikel_ = new ui::Navigator(this);
    navArtikel_->setDataSource(artSrc_.get());
    al->addWidget(DatensatzLeiste(navArtikel_,
                                  {[this] { return daten_->darfArtikelLoeschen(); },
                                   [this] { daten_->loescheArtikel(); }, [this] { syncAlle(); }},
                                  this));
    auto* such = new QHBoxLayout;
    such->addWidget(new QLabel(QStringLiteral("Schnellsuche:")));
    teSuche_ = new QLineEdit;
    teSuche_->setObjectName("teSchnellsuche");
    such->addWidget(teSuche_);
    al->addLayout(such);
    grArtikel_ = new ui::Grid("TfrArtikel.grArtikel");
    // The first column is computed: satzText turns the row's MWSTSATZID into the text shown. The
    // other columns have an empty function and show their field directly.
    grArtikel_->setColumns(
        {{"MwStSatz", "MwStSatz",
          [this](const ui::RowView& r) -> db::Value { return daten_->satzText(r["MWSTSATZID"]); },
          false},
         {"ARTIKELNR", "ArtikelNr", {}, false},
         {"BEZEICHNUNG", "Bezeichnung", {}, false},
         {"EK", "EK", {}, false},
         {"VK", "VK", {}, false}});
    grArtikel_->setDataSource(artSrc_.get());
    al->addWidget(grArtikel_, 1);
    auto* af = new QFormLayout;
    // Captures the local af by reference, so it may only be called within the constructor. The
    // prefix edArt keeps the object names apart from edGruppe; EK becomes edArtEK.
    auto edit = [&](const char* feld, const char* label) {
        auto* e = new ui::DbEdit;
        e->setObjectName(QStringLiteral("edArt") + QString::fromLatin1(feld));
        e->bind(artSrc_.get(), QString::fromLatin1(feld));
        af->addRow(QString::fromUtf8(label), e);
    };
    edit("ARTIKELNR", "ArtikelNr:");
    edit("BEZEICHNUNG", "Bezeichnung:");
    edit("EK", "EK:");
    edit("VK", "VK:");
    auto* mwst = new ui::DbLookupCombo;
    mwst->bind(artSrc_.get(), "MWSTSATZID");
    // MWSTSATZID is the key on both sides: the article stores it, while the list shows SATZ.
    mwst->setListSource(mwstSrc_.get(), "MWSTSATZID", "SATZ");
    af->addRow(QStringLiteral("MwSt Satz:"), mwst);
    al->addLayout(af);
    mitte->addWidget(gbArt, 3);
    l->addLayout(mitte, 1);
    resize(950, 560);

    connect(teSuche_, &QLineEdit::returnPressed, this, [this] {
        Melde(this, [this] { daten_->schnellsuche(teSuche_->text().toStdString()); });
        syncAlle();
    });
    // Auswahl is captured by value because the constructor parameter is gone by the time a row is
    // activated. Outside the picker, activating a row does nothing.
    connect(grArtikel_, &ui::Grid::rowActivated, this, [this, Auswahl] {
        if (Auswahl)
            auswaehlen();
    });
    Melde(this, [this] { daten_->oeffnen(); });
    syncAlle();
}

// Needs the full ui::DataSource type, which the header only forward-declares. The three sources
// are destroyed before daten_, which owns their datasets.
TfrArtikel::~TfrArtikel() = default;

// The navigators come last so that their buttons reflect the datasets after the refresh.
void TfrArtikel::syncAlle() {
    for (auto* s : {mwstSrc_.get(), grpSrc_.get(), artSrc_.get()})
        s->sync(true);
    navGruppen_->updateStates();
    navArtikel_->updateStates();
}

// With no current article the picker stays open and artikelId_ keeps its value, 0 at first.
// Otherwise the id is set before the dialog ends, ready for the caller.
void TfrArtikel::auswaehlen() {
    auto& a = daten_->qrArtikel();
    if (!a.isOpen() || a.isEmpty())
        return;
    artikelId_ = static_cast<int>(a.value("ARTIKELID").asInt64());
    closeWithResult(ui::ModalResult::Ok);
}

// Refuses to close while an article is being edited or inserted; the user has to post or cancel it
// first.
bool TfrArtikel::canClose() {
    const auto st = daten_->qrArtikel().state();
    return st != db::DatasetState::Edit && st != db::DatasetState::Insert;
}

}  // namespace ymo::client::billing
