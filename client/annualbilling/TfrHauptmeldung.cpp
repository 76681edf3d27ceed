/*
 * Builds three billing windows and starts the runs behind them: a district bills its clubs, the
 * federation bills its districts, and passes are billed separately. Each constructor lays out the
 * controls, fills the selection list and connects the buttons; a button then reads the selection
 * and hands it to a billing object created for that one run. Runs go through ausfuehren, which
 * turns exceptions into messages, so a failed run leaves the window open. Messages and questions
 * go through the window's Dialoge member, which the constructor fills before the widgets use it.
 */
#include "client/annualbilling/TfrHauptmeldung.h"

#include <QAction>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/billing/TfrArtikel.h"
#include "client/core/Tdm1.h"
#include "client/annualbilling/AuswahlWidgets.h"
#include "client/annualbilling/Hauptmeldung.h"
#include "client/annualbilling/Listen.h"
#include "client/annualbilling/PassAbrechnung.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::client::hauptmeldung {

namespace {

// The callbacks keep the window pointer and a reference to dm, so both must stay alive as long as
// the callbacks can be called. artikelWaehlen gives 0 when the picker ends with anything but Ok,
// so 0 means that no article was chosen.
void standardDialoge(Dialoge& d, Tdm1& dm, QWidget* w) {
    d.meldung = [w](const QString& t) { ui::showInformation(t, w); };
    d.fehler = [w](const QString& t) { ui::showError(t, w); };
    d.frage = [w](const QString& t) { return ui::confirm(t, ui::Answer::Yes, w); };
    d.artikelWaehlen = [&dm, w] {
        billing::TfrArtikel picker(dm, true, w);
        return picker.showModal(w) == ui::ModalResult::Ok ? picker.ArtikelID() : 0;
    };
}

// Holds the Dialoge by reference and looks up the callback at each call, so a callback replaced
// after construction also takes effect in the list. artikelWaehlen may be empty and then yields 0;
// frage has to be set, since calling an empty std::function throws.
void verbinde(ZusatzArtikelListe* z, Dialoge& d) {
    z->artikelWaehlen = [&d] { return d.artikelWaehlen ? d.artikelWaehlen() : 0; };
    z->frage = [&d](const QString& t) { return d.frage(t); };
}

QToolBar* beendenLeiste(ui::Form* f) {
    auto* t = new QToolBar(f);
    t->setMovable(false);
    t->setFloatable(false);
    QAction* a = t->addAction("Beenden");
    a->setObjectName("acBeenden");
    QObject::connect(a, &QAction::triggered, f, &QWidget::close);
    return t;
}

// Adding inhalt to the layout makes the group box its parent, so a widget created with the window
// as parent moves into the box and is deleted with it.
QGroupBox* gruppe(const QString& titel, QWidget* inhalt, QWidget* parent) {
    auto* g = new QGroupBox(titel, parent);
    auto* l = new QVBoxLayout(g);
    l->addWidget(inhalt);
    return g;
}

QPushButton* knopf(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Runs the work; a failure is shown, the window stays as it was.
bool ausfuehren(Dialoge& d, const std::function<void()>& f) {
    // Handlers are tried in order, so AbrechnungsFehler has to stand before the general one to
    // reach the plain message instead of the error box. The false result tells the caller to skip
    // what needs a finished run, such as closing the window.
    try {
        f();
        return true;
    } catch (const belege::AbrechnungsFehler& e) {
        d.meldung(QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
        d.fehler(QString::fromStdString(e.what()));
    }
    return false;
}

}  // namespace

// ---- district ---------------------------------------------------------------------------

TfrGauMeldung::TfrGauMeldung(Tdm1& dm, TdmFRPrint* druck, QWidget* parent)
    : ui::Form(ui::FormStyle::Normal, parent), dm_(dm), druck_(druck) {
    setObjectName("frGauMeldung");
    setWindowTitle("Mitgliederabrechnung Gau");
    standardDialoge(dialoge, dm, this);
    auto* l = new QVBoxLayout(this);
    l->addWidget(beendenLeiste(this));
    teJahr_ = new QLineEdit(this);
    teJahr_->setObjectName("teJahr");
    teJahr_->setMaxLength(4);
    l->addWidget(gruppe("1. Abrechnungsjahr", teJahr_, this));
    vereine_ = new AuswahlListe("<keine Vereine>", {"VereinNr", "Vereinname", "Anzahl"}, this);
    l->addWidget(gruppe("2. Vereine mit noch nicht abgerechneten Erstmitgliedern", vereine_, this));
    artikel_ = new ZusatzArtikelListe(dm.FDConnection1(), 0, this);
    verbinde(artikel_, dialoge);
    l->addWidget(gruppe("3. weitere zu berechnende Artikel", artikel_, this));
    auto* knoepfe = new QHBoxLayout;
    QPushButton* ab = knopf("Abbrechen", "btAbbrechen", this);
    btVorschau_ = knopf("Vorschau", "btVorschau", this);
    btRechnungen_ = knopf("Rechnungen erzeugen", "btRechnungen", this);
    knoepfe->addStretch();
    knoepfe->addWidget(ab);
    knoepfe->addWidget(btVorschau_);
    knoepfe->addWidget(btRechnungen_);
    knoepfe->addStretch();
    l->addLayout(knoepfe);
    connect(ab, &QPushButton::clicked, this, &QWidget::close);
    // Both buttons share starten(); the flag decides between a preview and a run that creates
    // invoices.
    connect(btVorschau_, &QPushButton::clicked, this, [this] { starten(false); });
    connect(btRechnungen_, &QPushButton::clicked, this, [this] { starten(true); });

    // listenJahr_ is set before laden(), which queries with it. textChanged is connected only
    // afterwards, so filling in the year here does not pass through jahrGeaendert().
    listenJahr_ = dm_.now().date.year;
    teJahr_->setText(QString::number(listenJahr_));
    laden();
    connect(teJahr_, &QLineEdit::textChanged, this, [this] { jahrGeaendert(); });
    resize(700, 650);
}

void TfrGauMeldung::laden() {
    vereine_->setZeilen(vereineNeueMitgl(dm_.FDConnection1(), dm_.LizenzGauID(), listenJahr_));
}

void TfrGauMeldung::jahrGeaendert() {
    // Typing 2023 passes through 2, 20 and 202, none of them above 2014, so just the complete year
    // starts a query. An empty field fails toInt and also keeps the list; the comparison with
    // listenJahr_ saves a query when the same year is entered again.
    bool ok = false;
    const int jahr = teJahr_->text().toInt(&ok);
    // Years up to 2014 (and half-typed ones) leave the list as it is.
    if (ok && jahr > 2014 && jahr != listenJahr_) {
        listenJahr_ = jahr;
        laden();
    }
}

void TfrGauMeldung::starten(bool rechnungen) {
    if (vereine_->leer())
        return;
    // The run receives the date and the clubs but not the articles, so edits in the article list
    // are stored before it starts. They are stored even when the check below finds no club
    // selected.
    artikel_->speichernFallsGeaendert();
    const std::string liste = vereine_->getAuswahlListe();
    if (liste.empty()) {
        dialoge.meldung("Keine Vereine ausgewählt.");
        return;
    }
    // Text that is not a number, such as an empty field, falls back to the current year, while 0
    // and negative numbers are refused. Both cases are settled before the year is turned into a
    // billing date.
    bool ok = false;
    int jahr = teJahr_->text().toInt(&ok);
    if (!ok)
        jahr = dm_.now().date.year;
    if (jahr <= 0) {
        dialoge.fehler(kUngueltigesJahr);
        return;
    }
    const db::Date datum = getAbrechnungsDatum(jahr, dm_.now().date);
    std::string meldung;
    // The billing object lives only inside the lambda, so its message is copied out before it is
    // destroyed. If the run throws, meldung stays empty and fertig is false.
    const bool fertig = ausfuehren(dialoge, [&] {
        TdmHauptmeldung1 hm(dm_, druck_);
        hm.HauptmeldungGau(datum, liste, rechnungen);
        meldung = hm.meldung();
    });
    // A preview leaves the window open with its selection; a finished invoice run closes it.
    if (fertig && rechnungen) {
        if (!meldung.empty())
            dialoge.meldung(QString::fromStdString(meldung));
        close();
    }
}

// ---- federation -------------------------------------------------------------------------

TfrDORVBeitragsAbrechnung::TfrDORVBeitragsAbrechnung(Tdm1& dm, TdmFRPrint* druck, QWidget* parent)
    : ui::Form(ui::FormStyle::Normal, parent), dm_(dm), druck_(druck) {
    setObjectName("frDORVBeitragsAbrechnung");
    setWindowTitle("DORV Mitgliederabrechnung");
    standardDialoge(dialoge, dm, this);
    auto* l = new QVBoxLayout(this);
    l->addWidget(beendenLeiste(this));
    deDatum_ = new QDateEdit(this);
    deDatum_->setObjectName("deDatum");
    deDatum_->setDisplayFormat("dd.MM.yyyy");
    deDatum_->setCalendarPopup(true);
    l->addWidget(gruppe("1. Abrechnungsdatum", deDatum_, this));
    gaue_ = new AuswahlListe("<keine Mitglieder im Gau abzurechnen>",
                             {"GauNr", "Gauname", "Anzahl"}, this);
    l->addWidget(gruppe("2. Gau auswählen", gaue_, this));
    auto* knoepfe = new QHBoxLayout;
    btVorschau_ = knopf("Vorschau", "btVorschau", this);
    QPushButton* ab = knopf("Abbrechen", "btAbbrechen", this);
    btUebernehmen_ = knopf("Übernehmen", "btUebernehmen", this);
    knoepfe->addStretch();
    knoepfe->addWidget(btVorschau_);
    knoepfe->addWidget(ab);
    knoepfe->addWidget(btUebernehmen_);
    knoepfe->addStretch();
    l->addLayout(knoepfe);
    connect(ab, &QPushButton::clicked, this, &QWidget::close);
    connect(btVorschau_, &QPushButton::clicked, this, [this] { starten(false); });
    connect(btUebernehmen_, &QPushButton::clicked, this, [this] { starten(true); });

    const db::Date heute = dm_.now().date;
    // The date is set before dateChanged is connected. Otherwise the handler would see a year
    // different from the initial listenJahr_ of 0 and load the list, and laden() would load it a
    // second time.
    deDatum_->setDate(QDate(heute.year, heute.month, heute.day));
    laden(heute.year);
    // The list follows the year of the date, so it shows what the run will bill.
    connect(deDatum_, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        // A move from 31.12.2024 to 01.01.2025 loads the list again; a move within one year keeps
        // it without a query.
        if (d.isValid() && d.year() != listenJahr_)
            laden(d.year());
    });
    resize(600, 500);
}

// Stores the year together with the load, so that the dateChanged handler can tell whether the
// list already fits the date.
void TfrDORVBeitragsAbrechnung::laden(int jahr) {
    listenJahr_ = jahr;
    gaue_->setZeilen(gaueNeueMitgl(dm_.FDConnection1(), jahr));
}

// Bills with the exact day from the date field, whereas the district window derives its date from
// a year. An empty list ends the method silently; a list without a selection gives a message.
void TfrDORVBeitragsAbrechnung::starten(bool abrechnen) {
    if (gaue_->leer())
        return;
    const std::string liste = gaue_->getAuswahlListe();
    if (liste.empty()) {
        dialoge.meldung("Es wurden keine Gaue ausgewählt.");
        return;
    }
    const QDate d = deDatum_->date();
    const db::Date datum{d.year(), d.month(), d.day()};
    std::string meldung;
    const bool fertig = ausfuehren(dialoge, [&] {
        TdmHauptmeldung1 hm(dm_, druck_);
        hm.HauptmeldungDORV(datum, liste, abrechnen);
        meldung = hm.meldung();
    });
    // After a preview the window stays open. A modal caller gets Ok as the result of a finished
    // billing run; a window that is not shown modally is simply closed.
    if (fertig && abrechnen) {
        dialoge.meldung(QString::fromStdString(meldung));
        if (isShownModal())
            closeWithResult(ui::ModalResult::Ok);
        else
            close();
    }
}

// ---- passes -------------------------------------------------------------------------------

TfrPassAbrechnung::TfrPassAbrechnung(Tdm1& dm, QWidget* parent)
    : ui::Form(ui::FormStyle::Normal, parent), dm_(dm) {
    setObjectName("frPassAbrechnung");
    setWindowTitle("Passabrechnung");
    standardDialoge(dialoge, dm, this);
    auto* l = new QVBoxLayout(this);
    l->addWidget(beendenLeiste(this));
    auswahl_ = new AuswahlListe("<keine Vereine>", {"Nr", "Name", "Anzahl"}, this);
    l->addWidget(gruppe("Vereine mit noch nicht abgerechneten Erstmitgliedern", auswahl_, this));
    artikel_ = new ZusatzArtikelListe(dm.FDConnection1(), 1, this);
    verbinde(artikel_, dialoge);
    l->addWidget(gruppe("weitere zu berechnende Artikel", artikel_, this));
    auto* knoepfe = new QHBoxLayout;
    btUebernehmen_ = knopf("Übernehmen", "btUebernehmen", this);
    QPushButton* ab = knopf("Abbrechen", "btAbbrechen", this);
    knoepfe->addStretch();
    knoepfe->addWidget(btUebernehmen_);
    knoepfe->addWidget(ab);
    knoepfe->addStretch();
    l->addLayout(knoepfe);
    connect(ab, &QPushButton::clicked, this, &QWidget::close);
    connect(btUebernehmen_, &QPushButton::clicked, this, [this] { uebernehmen(); });
    // This window has no year or date field that could change the list, so it is filled once here.
    PassAbrechnung p(dm_);
    auswahl_->setZeilen(p.auswahl());
    resize(600, 600);
}

// Stores the article edits first, as the district window does. p.meldung is set before abrechnen()
// so that messages raised during the run reach the window's own callback. A failed run returns
// early: the window stays open and no package number is shown.
void TfrPassAbrechnung::uebernehmen() {
    artikel_->speichernFallsGeaendert();
    int paket = 0;
    PassAbrechnung p(dm_);
    p.meldung = [this](const std::string& m) { dialoge.meldung(QString::fromStdString(m)); };
    if (!ausfuehren(dialoge, [&] { paket = p.abrechnen(auswahl_->auswahlIds()); }))
        return;
    dialoge.meldung("Passabrechnung in Rechnungen exportiert. BelegPaketNr: " +
                    QString::number(paket));
    if (isShownModal())
        closeWithResult(ui::ModalResult::Ok);
    else
        close();
}

}  // namespace ymo::client::hauptmeldung
