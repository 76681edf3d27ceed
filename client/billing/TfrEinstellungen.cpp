/*
 * Edits three kinds of settings that are stored in different ways. The billing method and the help
 * box switch are written through dm_ as soon as they change, the mail account is written as a
 * whole by its button, and the sender and document fields are bound to one database row through
 * src_. Each show of the window fills all of them again, with fuellt_ set so that filling does not
 * count as a user's change. One tool bar for the database row moves between the two tabs that need
 * it.
 */
#include "client/billing/TfrEinstellungen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/billing/ListenWerkzeug.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/DbEditors.h"
#include "platform/ui/Navigator.h"

namespace ymo::client::billing {

TfrEinstellungen::TfrEinstellungen(Tdm1& dm, std::function<void()> methodeGeaendert,
                                   QWidget* parent)
    : ui::Form(ui::FormStyle::Normal, parent),
      dm_(dm),
      methodeGeaendert_(std::move(methodeGeaendert)),
      daten_(std::make_unique<TEinstellungenDaten>(dm)) {
    setObjectName("frEinstellungen");
    setWindowTitle(QStringLiteral("Einstellungen"));
    src_ = std::make_unique<ui::DataSource>(daten_->qrEinstellungen());
    src_->setAutoEdit(false);

    auto* l = new QVBoxLayout(this);
    auto* leiste = BeendenLeiste(this);
    l->addWidget(leiste);
    tabs_ = new QTabWidget;
    l->addWidget(tabs_, 1);

    // " Allgemein "
    auto* allgemein = new QWidget;
    auto* al = new QFormLayout(allgemein);
    cbMethode_ = new QComboBox;
    cbMethode_->setObjectName("cbAbrechnungsMethode");
    // The order is part of the logic: the index is cast to TAbrechnungsMethode and back, so
    // "Rechnungen erzeugen" at index 3 stands for the enum value 3. Inserting or sorting entries
    // would store a different method.
    cbMethode_->addItems({QStringLiteral("keine Abrechnung"), QStringLiteral("nur Vorschau"),
                          QStringLiteral("Vorschau mit Mengenerfassung"),
                          QStringLiteral("Rechnungen erzeugen"),
                          QStringLiteral("SEPA-Export ohne Rechnung")});
    al->addRow(QStringLiteral("Abrechnungsmethode:"), cbMethode_);
    cbHilfe_ = new QCheckBox(QStringLiteral("HilfeBox anzeigen"));
    cbHilfe_->setObjectName("cbHilfeBox");
    al->addRow(QString(), cbHilfe_);
    tabs_->addTab(allgemein, QStringLiteral(" Allgemein "));

    // "  E-Mail  "
    auto* mail = new QWidget;
    auto* ml = new QFormLayout(mail);
    // Makes one labelled line on the mail tab. These are plain line edits without a data source,
    // so their text reaches the settings only through btnSpeichern_.
    auto feld = [&](const char* label, const char* name) {
        auto* e = new QLineEdit;
        e->setObjectName(QString::fromLatin1(name));
        ml->addRow(QString::fromUtf8(label), e);
        return e;
    };
    edHost_ = feld("SMTP Host:", "edSMTPHost");
    edPort_ = feld("SMTP Port:", "edSMTPPort");
    edUser_ = feld("SMTP User:", "edSMTPUser");
    edPasswort_ = feld("SMTP Passwort:", "edSMTPPasswort");
    edPasswort_->setEchoMode(QLineEdit::Password);
    edAbsender_ = feld("SMTP Absender:", "edSMTPAbsender");
    cbSSL_ = new QCheckBox(QStringLiteral("SSLVerschlüsselung"));
    ml->addRow(QString(), cbSSL_);
    btnSpeichern_ = new QPushButton(QStringLiteral("Speichern"));
    ml->addRow(QString(), btnSpeichern_);
    tabs_->addTab(mail, QStringLiteral("  E-Mail  "));

    // The settings row's tool bar sits on whichever of the two row tabs is active.
    nav_ = new ui::Navigator(this);
    nav_->setDataSource(src_.get());
    // Starts hidden and in no layout; the handler of currentChanged places it when a row tab is
    // first opened.
    satzLeiste_ = new QToolBar(this);
    satzLeiste_->hide();
    satzLeiste_->setMovable(false);
    satzLeiste_->setFloatable(false);
    nav_->post()->setText(QStringLiteral("Übernehmen"));
    // Only these four actions go on the bar, so it offers no way to insert or delete the settings
    // row.
    for (QAction* a : {nav_->edit(), nav_->post(), nav_->cancel(), nav_->refresh()})
        satzLeiste_->addAction(a);

    auto* absender = new QWidget;
    auto* abl = new QVBoxLayout(absender);
    auto* gbLogo = new QGroupBox(QStringLiteral("Abender in Reports (unter dem Logo)"));
    auto* gll = new QVBoxLayout(gbLogo);
    auto* logo = new ui::DbMemo;
    logo->setObjectName("meLogotext");
    logo->bind(src_.get(), "LOGOTEXT");
    gll->addWidget(logo);
    abl->addWidget(gbLogo, 1);
    tabs_->addTab(absender, QStringLiteral(" Absender "));

    auto* belege = new QWidget;
    auto* bl = new QVBoxLayout(belege);
    auto* gbNr = new QGroupBox(QStringLiteral("Belegnummern"));
    auto* nl = new QFormLayout(gbNr);
    // Binds one column of the settings row to a labelled field and names it after the column, for
    // example edRECHNUNGSNR. The form is a parameter because the fields are spread over several
    // groups; CI uses it too, though it is not a counter.
    auto zaehler = [&](QFormLayout* f, const char* label, const char* spalte) {
        auto* e = new ui::DbEdit;
        e->setObjectName(QStringLiteral("ed") + QString::fromLatin1(spalte));
        e->bind(src_.get(), QString::fromLatin1(spalte));
        f->addRow(QString::fromUtf8(label), e);
        return e;
    };
    zaehler(nl, "Lieferschein:", "LIEFERSCHEINNR");
    zaehler(nl, "Gutschrift:", "GUTSCHRIFTNR");
    auto* gbRe = new QGroupBox(QStringLiteral("Rechnungen:"));
    auto* rl = new QFormLayout(gbRe);
    zaehler(rl, "Rechnung:", "RECHNUNGSNR");
    zaehler(rl, "Rechnung Mitgliedschaften:", "RECHNUNGSNRMITGL");
    zaehler(rl, "Rechnung Pass:", "RECHNUNGSNRPASS");
    zaehler(rl, "Rechnung Sport:", "RECHNUNGSNRSPORT");
    dorvFeld_ = zaehler(rl, "Rechnung Mitgl. (nur DORV):", "DORVRECHNUNGSNR");
    // addRow created this label itself, so it has to be fetched back to be hidden together with
    // its field. The cast can give null, which showEvent checks.
    dorvLabel_ = qobject_cast<QLabel*>(rl->labelForField(dorvFeld_));
    auto* offene = new ui::DbCheckBox(QStringLiteral("offene Rechnungen verwenden"));
    offene->bind(src_.get(), "OFFENERECHNUNGENVERWENDEN");
    rl->addRow(QString(), offene);
    nl->addRow(gbRe);
    bl->addWidget(gbNr);
    // The creditor identifier of the installation's direct debits.
    auto* gbCi = new QGroupBox(QStringLiteral("Lastschrift"));
    auto* cl = new QFormLayout(gbCi);
    zaehler(cl, "Gläubiger-ID (CI):", "CI");
    bl->addWidget(gbCi);
    auto* gbWerbung = new QGroupBox(QStringLiteral("Werbetext"));
    auto* wl = new QVBoxLayout(gbWerbung);
    auto* werbung = new ui::DbMemo;
    werbung->bind(src_.get(), "WERBETEXT");
    wl->addWidget(werbung);
    bl->addWidget(gbWerbung, 1);
    tabs_->addTab(belege, QStringLiteral(" Belege "));
    resize(620, 560);

    // Connected after the tabs were added, so adding them does not trigger it. On tabs 0 and 1 it
    // returns early and the bar stays where it was. On 2 and 3, insertWidget takes the bar out of
    // the other page's layout and puts it on top of this one. show must follow, since Qt hides a
    // widget when its parent changes.
    connect(tabs_, &QTabWidget::currentChanged, this, [this, absender, belege](int i) {
        QWidget* seite = tabs_->widget(i);
        if (seite != absender && seite != belege)
            return;
        auto* lay = qobject_cast<QVBoxLayout*>(seite->layout());
        lay->insertWidget(0, satzLeiste_);
        satzLeiste_->show();
    });
    // Ignores changes made by showEvent and the index -1, which means no selection and has no enum
    // value. The new method is handed to dm_ before the callback runs, so the callback can already
    // read it there. The callback may be empty.
    connect(cbMethode_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (fuellt_ || i < 0)
            return;
        Melde(this, [&] { dm_.setAbrechnungsMethode(static_cast<TAbrechnungsMethode>(i)); });
        if (methodeGeaendert_)
            methodeGeaendert_();
    });
    connect(cbHilfe_, &QCheckBox::toggled, this, [this](bool on) {
        if (!fuellt_)
            Melde(this, [&] { dm_.setShowHintGroupBox(on); });
    });
    // Collects all six values into one EMailEinstellungen and writes them together, changed or
    // not. The port is passed on as text.
    connect(btnSpeichern_, &QPushButton::clicked, this, [this] {
        Melde(this, [this] {
            EMailEinstellungen e;
            e.host = edHost_->text().toStdString();
            e.port = edPort_->text().toStdString();
            e.user = edUser_->text().toStdString();
            e.passwort = edPasswort_->text().toStdString();
            e.absender = edAbsender_->text().toStdString();
            e.ssl = cbSSL_->isChecked();
            SchreibeEMail(dm_, e);
        });
    });
}

TfrEinstellungen::~TfrEinstellungen() = default;

// Runs on every show, so values typed into the mail tab but not saved are replaced by the stored
// ones. fuellt_ must be set before the first widget is filled and cleared only at the end;
// otherwise setCurrentIndex and setChecked would write the values just read straight back.
void TfrEinstellungen::showEvent(QShowEvent* e) {
    ui::Form::showEvent(e);
    fuellt_ = true;
    tabs_->setCurrentIndex(0);
    cbMethode_->setCurrentIndex(static_cast<int>(dm_.AbrechnungsMethode()));
    cbHilfe_->setChecked(dm_.ShowHintGroupBox());
    // The DORV counter and its label are shown only for that licence type. Hiding the field leaves
    // it bound to its column.
    const bool dorv = dm_.LizenzTyp() == ltDORV;
    dorvFeld_->setVisible(dorv);
    if (dorvLabel_)
        dorvLabel_->setVisible(dorv);
    Melde(this, [this] {
        // The account is read completely before the first field is set, so a failed read leaves
        // the fields as they were.
        const EMailEinstellungen m = LeseEMail(dm_);
        edHost_->setText(QString::fromStdString(m.host));
        edPort_->setText(QString::fromStdString(m.port));
        edUser_->setText(QString::fromStdString(m.user));
        edPasswort_->setText(QString::fromStdString(m.passwort));
        edAbsender_->setText(QString::fromStdString(m.absender));
        cbSSL_->setChecked(m.ssl);
    });
    Melde(this, [this] { daten_->oeffnen(); });
    src_->sync(true);
    nav_->updateStates();
    fuellt_ = false;
}

// Keeps the window open while the settings row is in edit or insert state, until it is posted or
// cancelled.
bool TfrEinstellungen::canClose() {
    const auto st = daten_->qrEinstellungen().state();
    return st != db::DatasetState::Edit && st != db::DatasetState::Insert;
}

}  // namespace ymo::client::billing
