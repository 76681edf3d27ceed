/*
 * Asks how a pass is to be released: start of production, cost, whether to produce it, and the
 * message that goes with it. showEvent puts the controls and antwort_ on their defaults and opens
 * the template list, and choosing a template fills the memo. uebernehmen turns the state of the
 * controls into a new antwort_ and closes with OK. The two panels can be hidden separately, but
 * hiding one does not take its controls out of the result.
 */
#include "client/exchange/TfrPassFreigabe.h"

#include <QCheckBox>
#include <QDate>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "platform/ui/MessageBoxes.h"

namespace ymo::exchange {

namespace {
// The layout attaches itself to the group box, which is what hinein relies on when it calls
// g->layout().
QGroupBox* gruppe(const char* titel, QWidget* parent) {
    auto* g = new QGroupBox(QString::fromUtf8(titel), parent);
    new QVBoxLayout(g);
    return g;
}
// Takes widgets created without a parent; adding them to the layout hands them to the group box,
// which then owns them. Returning W* keeps the concrete type for the member pointers.
template <class W>
W* hinein(QGroupBox* g, W* w, const char* name) {
    w->setObjectName(name);
    g->layout()->addWidget(w);
    return w;
}
}  // namespace

TfrPassFreigabe::TfrPassFreigabe(db::Connection& conn, Services services, QWidget* parent)
    : ui::Form(ui::FormStyle::Normal, parent), services_(std::move(services)) {
    setObjectName("frPassFreigabe");
    setWindowTitle(QStringLiteral("PassNachrichtFreigabe"));
    auto* l = new QVBoxLayout(this);

    pnProduktion_ = new QGroupBox(this);
    pnProduktion_->setObjectName("pnProduktion");
    auto* pl = new QHBoxLayout(pnProduktion_);
    QGroupBox* ab = gruppe("Freigabe für Produktion ab:", pnProduktion_);
    rbHeute_ = hinein(ab, new QRadioButton(QStringLiteral("Heute")), "rbHeute");
    rbSportjahr_ =
        hinein(ab, new QRadioButton(QStringLiteral("nächstem Sportjahr (1.7.)")), "rbSportjahr");
    // Radio buttons exclude each other only within one parent, so the date and the cost need
    // separate group boxes to be chosen independently.
    QGroupBox* kosten = gruppe("Kosten:", pnProduktion_);
    rbVoll_ = hinein(kosten, new QRadioButton(QStringLiteral("Voll")), "rbVoll");
    rbHalb_ = hinein(kosten, new QRadioButton(QStringLiteral("Halb")), "rbHalb");
    rbOhne_ = hinein(kosten, new QRadioButton(QStringLiteral("ohne Berechnung")), "rbOhne");
    QGroupBox* produktion = gruppe("Produktion:", pnProduktion_);
    cbProduzieren_ =
        hinein(produktion, new QCheckBox(QStringLiteral("Pass produzieren")), "cbPassProduzieren");
    for (QGroupBox* g : {ab, kosten, produktion})
        pl->addWidget(g);
    l->addWidget(pnProduktion_);

    pnNachricht_ = new QGroupBox(QStringLiteral("Nachricht:"), this);
    pnNachricht_->setObjectName("pnNachricht");
    auto* nl = new QVBoxLayout(pnNachricht_);
    liste_ = new NachrichtenVorlagenListe(conn, services_.askYesNo, pnNachricht_);
    nl->addWidget(liste_, 1);
    auto* memoGruppe = new QGroupBox(QStringLiteral("Nachricht:"), pnNachricht_);
    auto* ml = new QVBoxLayout(memoGruppe);
    meNachricht_ = new QPlainTextEdit(memoGruppe);
    meNachricht_->setObjectName("meNachricht");
    ml->addWidget(meNachricht_);
    nl->addWidget(memoGruppe);
    l->addWidget(pnNachricht_, 1);

    auto* knoepfe = new QHBoxLayout;
    knoepfe->addStretch();
    btUebernehmen_ = new QPushButton(QStringLiteral("Übernehmen"), this);
    btUebernehmen_->setObjectName("btUebernehmen");
    btAbbrechen_ = new QPushButton(QStringLiteral("Abbrechen"), this);
    btAbbrechen_->setObjectName("btAbbrechen");
    knoepfe->addWidget(btUebernehmen_);
    knoepfe->addWidget(btAbbrechen_);
    l->addLayout(knoepfe);

    connect(btUebernehmen_, &QPushButton::clicked, this, [this] { uebernehmen(); });
    // Leaves antwort_ as showEvent or the setters last set it, so the caller has to look at the
    // result before using the answer.
    connect(btAbbrechen_, &QPushButton::clicked, this,
            [this] { closeWithResult(ui::ModalResult::Cancel); });
    connect(liste_, &NachrichtenVorlagenListe::vorlageGewechselt, this,
            [this] { vorlageGewaehlt(); });
    resize(640, 560);
}

TfrPassFreigabe::~TfrPassFreigabe() = default;

// The injected clock takes precedence; without one the date of the computer is used.
db::Date TfrPassFreigabe::heute() const {
    if (services_.heute)
        return services_.heute();
    const QDate d = QDate::currentDate();
    return {d.year(), d.month(), d.day()};
}

// Only changes visibility. With the panel hidden, uebernehmen still reads its controls, which then
// carry the defaults of showEvent: produce, full cost, from today.
void TfrPassFreigabe::setPasskosten(bool on) {
    pnProduktion_->setVisible(on);
}

// Belongs before the window is shown: showEvent opens the list only for a panel that is not
// hidden, and switching it on later just makes the panel visible.
void TfrPassFreigabe::setNachrichtAnzeigen(bool on) {
    pnNachricht_->setVisible(on);
    if (!on)
        liste_->schliessen();
}

void TfrPassFreigabe::setPassProduzieren(bool on) {
    antwort_.passProduzieren = on;
    cbProduzieren_->setChecked(on);
}

// antwort_ keeps the number as given, while the buttons show what KostenTypAuswahl makes of it;
// anything other than free or half appears as "Voll". Accepting the dialog replaces the number
// with the button's choice.
void TfrPassFreigabe::setKostenTyp(int typ) {
    antwort_.kostenTyp = typ;
    switch (KostenTypAuswahl(typ)) {
        case kKostenOhneBerechnung:
            rbOhne_->setChecked(true);
            break;
        case kKostenHalb:
            rbHalb_->setChecked(true);
            break;
        default:
            rbVoll_->setChecked(true);
    }
}

std::string TfrPassFreigabe::Nachricht() const {
    return AusMemoText(meNachricht_->toPlainText());
}

void TfrPassFreigabe::showEvent(QShowEvent* event) {
    ui::Form::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Without this exit they would reset what the user has already chosen.
    if (event->spontaneous())
        return;
    // These defaults overwrite whatever the setters were given before showing, so other values
    // have to be set once the window is visible.
    setPassProduzieren(true);
    setKostenTyp(kKostenVoll);
    antwort_.freigabeDatum = heute();
    rbHeute_->setChecked(true);
    if (!pnNachricht_->isHidden())
        liste_->oeffnen(true);
}

void TfrPassFreigabe::vorlageGewaehlt() {
    auto& qr = liste_->qrVorlagen();
    // Leaves the memo untouched when there is no template to take or one is being edited.
    // Otherwise each change of template replaces the whole memo, including text the user typed.
    if (!qr.isOpen() || qr.isEmpty() || liste_->bearbeitet())
        return;
    // The template as it stands: the record text above it names the member, and the
    // user may still edit the memo before it is queued.
    meNachricht_->setPlainText(AlsMemoText(recordText_ + "\r\n\r\n" + liste_->vorlagenText()));
}

void TfrPassFreigabe::uebernehmen() {
    if (ui::refuseWhileEditing({&liste_->qrVorlagen()}, this))
        return;
    // "Voll" is the fallback, so a cost type results even if no button is checked.
    const int gewaehlt = rbOhne_->isChecked()   ? kKostenOhneBerechnung
                         : rbHalb_->isChecked() ? kKostenHalb
                                                : kKostenVoll;
    // Replaces the whole answer, including the date set on showing, and must happen before the
    // window closes, because the caller continues from there.
    antwort_ = PassFreigabeUebernehmen(cbProduzieren_->isChecked(), gewaehlt,
                                       rbSportjahr_->isChecked(), heute());
    closeWithResult(ui::ModalResult::Ok);
}

}  // namespace ymo::exchange
