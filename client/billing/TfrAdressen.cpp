/*
 * Builds the address list and lets a caller pick one address from it. The dataset in daten_ feeds
 * the grid, the edit fields and the navigator through the single source src_, so they share one
 * current row. Rows are loaded when the window is shown, not in the constructor. In the picker,
 * uebernehmen stores the id and ends the dialog with Ok.
 */
#include "client/billing/TfrAdressen.h"

#include <QAction>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "client/billing/ListenWerkzeug.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/DbEditors.h"
#include "platform/ui/Grid.h"
#include "platform/ui/Navigator.h"

namespace ymo::client::billing {

TfrAdressen::TfrAdressen(Tdm1& dm, bool Auswahl, QWidget* parent)
    : ui::Form(Auswahl ? ui::FormStyle::Normal : ui::FormStyle::MdiChild, parent),
      daten_(std::make_unique<TAdressenDaten>(dm)) {
    setObjectName("frAdressen");
    setWindowTitle(QStringLiteral("Adressen"));
    src_ = std::make_unique<ui::DataSource>(daten_->qrAdressen());
    src_->setAutoEdit(false);

    auto* l = new QVBoxLayout(this);
    nav_ = new ui::Navigator(this);
    nav_->setDataSource(src_.get());
    QToolBar* leiste = DatensatzLeiste(
        nav_, {{}, [this] { LoescheZeile(daten_->qrAdressen()); }, [this] { src_->sync(true); }},
        this);
    acAuswahl_ = leiste->addAction(QStringLiteral("Auswahl übernehmen"));
    acAuswahl_->setObjectName("acAuswahl");
    acAuswahl_->setVisible(Auswahl);
    connect(acAuswahl_, &QAction::triggered, this, [this] { uebernehmen(); });
    auto* beenden = leiste->addAction(QStringLiteral("Beenden"));
    beenden->setObjectName("acBeenden");
    connect(beenden, &QAction::triggered, this, &QWidget::close);
    l->addWidget(leiste);

    auto* gbSuche = new QGroupBox(QStringLiteral("Suchen nach Namen oder Zusatz"));
    auto* sl = new QHBoxLayout(gbSuche);
    sl->addWidget(new QLabel(QStringLiteral("Suche:")));
    teSuche_ = new QLineEdit;
    teSuche_->setObjectName("teSuche");
    sl->addWidget(teSuche_);
    l->addWidget(gbSuche);

    grid_ = new ui::Grid("TfrAdressen.grAdressen");
    grid_->setColumns({{"EMPFAENGER", "Empfänger", {}, false},
                       {"ZUSATZ", "Zusatz", {}, false},
                       {"STRASSE", "Strasse", {}, false},
                       {"PLZ", "PLZ", {}, false},
                       {"ORT", "Ort", {}, false}});
    grid_->setDataSource(src_.get());
    l->addWidget(grid_, 1);
    auto* f = new QFormLayout;
    // Only the first entry names std::pair; it fixes the element type for the rest. The field name
    // also makes the object name, so PLZ gives edPLZ. Labels go through fromUtf8 because of the
    // umlaut in Empfänger.
    for (auto [feld, label] : {std::pair{"EMPFAENGER", "Empfänger:"},
                               {"ZUSATZ", "Zusatz:"},
                               {"STRASSE", "Strasse:"},
                               {"PLZ", "PLZ:"},
                               {"ORT", "Ort:"}}) {
        auto* e = new ui::DbEdit;
        e->setObjectName(QStringLiteral("ed") + QString::fromLatin1(feld));
        e->bind(src_.get(), QString::fromLatin1(feld));
        f->addRow(QString::fromUtf8(label), e);
    }
    l->addLayout(f);
    resize(760, 520);

    // neu stays false unless suche returns true, and then source and focus are left alone. The
    // focus moves to the grid only if there are rows, so an empty result keeps the cursor in the
    // search box.
    connect(teSuche_, &QLineEdit::returnPressed, this, [this] {
        bool neu = false;
        Melde(this, [&] { neu = daten_->suche(teSuche_->text().toStdString()); });
        if (neu) {
            src_->sync(true);
            nav_->updateStates();
            if (!daten_->qrAdressen().isEmpty())
                grid_->view()->setFocus();
        }
    });
    connect(grid_, &ui::Grid::rowActivated, this, [this] {
        if (formStyle() != ui::FormStyle::MdiChild)
            uebernehmen();
    });
}

// Defined here because the header only forward-declares ui::DataSource, and unique_ptr needs the
// full type to delete it. src_ is declared after daten_ and so goes first, before the dataset it
// points to.
TfrAdressen::~TfrAdressen() = default;

void TfrAdressen::showEvent(QShowEvent* e) {
    ui::Form::showEvent(e);
    Melde(this, [this] { daten_->oeffnen(); });
    src_->sync(true);
    nav_->updateStates();
}

// A closed or empty list gives an empty string, so the public getters can be called without
// checking for a current row.
std::string TfrAdressen::feld(const char* name) const {
    auto& a = daten_->qrAdressen();
    return a.isOpen() && !a.isEmpty() ? a.value(name).asStringOr("") : std::string();
}
std::string TfrAdressen::Empfaenger() const {
    return feld("EMPFAENGER");
}
std::string TfrAdressen::Zusatz() const {
    return feld("ZUSATZ");
}
std::string TfrAdressen::Strasse() const {
    return feld("STRASSE");
}
std::string TfrAdressen::PLZ() const {
    return feld("PLZ");
}
std::string TfrAdressen::Ort() const {
    return feld("ORT");
}

// The id must be stored before closeWithResult, as the caller reads it once the dialog has ended.
// Without a row the window stays open and adresseId_ keeps its value.
void TfrAdressen::uebernehmen() {
    auto& a = daten_->qrAdressen();
    if (!a.isOpen() || a.isEmpty())
        return;
    adresseId_ = static_cast<int>(a.value("ADRESSEID").asInt64());
    closeWithResult(ui::ModalResult::Ok);
}

}  // namespace ymo::client::billing
