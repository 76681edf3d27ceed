#include "client/members/TfrMitgliedBearbeiten.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/core/Tdm1Widgets.h"
#include "client/core/TdmSEPA.h"
#include "client/members/TfrAustritt.h"
#include "client/members/TfrKritAenderungsGrund.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/DbEditors.h"
#include "platform/ui/Grid.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Navigator.h"
#include "platform/ui/WindowFactory.h"

namespace ymo::client::members {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
std::string text(const db::Value& v) {
    return v.isNull() ? std::string() : v.asString();
}
// The reason texts of the history: the member names without their prefix.
QString grundText(const db::Value& v, const std::vector<std::string>& namen) {
    if (v.isNull())
        return {};
    const auto n = v.asInt64();
    if (n < 1 || n > static_cast<std::int64_t>(namen.size()))
        return {};
    return qs(namen[static_cast<size_t>(n - 1)]);
}

}  // namespace

void TfrMitgliedBearbeiten::melde(const std::function<void()>& f) {
    try {
        f();
    } catch (const TAbbruch&) {
    } catch (const TAblehnung& e) {
        ui::showWarning(QString::fromUtf8(e.what()), this);
    } catch (const std::exception& e) {
        ui::showError(QString::fromUtf8(e.what()), this);
    }
    personSrc_->sync();
    mitgliedSrc_->sync();
    histSrc_->sync();
    if (kontaktSrc_)
        seitenSync();
}

TfrMitgliedBearbeiten::TfrMitgliedBearbeiten(Tdm1& dm, QWidget* owner)
    : ui::Form(ui::FormStyle::MdiChild, owner),
      dm_(dm),
      daten_(std::make_unique<TMitgliedBearbeitenDaten>(dm)) {
    setObjectName("frMitgliedBearbeiten");
    setWindowTitle(QStringLiteral("Mitglied bearbeiten"));
    personSrc_ = std::make_unique<ui::DataSource>(daten_->qrPerson());
    mitgliedSrc_ = std::make_unique<ui::DataSource>(daten_->qrMitglied());
    histSrc_ = std::make_unique<ui::DataSource>(daten_->qrHistorieKritFelder());
    erstSrc_ = std::make_unique<ui::DataSource>(daten_->qrHistorieErstvereine());
    ehrSrc_ = std::make_unique<ui::DataSource>(daten_->qrEhrungenImport());
    histSrc_->setReadOnly(true);
    erstSrc_->setReadOnly(true);
    ehrSrc_->setReadOnly(true);
    setKritAenderungsFrage({});
    kontakt_ = std::make_unique<TMitgliedKontaktDaten>(dm);
    abrechnung_ =
        std::make_unique<TMitgliedAbrechnungsDaten>(dm, [this] { return daten_->jetzt(); });
    pass_ = std::make_unique<TMitgliedPassDaten>(dm, [this] { return daten_->heute(); });
    auto quelle = [](db::Dataset& ds, bool nurLesen) {
        auto s = std::make_unique<ui::DataSource>(ds);
        s->setReadOnly(nurLesen);
        return s;
    };
    kontaktSrc_ = quelle(kontakt_->qrKontakte(), false);
    familieSrc_ = quelle(kontakt_->qrFamilie(), true);
    zusatzSrc_ = quelle(kontakt_->qrZusatzFelder(), false);
    bemSrc_ = quelle(kontakt_->qrZusatzFeldBemerkung(), false);
    zfTypSrc_ = quelle(kontakt_->qrZusatzFeldTypen(), true);
    bankSrc_ = quelle(abrechnung_->qrBankdaten(), false);
    zugewSrc_ = quelle(abrechnung_->qrZugewiesen(), true);
    verfSrc_ = quelle(abrechnung_->qrVerfuegbar(), true);
    posSrc_ = quelle(abrechnung_->qrPositionen(), false);
    passSrc_ = quelle(pass_->qrPassdaten(), true);
    passZVSrc_ = quelle(pass_->qrPassdatenZV(), true);
    // Editing happens only through the pages' actions, never by typing into a list.
    for (ui::DataSource* s :
         {kontaktSrc_.get(), zusatzSrc_.get(), bemSrc_.get(), bankSrc_.get(), posSrc_.get()})
        s->setAutoEdit(false);
    // The installation's converter; a run that hangs is ended after two minutes.
    bicSuche_ = [this](const std::string& iban, std::string& bic) {
        std::string bank;
        return TdmSEPA(dm_.ExePath().parent_path()).GetBICByIBAN(iban, bic, bank);
    };

    auto* l = new QVBoxLayout(this);
    pnKopf_ = new QFrame(this);
    pnKopf_->setObjectName("pnKopf");
    pnKopf_->hide();
    static_cast<QFrame*>(pnKopf_)->setFrameShape(QFrame::StyledPanel);
    auto* kl = new QGridLayout(pnKopf_);
    auto kopfLabel = [](const char* name) {
        auto* lb = new QLabel;
        lb->setObjectName(QString::fromLatin1(name));
        lb->setTextFormat(Qt::PlainText);
        return lb;
    };
    lbKopf_ = kopfLabel("lbKopf");
    QFont fett = lbKopf_->font();
    fett.setBold(true);
    lbKopf_->setFont(fett);
    lbKopfMitglied_ = kopfLabel("lbKopfMitglied");
    lbKopfAdresse_ = kopfLabel("lbKopfAdresse");
    lbKopfErstverein_ = kopfLabel("lbKopfErstverein");
    kl->addWidget(lbKopf_, 0, 0);
    kl->addWidget(lbKopfMitglied_, 0, 1, Qt::AlignRight);
    kl->addWidget(lbKopfAdresse_, 1, 0, 1, 2);
    kl->addWidget(lbKopfErstverein_, 2, 0, 1, 2);
    kl->setColumnStretch(0, 1);
    pcMain_ = new QTabWidget;
    pcMain_->setObjectName("pcMain");
    // Each page scrolls when the window is smaller than the page: on a small screen
    // or in the default main window nothing is cut off.
    auto rollbar = [](QWidget* page) {
        auto* area = new QScrollArea;
        area->setWidget(page);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        return area;
    };
    pcMain_->addTab(tsPerson_ = rollbar(personSeite()), QStringLiteral("Person "));
    pcMain_->addTab(rollbar(kontaktSeite()), QStringLiteral("Kontaktdaten"));
    pcMain_->addTab(tsMitglied_ = rollbar(mitgliedSeite()), QStringLiteral("Mitgliedschaft"));
    pcMain_->addTab(tsAbrechnung_ = rollbar(abrechnungSeite()), QStringLiteral("Abrechnungsdaten"));
    pcMain_->addTab(rollbar(passSeite()), QStringLiteral("Passdaten"));
    pcMain_->addTab(rollbar(historieSeite()), QStringLiteral(" Historie "));
    pcMain_->addTab(rollbar(ehrungenSeite()), QStringLiteral("Ehrungen"));
    pcMain_->addTab(rollbar(familieSeite()), QStringLiteral(" Familie "));
    pcMain_->addTab(tsZusatz_ = rollbar(zusatzfelderSeite()), QStringLiteral("Zusatzfelder"));
    connect(pcMain_, &QTabWidget::currentChanged, this, [this] { kopfZeigen(); });
    l->addWidget(pcMain_);
    kopfZeigen();

    connect(personSrc_.get(), &ui::DataSource::rowChanged, this, [this] { personGeaendert(); });
    connect(personSrc_.get(), &ui::DataSource::reset, this, [this] { personGeaendert(); });
    connect(personSrc_.get(), &ui::DataSource::stateChanged, this, [this] { faerben(); });
    connect(mitgliedSrc_.get(), &ui::DataSource::rowChanged, this, [this] { mitgliedGeaendert(); });
    connect(mitgliedSrc_.get(), &ui::DataSource::reset, this, [this] { mitgliedGeaendert(); });
    connect(mitgliedSrc_.get(), &ui::DataSource::stateChanged, this, [this] { faerben(); });
    connect(histSrc_.get(), &ui::DataSource::currentChanged, this, [this] { historieGeaendert(); });
    connect(histSrc_.get(), &ui::DataSource::reset, this, [this] { historieGeaendert(); });
    resize(900, 620);
}

TfrMitgliedBearbeiten::~TfrMitgliedBearbeiten() {
    // The edit fields lose their focus while the window goes (leaving the IBAN field
    // asks for the BIC); their handlers must not reach the data classes, which go
    // before the widgets.
    for (QObject* o : findChildren<QObject*>())
        o->disconnect(this);
}

void TfrMitgliedBearbeiten::setKritAenderungsFrage(TKritAenderungsFrage f) {
    if (!f)
        f = [this](const TKritAenderungsAnfrage& a) {
            return TfrKritAenderungsGrund::frage(a, dm_.LizenzTyp(), this);
        };
    daten_->setKritAenderungsFrage(std::move(f));
}

QWidget* TfrMitgliedBearbeiten::hinweis(const QString& kurz, const QString& lang) {
    auto* box = new QGroupBox(QStringLiteral("Hinweis"));
    auto* l = new QVBoxLayout(box);
    auto* t = new QLabel(kurz);
    t->setWordWrap(true);
    auto* umschalten = new QPushButton(QStringLiteral("Kurz-/Langform"));
    umschalten->setCheckable(true);
    connect(umschalten, &QPushButton::toggled, t,
            [t, kurz, lang](bool langform) { t->setText(langform ? lang : kurz); });
    l->addWidget(t);
    l->addWidget(umschalten, 0, Qt::AlignRight);
    box->setVisible(dm_.ShowHintGroupBox());
    return box;
}

QWidget* TfrMitgliedBearbeiten::personSeite() {
    auto* seite = new QWidget;
    auto* l = new QVBoxLayout(seite);
    auto* tb = new QToolBar;
    tb->setMovable(false);
    acPersonEdit_ = tb->addAction(QStringLiteral("Bearbeiten"));
    acPersonPost_ = tb->addAction(QStringLiteral("Übernehmen"));
    acPersonCancel_ = tb->addAction(QStringLiteral("Abbrechen"));
    acPersonRefresh_ = tb->addAction(QStringLiteral("Aktualisieren"));
    l->addWidget(tb);
    connect(acPersonEdit_, &QAction::triggered, this, [this] {
        melde([this] {
            if (!daten_->qrPerson().isEmpty())
                personSrc_->edit();
        });
    });
    connect(acPersonPost_, &QAction::triggered, this, [this] { postPerson(); });
    connect(acPersonCancel_, &QAction::triggered, this, [this] {
        melde([this] {
            if (personSrc_->isEditing())
                personSrc_->cancel();
        });
    });
    connect(acPersonRefresh_, &QAction::triggered, this, [this] {
        melde([this] {
            if (!personSrc_->isEditing())
                personSrc_->refresh();
        });
    });

    auto* f = new QFormLayout;
    auto edit = [&](const char* feld, const char* caption) {
        auto* e = new ui::DbEdit;
        e->setObjectName(QStringLiteral("te") + QString::fromLatin1(feld));
        e->bind(personSrc_.get(), QString::fromLatin1(feld));
        f->addRow(QString::fromUtf8(caption), e);
        personEditoren_.push_back(e);
        return e;
    };
    auto datum = [&](const char* feld, const char* caption, bool nurLesen) {
        auto* e = new ui::DbDateEdit;
        e->setObjectName(QStringLiteral("te") + QString::fromLatin1(feld));
        e->bind(personSrc_.get(), QString::fromLatin1(feld));
        e->setFieldReadOnly(nurLesen);
        f->addRow(QString::fromUtf8(caption), e);
        if (!nurLesen)
            personEditoren_.push_back(e);
        return e;
    };
    teTitel_ = edit("TITEL", "Titel:");
    teVorname_ = edit("VORNAME", "Vorname:");
    teNamen_ = edit("NAMEN", "Nachname:");
    teGeburtsdatum_ = datum("GEBURTSDATUM", "Geburtsdatum:", false);
    cbGeschlecht_ = new ui::DbLookupCombo;
    cbGeschlecht_->setItems(
        {{db::Value(0), QStringLiteral("weiblich")}, {db::Value(1), QStringLiteral("männlich")}});
    cbGeschlecht_->bind(personSrc_.get(), "GESCHLECHT");
    f->addRow(QStringLiteral("Geschlecht:"), cbGeschlecht_);
    personEditoren_.push_back(cbGeschlecht_);
    teStrasse_ = edit("STRASSE", "Straße:");
    teLand_ = edit("LANDESKENNZEICHEN", "Land:");
    tePLZ_ = edit("PLZ", "PLZ:");
    cbOrt_ = new QComboBox;
    cbOrt_->setObjectName("cbOrt");
    cbOrt_->setEditable(true);
    f->addRow(QStringLiteral("Ort:"), cbOrt_);
    personEditoren_.push_back(cbOrt_);
    lbErstverein_ = new QLabel;
    f->addRow(QStringLiteral("Erstverein:"), lbErstverein_);
    teVerstorben_ = datum("VERSTORBENAM", "Verstorben am:", true);
    teEintrittDORV_ = datum("EINTRITTDORV", "Eintritt DORV:", dm_.LizenzTyp() != ltDORV);
    teEintrittDSB_ = datum("EINTRITTDSB", "Eintritt DSB:", true);
    lbZukunftEVCaption_ = new QLabel(QStringLiteral("zukünftiger EV:"));
    lbZukunftEV_ = new QLabel;
    lbZukunftEV_->setObjectName("lbZukunftEV");
    f->addRow(lbZukunftEVCaption_, lbZukunftEV_);
    l->addLayout(f);
    l->addWidget(bemerkungBox());
    l->addWidget(hinweis(
        QStringLiteral("Vorname, Nachname und Geburtsdatum sind kritische Felder: ihre Änderung "
                       "muss begründet werden."),
        QStringLiteral("Vorname, Nachname und Geburtsdatum sind kritische Felder: sie stehen "
                       "auf dem Schützenausweis. Eine Änderung muss begründet werden; sie wird "
                       "in der Historie festgehalten und kann gleich einen neuen Passantrag "
                       "auslösen.")));
    l->addStretch();

    // The town list of a postcode; choosing a town while editing takes its postcode.
    connect(tePLZ_, &QLineEdit::editingFinished, this, [this] {
        QtPlzOrtCombo ziel(*cbOrt_);
        melde([&] { dm_.fillPLZOrtComboBox(tePLZ_->text().toStdString(), ziel); });
    });
    connect(tePLZ_, &QLineEdit::returnPressed, cbOrt_, [this] { cbOrt_->setFocus(); });
    connect(cbOrt_, &QComboBox::activated, this, [this](int i) {
        if (!personSrc_->isEditing() || i < 0)
            return;
        const int plz = cbOrt_->itemData(i).toInt();
        // Postcodes are stored as numbers in the list; German ones have five digits.
        personSrc_->setFieldValue("PLZ", QString::number(plz).rightJustified(5, '0').toStdString());
        personSrc_->setFieldValue("ORT", cbOrt_->itemText(i).toStdString());
    });
    connect(cbOrt_, &QComboBox::editTextChanged, this, [this](const QString& t) {
        if (cbOrt_->hasFocus() && !daten_->qrPerson().isEmpty() &&
            qs(text(daten_->qrPerson().value("ORT"))) != t)
            melde([&] { personSrc_->setFieldValue("ORT", t.toStdString()); });
    });
    return seite;
}

QWidget* TfrMitgliedBearbeiten::mitgliedSeite() {
    auto* seite = new QWidget;
    auto* l = new QVBoxLayout(seite);
    auto* tb = new QToolBar;
    tb->setMovable(false);
    acMitgliedEdit_ = tb->addAction(QStringLiteral("Bearbeiten"));
    acMitgliedPost_ = tb->addAction(QStringLiteral("Übernehmen"));
    acMitgliedCancel_ = tb->addAction(QStringLiteral("Abbrechen"));
    acMitgliedRefresh_ = tb->addAction(QStringLiteral("Aktualisieren"));
    tb->addSeparator();
    acAustritt_ = tb->addAction(QStringLiteral("Austritt"));
    acReaktivieren_ = tb->addAction(QStringLiteral("Reaktivieren"));
    auto* zuruecksetzen = tb->addAction(QStringLiteral("Abrechnung zurücksetzen"));
    zuruecksetzen->setVisible(dm_.LizenzTyp() == ltVerein || dm_.LizenzTyp() == ltDORV);
    connect(zuruecksetzen, &QAction::triggered, this, [this] {
        melde([this] {
            if (abrechnung_->abrechnungZuruecksetzen(
                    [this](const std::string& q) { return frage(q); }))
                mitgliedSrc_->refresh();
        });
    });
    tb->addSeparator();
    lbVerein_ = new QLabel;
    lbVerein_->setObjectName("lbVerein");
    tb->addWidget(lbVerein_);
    l->addWidget(tb);
    connect(acMitgliedEdit_, &QAction::triggered, this, [this] {
        melde([this] {
            if (!daten_->qrMitglied().isEmpty())
                mitgliedSrc_->edit();
        });
    });
    connect(acMitgliedPost_, &QAction::triggered, this, [this] { postMitglied(); });
    connect(acMitgliedCancel_, &QAction::triggered, this, [this] {
        melde([this] {
            if (mitgliedSrc_->isEditing())
                mitgliedSrc_->cancel();
        });
    });
    connect(acMitgliedRefresh_, &QAction::triggered, this, [this] {
        melde([this] {
            if (!mitgliedSrc_->isEditing())
                mitgliedSrc_->refresh();
        });
    });
    connect(acAustritt_, &QAction::triggered, this, [this] { austritt(); });
    connect(acReaktivieren_, &QAction::triggered, this, [this] { reaktivieren(); });

    auto* f = new QFormLayout;
    auto datum = [&](const char* feld, const char* caption, bool nurLesen) {
        auto* e = new ui::DbDateEdit;
        e->setObjectName(QStringLiteral("te") + QString::fromLatin1(feld));
        e->bind(mitgliedSrc_.get(), QString::fromLatin1(feld));
        e->setFieldReadOnly(nurLesen);
        f->addRow(QString::fromUtf8(caption), e);
        if (!nurLesen)
            mitgliedEditoren_.push_back(e);
        return e;
    };
    teEintrittVerein_ = datum("EINTRITTVEREIN", "Eintritt Verein:", false);
    teAustrittVerein_ = datum("AUSTRITTVEREIN", "Austritt Verein:", true);
    teErfassungGau_ = datum("ERFASSUNGGAU", "Erfassung Gau:", true);
    teStorniert_ = datum("STORNIERTAM", "Storniert am:", true);
    teAbgerechnet_ = datum("ABGERECHNETAM", "Abgerechnet am:", true);
    teBelegPaket_ = new ui::DbEdit;
    teBelegPaket_->bind(mitgliedSrc_.get(), "BELEGPAKETNR");
    teBelegPaket_->setFieldReadOnly(true);
    f->addRow(QStringLiteral("Belegpaket:"), teBelegPaket_);
    meAustrittsgrund_ = new ui::DbMemo;
    meAustrittsgrund_->bind(mitgliedSrc_.get(), "AUSTRITTSGRUND");
    meAustrittsgrund_->setMaximumHeight(60);
    f->addRow(QStringLiteral("Austrittsgrund:"), meAustrittsgrund_);
    mitgliedEditoren_.push_back(meAustrittsgrund_);
    lbEintrittDORV_ = new QLabel(QStringLiteral("Eintritt DORV:"));
    l->addLayout(f);
    clbInteressen_ = new QListWidget;
    clbInteressen_->setObjectName("clbInteressen");
    clbInteressen_->setViewMode(QListView::ListMode);
    clbInteressen_->setFlow(QListView::TopToBottom);
    clbInteressen_->setWrapping(true);
    clbInteressen_->setMaximumHeight(110);
    {
        QtCheckList ziel(*clbInteressen_);
        try {
            dm_.fillCbCheckBoxItemList(ziel);
        } catch (const std::exception& e) {
            ui::showError(QString::fromUtf8(e.what()), this);
        }
    }
    auto* gb = new QGroupBox(QStringLiteral("Interessen"));
    auto* gl = new QVBoxLayout(gb);
    gl->addWidget(clbInteressen_);
    l->addWidget(gb);
    connect(clbInteressen_, &QListWidget::itemChanged, this, [this] { interesseGeaendert(); });
    l->addWidget(hinweis(
        QStringLiteral("Der Austritt wird über \"Austritt\" eingetragen."),
        QStringLiteral("Der Austritt wird über \"Austritt\" eingetragen, mit Austrittsdatum, "
                       "Grund und gegebenenfalls dem Sterbedatum. \"Reaktivieren\" öffnet eine "
                       "in diesem Jahr beendete Mitgliedschaft wieder oder legt eine neue ab "
                       "heute an.")));
    l->addStretch();
    return seite;
}

QWidget* TfrMitgliedBearbeiten::historieSeite() {
    auto* seite = new QWidget;
    auto* l = new QVBoxLayout(seite);
    pcHistorie_ = new QTabWidget;
    auto* erst = new QWidget;
    auto* el = new QVBoxLayout(erst);
    el->addWidget(new QLabel(QStringLiteral("Erstvereinshistorie laut Passproduktion")));
    grErstvereine_ = new ui::Grid("TfrMitgliedBearbeiten.grErstvereine");
    grErstvereine_->setColumns({{"VEREINNR", "Vereinsnr.", {}, false},
                                {"VEREINNAME", "Verein", {}, false},
                                {"Von", "Von", {}, false},
                                {"Bis", "Bis", {}, false}});
    grErstvereine_->setDataSource(erstSrc_.get());
    el->addWidget(grErstvereine_);
    pcHistorie_->addTab(erst, QStringLiteral(" Erstvereine "));

    auto* krit = new QWidget;
    auto* kl = new QVBoxLayout(krit);
    navHistorie_ = new ui::Navigator(this);
    navHistorie_->setDataSource(histSrc_.get());
    auto* tb = new QToolBar;
    tb->setMovable(false);
    for (QAction* a : {navHistorie_->first(), navHistorie_->prior(), navHistorie_->next(),
                       navHistorie_->last(), navHistorie_->refresh()})
        tb->addAction(a);
    kl->addWidget(tb);
    auto* g = new QGridLayout;
    int zeile = 0;
    auto paar = [&](const char* caption, const char* alt, const char* neu) {
        g->addWidget(new QLabel(QString::fromUtf8(caption)), zeile, 0);
        for (int i = 0; i < 2; ++i) {
            auto* e = new ui::DbEdit;
            e->bind(histSrc_.get(), QString::fromLatin1(i == 0 ? alt : neu));
            e->setFieldReadOnly(true);
            g->addWidget(e, zeile, 1 + i);
        }
        ++zeile;
    };
    g->addWidget(new QLabel(QStringLiteral("alt")), zeile, 1);
    g->addWidget(new QLabel(QStringLiteral("neu")), zeile, 2);
    g->addWidget(new QLabel(QStringLiteral("Grund")), zeile++, 3);
    paar("Vorname:", "VORNAMEALT", "VORNAMENEU");
    g->addWidget(lbGrundVorname_ = new QLabel, zeile - 1, 3);
    paar("Nachname:", "NAMENALT", "NAMENNEU");
    g->addWidget(lbGrundNachname_ = new QLabel, zeile - 1, 3);
    paar("Geburtsdatum:", "GEBURTSDATUMALT", "GEBURTSDATUMNEU");
    g->addWidget(lbGrundGebDatum_ = new QLabel, zeile - 1, 3);
    paar("Geschlecht:", "GESCHLECHTALT", "GESCHLECHTNEU");
    auto einzeln = [&](const char* caption, const char* feld) {
        g->addWidget(new QLabel(QString::fromUtf8(caption)), zeile, 0);
        auto* e = new ui::DbEdit;
        e->bind(histSrc_.get(), QString::fromLatin1(feld));
        e->setFieldReadOnly(true);
        g->addWidget(e, zeile++, 1, 1, 3);
    };
    einzeln("Geändert am:", "GEAENDERTAM");
    einzeln("Bemerkung (aus DORV-Win):", "BEMERKUNG");
    kl->addLayout(g);
    kl->addStretch();
    pcHistorie_->addTab(krit, QStringLiteral(" Kritische Felder "));
    l->addWidget(pcHistorie_);
    l->addWidget(hinweis(QStringLiteral("Frühere Erstvereine und Änderungen kritischer Felder."),
                         QStringLiteral("Die Erstvereine stammen aus der Passproduktion; die "
                                        "kritischen Felder zeigen jede begründete Änderung von "
                                        "Vorname, Nachname und Geburtsdatum.")));
    return seite;
}

QWidget* TfrMitgliedBearbeiten::ehrungenSeite() {
    auto* seite = new QWidget;
    auto* l = new QVBoxLayout(seite);
    pcEhrungen_ = new QTabWidget;
    grEhrungen_ = new ui::Grid("TfrMitgliedBearbeiten.grEhrungenImport");
    grEhrungen_->setColumns({{"ErhaltenAm", "Erhalten am", {}, false},
                             {"Ehrung", "Ehrung", {}, false},
                             {"EhrungsText", "Text", {}, false}});
    grEhrungen_->setDataSource(ehrSrc_.get());
    pcEhrungen_->addTab(grEhrungen_, QStringLiteral("Ehrungen import aus DORV-Win"));
    l->addWidget(pcEhrungen_);
    l->addWidget(hinweis(QStringLiteral("Ehrungen, die aus DORV-Win übernommen wurden."),
                         QStringLiteral("Die Ehrungen wurden beim Import aus dem früheren "
                                        "Programm DORV-Win übernommen und sind nur lesbar.")));
    return seite;
}

void TfrMitgliedBearbeiten::setIDs(std::int64_t PersonID, std::int64_t MitgliedschaftID,
                                   int VereinID) {
    melde([&] { daten_->setIDs(PersonID, MitgliedschaftID, VereinID); });
    const int idx = pcMain_->indexOf(tsMitglied_);
    pcMain_->setTabVisible(idx, MitgliedschaftID > 0);
    // Billing data only for a membership, and only where billing is done.
    pcMain_->setTabVisible(
        pcMain_->indexOf(tsAbrechnung_),
        MitgliedschaftID > 0 && (dm_.LizenzTyp() == ltVerein || dm_.LizenzTyp() == ltDORV));
    for (ui::DataSource* s :
         {personSrc_.get(), mitgliedSrc_.get(), histSrc_.get(), erstSrc_.get(), ehrSrc_.get()})
        s->sync(true);
    personGeaendert();
    mitgliedGeaendert();
    seitenLaden();
}

void TfrMitgliedBearbeiten::aktualisiereCaption() {
    try {
        setWindowTitle(qs(daten_->Caption()));
    } catch (const std::exception&) {
        // A caption that cannot be built is no reason to stop loading.
    }
}

void TfrMitgliedBearbeiten::personGeaendert() {
    auto& p = daten_->qrPerson();
    aktualisiereCaption();
    if (p.isEmpty()) {
        kopfZeigen();
        return;
    }
    if (!cbOrt_->hasFocus()) {
        const QSignalBlocker b(cbOrt_);
        cbOrt_->setEditText(qs(text(p.value("ORT"))));
    }
    const std::string erst = text(p.value("ERSTVEREINNR")) +
                             (p.value("ERSTVEREINNR").isNull() ? "" : " ") +
                             text(p.value("ERSTVEREINNAME"));
    lbErstverein_->setText(qs(erst));
    kopfZeigen();
    std::string zukunft;
    try {
        zukunft = daten_->ZukuenftigerEV();
    } catch (const std::exception&) {
    }
    lbZukunftEV_->setText(qs(zukunft));
    lbZukunftEV_->setVisible(!zukunft.empty());
    lbZukunftEVCaption_->setVisible(!zukunft.empty());
}

void TfrMitgliedBearbeiten::mitgliedGeaendert() {
    auto& m = daten_->qrMitglied();
    aktualisiereCaption();
    acReaktivieren_->setEnabled(!m.isEmpty() && !m.value("AUSTRITTVEREIN").isNull());
    acAustritt_->setEnabled(!m.isEmpty());
    if (m.isEmpty()) {
        lbVerein_->clear();
        return;
    }
    const std::int64_t typ = m.value("MITGLIEDSTYPID").asInt64Or(0);
    std::string verein = text(m.value("VEREINNR")) + "  " + text(m.value("VEREINNAME"));
    if (typ != 0)
        verein += "  ( " + dm_.getMitgliedsTypByID(static_cast<int>(typ)) + " )";
    lbVerein_->setText(qs(verein));
    // The federation entry belongs to ordinary memberships only.
    teEintrittDORV_->setVisible(typ == 0);
    if (auto* f = qobject_cast<QFormLayout*>(teEintrittDORV_->parentWidget()->layout()))
        if (QWidget* label = f->labelForField(teEintrittDORV_))
            label->setVisible(typ == 0);
    interessenZeigen();
}

void TfrMitgliedBearbeiten::interessenZeigen() {
    const std::int64_t bits = daten_->qrMitglied().value("INTERESSEN").asInt64Or(0);
    fuelleInteressen_ = true;
    for (int i = 0; i < clbInteressen_->count(); ++i) {
        QListWidgetItem* it = clbInteressen_->item(i);
        const int bit = it->data(Qt::UserRole).toInt();
        it->setCheckState((bits & bit) ? Qt::Checked : Qt::Unchecked);
    }
    fuelleInteressen_ = false;
}

void TfrMitgliedBearbeiten::interesseGeaendert() {
    if (fuelleInteressen_ || daten_->qrMitglied().isEmpty())
        return;
    std::int64_t bits = 0;
    for (int i = 0; i < clbInteressen_->count(); ++i)
        if (clbInteressen_->item(i)->checkState() == Qt::Checked)
            bits |= clbInteressen_->item(i)->data(Qt::UserRole).toInt();
    if (bits != daten_->qrMitglied().value("INTERESSEN").asInt64Or(0))
        melde([&] { mitgliedSrc_->setFieldValue("INTERESSEN", db::Value(bits)); });
}

void TfrMitgliedBearbeiten::historieGeaendert() {
    auto& h = daten_->qrHistorieKritFelder();
    const bool leer = h.isEmpty();
    lbGrundVorname_->setText(leer ? QString()
                                  : grundText(h.value("VORNAMEAENDTYP"), VornameGruende()));
    // The stored reason of a surname is shown by its member name ("Heirat").
    static const std::vector<std::string> nachname{"Tippfehler", "Vertauscht", "Heirat",
                                                   "Sonstiges"};
    lbGrundNachname_->setText(leer ? QString() : grundText(h.value("NAMENAENDTYP"), nachname));
    lbGrundGebDatum_->setText(leer ? QString()
                                   : grundText(h.value("GEBURTSDATUMAENDTYP"), GebDatumGruende()));
}

void TfrMitgliedBearbeiten::faerben() {
    // The light edit colours carry their own dark text: the skin's text colour may
    // be light (dark skins) and would vanish on them.
    auto farbe = [](const db::Dataset& ds) {
        switch (ds.state()) {
            case db::DatasetState::Edit:
                return QStringLiteral("background-color: #FFFFA0; color: #000000;");
            case db::DatasetState::Insert:
                return QStringLiteral("background-color: #FFA0A0; color: #000000;");
            default:
                return QString();
        }
    };
    const QString p = farbe(daten_->qrPerson()), m = farbe(daten_->qrMitglied());
    for (QWidget* w : personEditoren_)
        w->setStyleSheet(p);
    for (QWidget* w : mitgliedEditoren_)
        w->setStyleSheet(m);
}

void TfrMitgliedBearbeiten::postPerson() {
    melde([this] {
        if (personSrc_->isEditing())
            daten_->postPerson([this] { personSrc_->post(); });
    });
}

void TfrMitgliedBearbeiten::postMitglied() {
    melde([this] {
        if (mitgliedSrc_->isEditing())
            daten_->postMitglied([this] { mitgliedSrc_->post(); });
    });
}

void TfrMitgliedBearbeiten::austritt() {
    if (daten_->MitgliedschaftID() <= 0)
        return;
    TfrAustritt dlg(dm_.FDConnection1(), daten_->heute(), this);
    dlg.setMitgliedschaftID(daten_->MitgliedschaftID());
    if (dlg.exec() != QDialog::Accepted)
        return;
    melde([&] {
        daten_->austritt(
            dlg.Eingabe(), [this] { personSrc_->post(); }, [this] { mitgliedSrc_->post(); });
    });
}

void TfrMitgliedBearbeiten::reaktivieren() {
    std::int64_t neu = 0;
    melde([&] {
        neu = daten_->reaktivieren(
            [this](const std::string& q) { return ui::confirm(qs(q), ui::Answer::Yes, this); },
            [this] { personSrc_->post(); });
    });
    if (neu > 0)
        setIDs(daten_->PersonID(), neu, daten_->VereinID());
}

bool TfrMitgliedBearbeiten::canClose() {
    std::string offen = daten_->OffeneAenderung();
    if (offen.empty())
        offen = kontakt_->OffeneAenderung();
    if (offen.empty())
        offen = abrechnung_->OffeneAenderung();
    if (offen.empty())
        return true;
    ui::showWarning(qs("Änderungen wurde noch nicht gespeichert. (" + offen + ")"), this);
    return false;
}

bool TfrMitgliedBearbeiten::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate && daten_->PersonID() > 0 &&
        !dm_.FDConnection1().inTransaction()) {
        try {
            daten_->aktualisieren();
            kontakt_->aktualisieren();
            abrechnung_->aktualisieren();
            pass_->aktualisieren();
        } catch (const std::exception&) {
            // A failed re-read on activation leaves the shown rows as they were.
        }
        personSrc_->sync(true);
        mitgliedSrc_->sync(true);
        for (ui::DataSource* s : {kontaktSrc_.get(), bankSrc_.get(), passSrc_.get()})
            if (!s->isEditing())
                s->sync(true);
    }
    return ui::Form::event(e);
}

void TfrMitgliedBearbeiten::showEvent(QShowEvent* e) {
    ui::Form::showEvent(e);
    pcMain_->setCurrentWidget(tsPerson_);
}

TfrMitgliedBearbeiten* MitgliedBearbeiten(ui::WindowFactory& factory, Tdm1& dm,
                                          std::int64_t PersonID, std::int64_t MitgliedschaftID,
                                          int VereinID) {
    if (PersonID <= 0)
        return nullptr;
    auto create = [&] {
        auto* f = new TfrMitgliedBearbeiten(dm);
        f->setIDs(PersonID, MitgliedschaftID, VereinID);
        return f;
    };
    if (MitgliedschaftID > 0)
        return factory.showForRecord<TfrMitgliedBearbeiten>(MitgliedschaftID, create);
    TfrMitgliedBearbeiten* f = create();
    if (factory.area())
        f->showInMdi(factory.area());
    else
        f->show();
    return f;
}

}  // namespace ymo::client::members
