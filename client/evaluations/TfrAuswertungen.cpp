/*
 * Runs the dialog that turns a club number, a member status and a list of ages into a birthday
 * list and puts it out as preview, PDF or CSV. The constructor builds the widgets, fills in the
 * club the licence implies and then the choices of the last run. Each output first has
 * listeErstellen read the inputs and fill the one shared liste_, then hands its datasets to the
 * print service or the CSV writer, and closes them on leaving. Failures end as a message and a
 * false result, so no exception of the standard kind leaves a button. Closing the dialog stores
 * the choices.
 */
#include "client/evaluations/TfrAuswertungen.h"

#include <QAction>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "client/core/VitLibXE.h"
#include "client/print/TdmFRPrint.h"
#include "platform/report/DataSources.h"
#include "platform/text/Text.h"

namespace fs = std::filesystem;

namespace ymo::client::auswertung {

namespace {

// The bar belongs to the given parent, which deletes it. The object name tells the dialog's own
// bar from the one on the page.
QToolBar* leiste(QWidget* parent, const char* name) {
    auto* bar = new QToolBar(parent);
    bar->setObjectName(name);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return bar;
}

// Every output closes the list afterwards, also when it fails.
struct ListeSchliessen {
    // Holds a reference only, so the list must outlive the guard. When an exception leaves the
    // block, the destructor runs before the catch handler, so the list is already closed when the
    // message appears.
    GeburtstagsListe& liste;
    ~ListeSchliessen() { liste.schliessen(); }
};

}  // namespace

// The order matters at two places: the clock has to be settled before the list is built with it,
// and the saved choices are loaded last, when the widgets they go into exist. The dialog keeps a
// reference to dm, which must outlive it.
TfrAuswertungen::TfrAuswertungen(Tdm1& dm, Services services, QWidget* parent)
    : QDialog(parent), dm_(dm), services_(std::move(services)) {
    // Without a clock from the caller the day comes from dm at each call, so a dialog left open
    // past midnight does not keep the old date.
    if (!services_.heute)
        services_.heute = [&dm] { return dm.now().date; };
    liste_ = std::make_unique<GeburtstagsListe>(dm.FDConnection1(), services_.heute);
    setObjectName("frAuswertungen");
    setWindowTitle(QStringLiteral("Auswertungen"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* bar = leiste(this, "dxBarManager1Bar1");
    acBeenden_ = bar->addAction(QStringLiteral("Beenden"));
    acBeenden_->setObjectName("acBeenden");
    connect(acBeenden_, &QAction::triggered, this, [this] { accept(); });
    layout->addWidget(bar);

    auto* body = new QHBoxLayout;
    lbAuswertungen_ = new QListWidget(this);
    lbAuswertungen_->setObjectName("lbAuswertungen");
    lbAuswertungen_->setMaximumWidth(170);
    body->addWidget(lbAuswertungen_);
    pages_ = new QStackedWidget(this);
    body->addWidget(pages_, 1);
    layout->addLayout(body, 1);

    // Page "Geburtstagsliste".
    auto* page = new QWidget;
    page->setObjectName("tsGeburtstagsliste");
    auto* pl = new QVBoxLayout(page);
    auto* pageBar = leiste(page, "dxBarManager1Bar2");
    acVorschau_ = pageBar->addAction(QStringLiteral("Vorschau"));
    acVorschau_->setObjectName("acVorschau");
    acPdf_ = pageBar->addAction(QStringLiteral("PDF Export"));
    acPdf_->setObjectName("acPdfExport");
    acCsv_ = pageBar->addAction(QStringLiteral("csv Export"));
    acCsv_->setObjectName("acCsvExport");
    connect(acVorschau_, &QAction::triggered, this, [this] { vorschau(); });
    connect(acPdf_, &QAction::triggered, this, [this] { pdfExport(); });
    connect(acCsv_, &QAction::triggered, this, [this] { csvExport(); });
    pl->addWidget(pageBar);

    auto* gb = new QGroupBox(QStringLiteral("Mitglieder"), page);
    gb->setObjectName("rgMitglieder");
    auto* gl = new QVBoxLayout(gb);
    auto* group = new QButtonGroup(gb);
    // The texts stand in the order of MitgliederStatus, because status() turns the index of the
    // checked button straight into the enum: button 2, "nur ausgetretene", becomes nurAusgetretene
    // = 2. A new order here needs the same order there.
    const char* texte[3] = {"nur aktive", "alle Mitglieder", "nur ausgetretene"};
    for (int i = 0; i < 3; ++i) {
        rb_[i] = new QRadioButton(QString::fromUtf8(texte[i]), gb);
        group->addButton(rb_[i], i);
        gl->addWidget(rb_[i]);
    }
    pl->addWidget(gb);

    pl->addWidget(new QLabel(QStringLiteral("Geburtstage (z.B. 10,20,30) :"), page));
    teGeburtstage_ = new QLineEdit(page);
    teGeburtstage_->setObjectName("teGeburtstage");
    // Only digits, blank and comma can be typed; the mask itself is checked when the
    // list is built.
    teGeburtstage_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ,]*")), this));
    pl->addWidget(teGeburtstage_);

    pl->addWidget(new QLabel(QStringLiteral("VereinsNr :"), page));
    auto* vl = new QHBoxLayout;
    teVereinNr_ = new QLineEdit(page);
    teVereinNr_->setObjectName("teVereinNr");
    vl->addWidget(teVereinNr_, 1);
    btnVereinSuche_ = new QToolButton(page);
    btnVereinSuche_->setObjectName("btnVereinSuche");
    btnVereinSuche_->setText(QStringLiteral("..."));
    connect(btnVereinSuche_, &QToolButton::clicked, this, [this] { vereinSuchen(); });
    vl->addWidget(btnVereinSuche_);
    pl->addLayout(vl);
    pl->addStretch(1);
    pages_->addWidget(page);

    lbAuswertungen_->addItem(QStringLiteral("Geburtstagsliste"));
    // The row number is used directly as the page number, so a further evaluation must add its
    // list entry and its page in the same order.
    connect(lbAuswertungen_, &QListWidget::currentRowChanged, pages_,
            &QStackedWidget::setCurrentIndex);
    lbAuswertungen_->setCurrentRow(0);

    // The club by the installation's level.
    switch (dm_.LizenzTyp()) {
        // A club licence is tied to its own club: the number is filled in, cannot be typed over,
        // and the search button is hidden. nr starts at -1, so a lookup that sets nothing leaves
        // the field empty instead of showing a number.
        case ltVerein: {
            int nr = -1;
            std::string name;
            dm_.getVereinInfoByID(dm_.LizenzVereinID(), nr, name);
            teVereinNr_->setText(nr > 0 ? QString::number(nr) : QString());
            teVereinNr_->setReadOnly(true);
            btnVereinSuche_->setVisible(false);
            break;
        }
        // Here the number is a suggestion; the field stays editable and the search button visible.
        case ltGau: {
            const int nr = dm_.getGauNrByGauID(dm_.LizenzGauID());
            teVereinNr_->setText(nr > 0 ? QString::number(nr) : QString());
            break;
        }
        // These levels imply no single club, so the field starts empty.
        case ltBezirk:
        case ltDORV:
            break;
    }

    // The stored status serves as an index into rb_, so it has to lie between 0 and 2.
    const AuswertungenEinstellungen e = LadeAuswertungenEinstellungen(programDir());
    rb_[static_cast<int>(e.status)]->setChecked(true);
    teGeburtstage_->setText(QString::fromStdString(e.geburtstage));
    resize(560, 380);
}

TfrAuswertungen::~TfrAuswertungen() = default;

fs::path TfrAuswertungen::programDir() const {
    return dm_.ExePath().parent_path();
}

// Accepting, rejecting and closing a QDialog all pass through here, so the choices are saved
// whichever way the user leaves. The ages are stored as typed, even when they do not fit the mask;
// the check comes with the next output.
void TfrAuswertungen::done(int result) {
    try {
        SpeichereAuswertungenEinstellungen(programDir(),
                                           {status(), teGeburtstage_->text().toStdString()});
    } catch (const std::exception&) {
        // A read-only program folder keeps the former choices; no reason to stay open.
    }
    QDialog::done(result);
}

// Falls back to the active members when no button is checked.
MitgliederStatus TfrAuswertungen::status() const {
    for (int i = 0; i < 3; ++i)
        if (rb_[i]->isChecked())
            return static_cast<MitgliederStatus>(i);
    return MitgliederStatus::nurAktive;
}

QRadioButton* TfrAuswertungen::statusKnopf(MitgliederStatus s) const {
    return rb_[static_cast<int>(s)];
}

// Without a message service the text is dropped, and the caller's false result is the one sign of
// the failure.
void TfrAuswertungen::melde(const std::string& text) {
    if (services_.showMessage)
        services_.showMessage(text);
}

// A cancelled choice returns nothing and leaves the number in the field as it was.
void TfrAuswertungen::vereinSuchen() {
    if (!services_.vereinAuswahl) {
        melde(kVereinsauswahlFehlt);
        return;
    }
    if (std::optional<int> nr = services_.vereinAuswahl(this))
        teVereinNr_->setText(QString::number(*nr));
}

// The ages are parsed from the untrimmed text: "10, 20" gives 10 and 20, while " 10,20" is refused
// with the message and stays in the field for correction. Only this format error is handled here;
// an exception from reading the database goes on to the handler in drucken or csvExport.
bool TfrAuswertungen::listeErstellen() {
    const std::string trimmed = text::trim(teGeburtstage_->text().toStdString());
    std::vector<std::int64_t> alter;
    try {
        alter = LeseGeburtstage(teGeburtstage_->text().toStdString());
    } catch (const std::invalid_argument& e) {
        melde(e.what());
        return false;
    }
    teGeburtstage_->setText(QString::fromStdString(trimmed));
    liste_->erstellen(teVereinNr_->text().toStdString(), status(), alter);
    return true;
}

// The definition has to match both the form name and this workstation's name, so one made for
// another workstation does not count. A null count is taken as 0.
bool TfrAuswertungen::druckerdefinitionVorhanden() {
    const db::Value n = dm_.FDConnection1().scalar(
        "SELECT COUNT(*) FROM DRUCKER WHERE FORMULAR = :FORMULAR AND CLIENTNAME = :CLIENTNAME",
        {{"FORMULAR", ReportFormularName(rfGeburtstagsListe)},
         {"CLIENTNAME", services_.clientName}});
    if (n.asInt64Or(0) > 0)
        return true;
    melde(std::string("Das Formular ") + ReportFormularName(rfGeburtstagsListe) +
          " ist in der Druckerdefinition nicht angelegt");
    return false;
}

// Shared path of preview and PDF. The print service is checked first, so without it neither the
// ages nor the database are touched.
bool TfrAuswertungen::drucken(bool pdf) {
    if (!services_.print) {
        melde(kDruckFehlt);
        return false;
    }
    try {
        if (!listeErstellen())
            return false;
        // Declared before the two sources below, so it is destroyed after them: the datasets close
        // once nothing refers to them through a source any more.
        ListeSchliessen schliessen{*liste_};
        // With Ctrl held the print service opens the designer, which needs no printer.
        if (!IsCtrlKeyDown() && !druckerdefinitionVorhanden())
            return false;
        // Both sources live on the stack and are passed on by address, so they are valid only
        // until this block ends.
        report::DatasetSource zeilen(liste_->zeilen()), verein(liste_->verein());
        const TdmFRPrint::Datasets daten = {{"frxGeburtstagsListe", &zeilen},
                                            {"frxVerein", &verein}};
        if (!pdf) {
            services_.print->PrintFormular(rfGeburtstagsListe, rsPreview, "Geburtstagsliste", "",
                                           false, daten);
            return true;
        }
        // Plain string concatenation, so the folder has to come with its trailing separator;
        // csvExport joins with the path operator and does not depend on that.
        const std::string datei = dm_.getArchivDir(kArchivOrdner) + kPdfDatei;
        services_.print->PrintFormular(rfGeburtstagsListe, rsPDF, "Geburtstagsliste", datei, true,
                                       daten);
        return fs::exists(datei);
    } catch (const std::exception& e) {
        melde(e.what());
        return false;
    }
}

bool TfrAuswertungen::vorschau() {
    return drucken(false);
}

bool TfrAuswertungen::pdfExport() {
    return drucken(true);
}

// Needs neither the print service nor a printer definition, so it also works where preview and PDF
// are refused. The folder is opened after the file is written, and a missing openFolder does not
// change the result.
bool TfrAuswertungen::csvExport() {
    try {
        if (!listeErstellen())
            return false;
        ListeSchliessen schliessen{*liste_};
        const fs::path ordner = dm_.getArchivDir(kArchivOrdner);
        SchreibeGeburtstagsListeCsv(liste_->zeilen(), ordner / kCsvDatei);
        if (services_.openFolder)
            services_.openFolder(ordner);
        return true;
    } catch (const std::exception& e) {
        melde(e.what());
        return false;
    }
}

}  // namespace ymo::client::auswertung
