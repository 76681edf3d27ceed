/*
 * Lets the user choose the account and the day of a SEPA direct debit and starts the creation of
 * its XML. ShowSepaAusfuehren builds the dialog callbacks, the SEPA module and the window, and
 * reports whether a run succeeded. Window and module share the query of sender accounts: the grid
 * shows it, and the run itself is given only the kind of debit and the date. On each show the
 * accounts are opened first, then the earliest possible day is worked out and preselected.
 */
#include "client/billing/TfrSepaAusfuehren.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "client/billing/ListenWerkzeug.h"
#include "client/print/TdmFRPrint.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/Grid.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::client::billing {

namespace {
QDate qdatum(const db::Date& d) {
    return QDate(d.year, d.month, d.day);
}
}  // namespace

TfrSepaAusfuehren::TfrSepaAusfuehren(Tdm1& dm, TdmSEPALastschrift& sepa, QWidget* parent)
    : ui::Form(ui::FormStyle::Normal, parent), dm_(dm), sepa_(sepa) {
    setObjectName("frSepaAusfuehren");
    setWindowTitle(QStringLiteral("SEPA-Lastschrift ausführen"));
    src_ = std::make_unique<ui::DataSource>(sepa_.qrAbsenderBank());
    src_->setReadOnly(true);

    auto* l = new QVBoxLayout(this);
    auto* leiste = BeendenLeiste(this);
    acXml_ = leiste->addAction(QStringLiteral("XML erzeugen"));
    acXml_->setObjectName("acXmlErzeugen");
    connect(acXml_, &QAction::triggered, this, [this] { XmlErzeugen(); });
    l->addWidget(leiste);

    auto* gbKonto =
        new QGroupBox(QStringLiteral("Über welches Konto soll die Lastschrift "
                                     "ausgeführt werden"));
    auto* kl = new QVBoxLayout(gbKonto);
    grid_ = new ui::Grid("TfrSepaAusfuehren.grBanken");
    grid_->setColumns({{"BANKNAME", "Bankname", {}, false},
                       {"IBAN", "IBAN", {}, false},
                       {"BIC", "BIC", {}, false},
                       {"KONTOINHABER", "Kontoinhaber", {}, false}});
    grid_->setDataSource(src_.get());
    kl->addWidget(grid_);
    l->addWidget(gbKonto, 1);

    auto* gbZeit = new QGroupBox(QStringLiteral("Ausführungszeitpunkt"));
    auto* zl = new QVBoxLayout(gbZeit);
    auto* zeile = new QHBoxLayout;
    zeile->addWidget(new QLabel(
        QStringLiteral("Frühestmögliche Ausführung der SEPA-Basis Lastschrift ist der")));
    lbSepaDatum_ = new QLabel;
    lbSepaDatum_->setObjectName("lbSepaDatum");
    zeile->addWidget(lbSepaDatum_);
    zeile->addStretch();
    zl->addLayout(zeile);
    dnTargetDay_ = new QCalendarWidget;
    dnTargetDay_->setObjectName("dnTargetDay");
    zl->addWidget(dnTargetDay_);
    l->addWidget(gbZeit);
    resize(640, 560);
}

TfrSepaAusfuehren::~TfrSepaAusfuehren() = default;

// The query must be open before the source is synchronised, or the grid would have no accounts to
// show. Showing the window again also sets the calendar back to the earliest day.
void TfrSepaAusfuehren::showEvent(QShowEvent* e) {
    ui::Form::showEvent(e);
    Melde(this, [this] { sepa_.OpenAbsenderBank(); });
    src_->sync(true);
    BanktageBerechnen();
}

// am goes in as today's date and holds the execution day when the call returns true. On false,
// label and calendar keep what they show. 5 March 2024 would appear as 05.03.2024.
void TfrSepaAusfuehren::BanktageBerechnen() {
    Melde(this, [this] {
        db::Date am = dm_.now().date;
        if (sepa_.GetNextAusfuehrDatum(mtNurMitgliedsbeitraege, am)) {
            lbSepaDatum_->setText(qdatum(am).toString(QStringLiteral("dd.MM.yyyy")));
            dnTargetDay_->setSelectedDate(qdatum(am));
        }
    });
}

void TfrSepaAusfuehren::XmlErzeugen() {
    // One run at a time from this dialog: the action waits for the converter.
    acXml_->setEnabled(false);
    const QDate d = dnTargetDay_->selectedDate();
    Melde(this, [&] {
        // The result is accumulated: once a run has returned true, a later false does not clear
        // it. The operator does not short-circuit, so the module is called every time.
        ausgefuehrt_ |=
            sepa_.CreateSEPALastschrift(mtNurMitgliedsbeitraege, {d.year(), d.month(), d.day()});
    });
    acXml_->setEnabled(true);
}

// The return value comes from the runs, not from how the dialog was closed: leaving with "Beenden"
// after a successful run still gives true.
bool ShowSepaAusfuehren(Tdm1& dm, TBelegTyp BelegTyp, QWidget* owner) {
    SepaDialoge d;
    d.frage = [owner](const std::string& f) {
        return ui::confirm(QString::fromStdString(f), ui::Answer::Yes, owner);
    };
    d.hinweis = [owner](const std::string& t) {
        ui::showInformation(QString::fromStdString(t), owner);
    };
    d.fehler = [owner](const std::string& t) { ui::showError(QString::fromStdString(t), owner); };
    // The preview callback needs the module, but the module is constructed with the callbacks.
    // This pointer breaks the circle: it is captured by reference and filled in right after
    // construction.
    TdmSEPALastschrift* modul = nullptr;
    d.vorschau = [&modul](int n) {
        // Without a print module the preview is skipped without a message.
        if (!dmFRPrint)
            return;
        // The number is read from the module when the report asks for it, and the function is
        // replaced by an empty one after printing because it refers to a local variable.
        dmFRPrint->setSepaPaketNr([&modul] { return modul ? modul->SepaPaketNr : 0; });
        dmFRPrint->PrintFormular(rfSEPALastschriftProtokoll, rsPreview,
                                 "SEPALastschriftProtokoll" + std::to_string(n));
        dmFRPrint->setSepaPaketNr({});
    };
    d.oeffne = [](const std::filesystem::path& p) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(p.string())));
    };
    TdmSEPALastschrift dmSEPA(dm, d);
    modul = &dmSEPA;
    // Declared after dmSEPA so that it is destroyed first; the window keeps a reference to the
    // module and a source on its query.
    TfrSepaAusfuehren w(dm, dmSEPA, owner);
    w.setBelegTyp(BelegTyp);
    w.showModal(owner);
    return w.ausgefuehrt();
}

}  // namespace ymo::client::billing
