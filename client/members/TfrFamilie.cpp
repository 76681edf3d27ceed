#include "client/members/TfrFamilie.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/members/MitgliedBearbeitenDaten.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/Grid.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::client::members {

TfrFamilie::TfrFamilie(Tdm1& dm, QWidget* parent)
    : QDialog(parent), daten_(std::make_unique<TFamilieDaten>(dm)) {
    setObjectName("frFamilie");
    setWindowTitle(QStringLiteral("Familien verwalten"));
    alleSrc_ = std::make_unique<ui::DataSource>(daten_->qrAlleFamilien());
    familieSrc_ = std::make_unique<ui::DataSource>(daten_->qrFamilie());
    sucheSrc_ = std::make_unique<ui::DataSource>(daten_->qrSuche());
    for (auto* s : {alleSrc_.get(), familieSrc_.get(), sucheSrc_.get()})
        s->setReadOnly(true);

    auto* l = new QVBoxLayout(this);
    auto* oben = new QHBoxLayout;
    gbAlle_ = new QGroupBox(QStringLiteral("alle Familien"));
    auto* al = new QVBoxLayout(gbAlle_);
    grAlle_ = new ui::Grid("TfrFamilie.grAlleFamilien");
    grAlle_->setColumns({{"Familienname", "Familienname", {}, false}});
    grAlle_->setDataSource(alleSrc_.get());
    al->addWidget(grAlle_);
    oben->addWidget(gbAlle_);
    auto* gbFam = new QGroupBox(QStringLiteral("alle Familienmitglieder"));
    auto* fl = new QVBoxLayout(gbFam);
    grFamilie_ = new ui::Grid("TfrFamilie.grFamilie");
    grFamilie_->setColumns({{"VORNAME", "Vorname", {}, false},
                            {"NAMEN", "Nachname", {}, false},
                            {"GEBURTSDATUM", "Geburtsdatum", {}, false},
                            {"POSTEMPFAENGER", "Postempfänger", {}, true}});
    grFamilie_->setDataSource(familieSrc_.get());
    fl->addWidget(grFamilie_);
    oben->addWidget(gbFam);
    l->addLayout(oben);

    auto* gbSuche = new QGroupBox(QStringLiteral("Suche aus gesamtem Mitgliederbestand"));
    auto* sl = new QVBoxLayout(gbSuche);
    teSuche_ = new QLineEdit;
    teSuche_->setObjectName("teSuche");
    teSuche_->setPlaceholderText(QStringLiteral("Nachname"));
    sl->addWidget(teSuche_);
    grSuche_ = new ui::Grid("TfrFamilie.grSuche");
    grSuche_->setColumns({{"VORNAME", "Vorname", {}, false},
                          {"NAMEN", "Nachname", {}, false},
                          {"GEBURTSDATUM", "Geburtsdatum", {}, false},
                          {"STRASSE", "Strasse", {}, false},
                          {"PLZ", "PLZ", {}, false},
                          {"ORT", "Ort", {}, false}});
    grSuche_->setDataSource(sucheSrc_.get());
    sl->addWidget(grSuche_);
    l->addWidget(gbSuche);

    auto* knoepfe = new QHBoxLayout;
    btnHinzu_ = new QPushButton(QStringLiteral("Hinzufügen"));
    btnEntfernen_ = new QPushButton(QStringLiteral("Entfernen"));
    btnNeu_ = new QPushButton(QStringLiteral("neue Familie"));
    btnPost_ = new QPushButton(QStringLiteral("Postempfänger"));
    btnBeenden_ = new QPushButton(QStringLiteral("Beenden"));
    for (auto* b : {btnHinzu_, btnEntfernen_, btnNeu_, btnPost_})
        knoepfe->addWidget(b);
    knoepfe->addStretch();
    knoepfe->addWidget(btnBeenden_);
    l->addLayout(knoepfe);
    resize(820, 600);

    auto hinzu = [this] { melde([this] { daten_->hinzufuegen(); }); };
    auto weg = [this] { melde([this] { daten_->entfernen(); }); };
    connect(btnHinzu_, &QPushButton::clicked, this, hinzu);
    connect(grSuche_, &ui::Grid::rowActivated, this, hinzu);
    connect(btnEntfernen_, &QPushButton::clicked, this, weg);
    connect(grFamilie_, &ui::Grid::rowActivated, this, weg);
    connect(btnNeu_, &QPushButton::clicked, this, [this] {
        melde([this] { daten_->neueFamilie(); });
        teSuche_->setFocus();
    });
    connect(btnPost_, &QPushButton::clicked, this,
            [this] { melde([this] { daten_->postempfaengerUmschalten(); }); });
    connect(btnBeenden_, &QPushButton::clicked, this, &QDialog::accept);
    connect(teSuche_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!fuellt_)
            melde([&] { daten_->setSuchtext(t.toStdString()); });
    });
    connect(alleSrc_.get(), &ui::DataSource::currentChanged, this, [this] {
        if (!fuellt_)
            melde([this] { daten_->familieGewaehlt(); });
    });
}

TfrFamilie::~TfrFamilie() = default;

void TfrFamilie::syncAlle() {
    fuellt_ = true;
    for (auto* s : {alleSrc_.get(), familieSrc_.get(), sucheSrc_.get()})
        s->sync(true);
    const QString text = QString::fromStdString(daten_->Namen());
    if (teSuche_->text() != text)
        teSuche_->setText(text);
    fuellt_ = false;
}

void TfrFamilie::melde(const std::function<void()>& f) {
    try {
        f();
    } catch (const TAblehnung& e) {
        ui::showWarning(QString::fromUtf8(e.what()), this);
    } catch (const std::exception& e) {
        ui::showError(QString::fromUtf8(e.what()), this);
    }
    syncAlle();
}

void TfrFamilie::setFamilienGrp(std::int64_t grp) {
    melde([&] { daten_->setFamilienGrp(grp); });
}

void TfrFamilie::setNamen(const std::string& namen) {
    melde([&] { daten_->setNamen(namen); });
}

void TfrFamilie::setEinFamilienAnzeige(bool on) {
    daten_->setEinFamilienAnzeige(on);
    gbAlle_->setVisible(!on);
    btnNeu_->setVisible(!on);
    syncAlle();
}

void TfrFamilie::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    gbAlle_->setVisible(!daten_->EinFamilienAnzeige());
    btnNeu_->setVisible(!daten_->EinFamilienAnzeige());
    melde([this] { daten_->oeffnen(); });
}

}  // namespace ymo::client::members
