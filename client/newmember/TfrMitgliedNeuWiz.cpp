/*
 * Leads the user through six pages that collect one new club member and then writes the record in
 * a single step. The widgets hold the state: daten() gathers them into a fresh TNeuanlage whenever
 * a check, the navigation or the summary needs the values. weiter() checks the current page
 * through pruefe() and zeigeSeite() prepares the next one, while anlegen() checks everything again
 * before it saves. The caller sets the club, and an existing person or the other membership form
 * where needed, before showing the dialog. Once fDatensatzAngelegt is set, neither navigation nor
 * a second save is possible and closing counts as accepted.
 */
#include "client/newmember/TfrMitgliedNeuWiz.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "client/core/Tdm1Widgets.h"
#include "client/core/TdmSEPA.h"
#include "client/newmember/RtfText.h"
#include "client/newmember/TdmValVer1.h"
#include "client/newmember/TfrDoublettenDlg.h"
#include "client/newmember/TfrKontoBlz.h"
#include "client/newmember/TfrSucheVerein.h"
#include "client/newmember/TfraZveEdit.h"
#include "platform/db/Statement.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::client::neumitglied {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
// Trims as well as converts, so a field holding just blanks reaches the checks and the record as
// an empty string.
std::string ss(const QString& s) {
    return s.trimmed().toStdString();
}

// Two kinds of failure end in the same empty result: text the parser throws on, and text it reads
// but that gives no valid date. Callers therefore need no exception handling of their own while
// the user is still typing.
std::optional<db::Date> alsDatum(const QString& t) {
    try {
        const auto d = db::Date::parseGerman(t.trimmed().toStdString());
        if (d.isValid())
            return d;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

QLineEdit* zeile(int max) {
    auto* e = new QLineEdit;
    e->setMaxLength(max);
    return e;
}

// Title and description shown above a page. Both are UTF-8 literals and must be read with
// fromUtf8, since the umlauts would break as Latin-1.
struct SeitenKopf {
    const char* titel;
    const char* beschreibung;
};
// Indexed directly with the page number in zeigeSeite(), so the order here must match the order in
// which the constructor adds the pages to the stack. A page added in one place needs its entry in
// the other.
const SeitenKopf kKoepfe[] = {
    {"Personenbezogene Daten eingeben",
     "Kritische Daten zur Person. Diese müssen korrent sein und werden sofort nach der Eingabe "
     "erstmals auf Doubletten geprüft. "},
    {"Kontaktdaten eingeben", "z.B. Telefonnummern, E-Mail, Fax etc."},
    {"Bankdaten eingeben", "Bankdaten und evtl vorhandene SEPA Mandate eingeben"},
    {"Erst- oder Zweitmitglied anlegen",
     "Bitte auswählen ob das neue Mitglied Erstmitglied oder Zweitmitglied sein soll"},
    {"Zweitvereinseinträge für Passdaten eingeben", "(nur bei Erstverein)"},
    {"Übersicht aller erfassten Daten", ""},
};

}  // namespace

// The members that later code reaches for are created inside the page builders, so names, marks,
// event filters and the activity list can be set up only after all pages are in the stack.
TfrMitgliedNeuWiz::TfrMitgliedNeuWiz(Tdm1& dm, TdmValVer1& val, QWidget* owner)
    : QDialog(owner), dm_(dm), val_(val) {
    setWindowTitle(QStringLiteral("Mitglied anlegen mit Dialog"));
    // Messages, modal dialogs and the question on leaving go through these replaceable functions,
    // so a caller can run the wizard without real windows. zeigeDialog has to return true for an
    // accepted dialog and false for any other end.
    melde = [this](const QString& t) { ui::showInformation(t, this); };
    zeigeDialog = [](QDialog& d) { return d.exec() == QDialog::Accepted; };
    frage = [this](const QString& q) { return ui::confirm(q, ui::Answer::No, this); };
    // One duplicate dialog serves every pass over the first page; pruefePerson() hands it the
    // current input each time. It has the wizard as its Qt parent and a unique_ptr as owner. That
    // does not delete it twice, because members are destroyed before the QObject base deletes its
    // children, and the dialog leaves the parent's list as it dies.
    ffrDoublettenDlg = std::make_unique<TfrDoublettenDlg>(dm.FDConnection1(), dm.LizenzTyp(), this);

    auto* l = new QVBoxLayout(this);
    lbTitel_ = new QLabel;
    QFont f = lbTitel_->font();
    f.setBold(true);
    lbTitel_->setFont(f);
    lbBeschreibung_ = new QLabel;
    lbBeschreibung_->setWordWrap(true);
    l->addWidget(lbTitel_);
    l->addWidget(lbBeschreibung_);
    lbMitglied_ = new QLabel;
    lbVerein_ = new QLabel;
    lbMitglied_->setAlignment(Qt::AlignCenter);
    lbVerein_->setAlignment(Qt::AlignCenter);
    l->addWidget(lbMitglied_);
    l->addWidget(lbVerein_);
    // The order of these addWidget calls defines the page numbers: person 0, contacts 1, bank 2,
    // kind of membership 3, second-club entries 4, summary 5. Navigation computes with
    // neighbouring numbers, so moving a page changes which one weiter() and zurueck() skip.
    seiten_ = new QStackedWidget;
    seiten_->addWidget(seitePerson());
    seiten_->addWidget(seiteKontakt());
    seiten_->addWidget(seiteBank());
    seiten_->addWidget(seiteArt());
    // Starts as an empty panel with a layout. Its editor is created by zeigeSeite() on the first
    // visit, since it needs the club, which is set after construction.
    pnZve_ = new QWidget;
    new QVBoxLayout(pnZve_);
    seiten_->addWidget(pnZve_);
    seiten_->addWidget(seiteUebersicht());
    l->addWidget(seiten_, 1);
    auto* knoepfe = new QHBoxLayout;
    lbStatus_ = new QLabel;
    knoepfe->addWidget(lbStatus_, 1);
    btZurueck_ = new QPushButton(QStringLiteral("&Zurück"));
    btWeiter_ = new QPushButton(QStringLiteral("&Weiter"));
    btAnlegen_ = new QPushButton(QStringLiteral("Mitglied anlegen"));
    btAbbrechen_ = new QPushButton(QStringLiteral("&Abbrechen"));
    // In a dialog, push buttons are auto-default and would react to Enter. Switched off here,
    // because Enter in an input field is meant to move on to the next field.
    for (QPushButton* b : {btZurueck_, btWeiter_, btAnlegen_, btAbbrechen_}) {
        b->setAutoDefault(false);
        knoepfe->addWidget(b);
    }
    l->addLayout(knoepfe);
    resize(1020, 680);

    // The modifier is read at the moment of the click: holding Ctrl moves to the next page even if
    // the check of the current one failed.
    connect(btWeiter_, &QPushButton::clicked, this,
            [this] { weiter(QApplication::keyboardModifiers().testFlag(Qt::ControlModifier)); });
    connect(btZurueck_, &QPushButton::clicked, this, [this] { zurueck(); });
    connect(btAnlegen_, &QPushButton::clicked, this, [this] { anlegen(); });
    connect(btAbbrechen_, &QPushButton::clicked, this, [this] { reject(); });

    // Names for the real-program probe and the layouts.
    const std::pair<QLineEdit*, const char*> namen[] = {{teVorname_, "teVorname"},
                                                        {teNachname_, "teNachname"},
                                                        {teGeburtsdatum_, "teGeburtsdatum"},
                                                        {teStrasse_, "teStrasse"},
                                                        {teLand_, "teLand"},
                                                        {tePLZ_, "tePLZ"},
                                                        {cbOrt_->lineEdit(), "teOrt"},
                                                        {teIBAN_, "teIBAN"},
                                                        {teBIC_, "teBIC"},
                                                        {teKontoinhaber_, "teKontoinhaber"},
                                                        {teErstvereinsNr_, "teErstvereinsNr"},
                                                        {teEintritt_, "teEintritt"}};
    for (const auto& [e, name] : namen)
        e->setObjectName(QString::fromLatin1(name));
    tePassnummer_->setObjectName(QStringLiteral("tePassnummer"));
    // Marks come when a field is left; they never hold a page.
    markenFelder_ = {{teNachname_, TMarkenFeld::Nachname},
                     {teVorname_, TMarkenFeld::Vorname},
                     {teKontoinhaber_, TMarkenFeld::Kontoinhaber},
                     {teStrasse_, TMarkenFeld::Strasse},
                     {tePLZ_, TMarkenFeld::PLZ},
                     {teBIC_, TMarkenFeld::BIC},
                     {teGeburtsdatum_, TMarkenFeld::Geburtsdatum},
                     {teEintritt_, TMarkenFeld::Eintritt},
                     {teErstvereinsNr_, TMarkenFeld::ErstvereinsNr},
                     {tePassnummer_, TMarkenFeld::Passnummer}};
    // Connects the fields of the table by pointer. pruefeMarke() looks the field up in the same
    // table again, so a field missing there gets no mark, whatever signal it sends.
    for (const auto& [e, feld] : markenFelder_) {
        QLineEdit* f = e;
        connect(f, &QLineEdit::editingFinished, this, [this, f] { pruefeMarke(f); });
    }
    // Enter moves to the next field, Shift+Enter to the previous one.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        e->installEventFilter(this);

    // The shortcut for next year's entry date is offered in December; in the other months the
    // button is hidden.
    btNaechstesJahr_->setVisible(QDate::currentDate().month() == 12);
    QtCheckList liste(*clbAktivitaeten_);
    dm_.fillCbCheckBoxItemList(liste);

    hilfeTimer_ = new QTimer(this);
    hilfeTimer_->setInterval(1000);
    connect(hilfeTimer_, &QTimer::timeout, this, [this] { kontextHilfe(); });
    hilfeTimer_->start();
    teEintritt_->setText(qs(heuteDatum().toGerman()));
    zeigeSeite(pgPerson);
}

// Defined in this source file because destroying the unique_ptr member needs the complete type of
// the duplicate dialog.
TfrMitgliedNeuWiz::~TfrMitgliedNeuWiz() = default;

// The one source of "today" for age, default entry date, field marks and the save. A date function
// set in heute replaces the system clock, so all of them stay consistent with each other.
db::Date TfrMitgliedNeuWiz::heuteDatum() const {
    if (heute)
        return heute();
    const QDate d = QDate::currentDate();
    return db::Date{d.year(), d.month(), d.day()};
}

// ---- pages -----------------------------------------------------------------------------

QWidget* TfrMitgliedNeuWiz::seitePerson() {
    // Builds the first page. Its group for the membership type stays hidden until
    // setSchwarzesMitglied(true) fills and shows it.
    auto* seite = new QWidget;
    auto* h = new QHBoxLayout(seite);
    auto* links = new QVBoxLayout;
    auto* gb1 = new QGroupBox(QStringLiteral("1. Kritische Daten zur Person"));
    auto* f1 = new QFormLayout(gb1);
    cbTitel_ = new QComboBox;
    cbTitel_->setEditable(true);
    cbTitel_->addItems(
        {QString(), QStringLiteral("Dr."), QStringLiteral("Prof."), QStringLiteral("Prof. Dr.")});
    cbTitel_->lineEdit()->setMaxLength(30);
    teNachname_ = zeile(50);
    teVorname_ = zeile(50);
    teGeburtsdatum_ = zeile(10);
    teGeburtsdatum_->setPlaceholderText(QStringLiteral("TT.MM.JJJJ"));
    cbGeschlecht_ = new QComboBox;
    // The positions carry meaning: daten() and personLaden() treat index 1 as male and 0 as
    // female. Reordering or translating by sorting would swap the stored value.
    cbGeschlecht_->addItems({QStringLiteral("weiblich"), QStringLiteral("männlich")});
    // Nothing is preselected. With index -1 daten() leaves Maennlich empty, so an overlooked
    // choice can be told apart from a real answer.
    cbGeschlecht_->setCurrentIndex(-1);
    f1->addRow(QStringLiteral("Titel:"), cbTitel_);
    f1->addRow(QStringLiteral("Nachname:"), teNachname_);
    f1->addRow(QStringLiteral("Vorname:"), teVorname_);
    f1->addRow(QStringLiteral("Geburtsdatum:"), teGeburtsdatum_);
    f1->addRow(QStringLiteral("Geschlecht:"), cbGeschlecht_);
    links->addWidget(gb1);
    auto* gb2 = new QGroupBox(QStringLiteral("2. Anschrift"));
    auto* f2 = new QFormLayout(gb2);
    teStrasse_ = zeile(50);
    teLand_ = zeile(10);
    tePLZ_ = zeile(10);
    cbOrt_ = new QComboBox;
    cbOrt_->setEditable(true);
    cbOrt_->setMaxVisibleItems(20);
    cbOrt_->lineEdit()->setMaxLength(50);
    f2->addRow(QStringLiteral("Strasse:"), teStrasse_);
    f2->addRow(QStringLiteral("Land:"), teLand_);
    f2->addRow(QStringLiteral("PLZ:"), tePLZ_);
    f2->addRow(QStringLiteral("Ort:"), cbOrt_);
    links->addWidget(gb2);
    gbMitgliedschaft_ = new QGroupBox(QStringLiteral("3. Mitgliedschaft"));
    auto* f3 = new QFormLayout(gbMitgliedschaft_);
    cbMitgliedsTyp_ = new QComboBox;
    f3->addRow(QStringLiteral("Mitgliedschaft:"), cbMitgliedsTyp_);
    gbMitgliedschaft_->setVisible(false);
    links->addWidget(gbMitgliedschaft_);
    links->addStretch();
    h->addLayout(links, 2);
    auto* rechts = new QVBoxLayout;
    auto* gbHinweis = new QGroupBox(QStringLiteral("Hinweis"));
    auto* hl = new QVBoxLayout(gbHinweis);
    auto* hinweis = new QLabel(QStringLiteral(
        "Name, Vorname, Geburtsdatum und Geschlecht sind kritische Daten: sie stehen im Pass und "
        "werden mit den vorhandenen Personen verglichen, damit niemand doppelt angelegt wird."));
    hinweis->setWordWrap(true);
    hl->addWidget(hinweis);
    lbHilfe_ = new QLabel;
    lbHilfe_->setWordWrap(true);
    lbHilfe_->setVisible(false);
    hl->addWidget(lbHilfe_);
    rechts->addWidget(gbHinweis);
    rechts->addStretch();
    h->addLayout(rechts, 1);

    // The number is looked up by kontextHilfe() while the field has the focus and selects the help
    // text from the database.
    teVorname_->setProperty("helpContext", 1);
    teNachname_->setProperty("helpContext", 2);
    teGeburtsdatum_->setProperty("helpContext", 3);
    teLand_->setProperty("helpContext", 6);

    // Leaving the postal code field offers the matching places in the combo box. A failed lookup
    // goes to the status line; an exception must not escape from a Qt slot.
    connect(tePLZ_, &QLineEdit::editingFinished, this, [this] {
        QtPlzOrtCombo ziel(*cbOrt_);
        try {
            dm_.fillPLZOrtComboBox(ss(tePLZ_->text()), ziel);
        } catch (const std::exception& e) {
            status(QString::fromUtf8(e.what()));
        }
    });
    // activated comes from a choice made by the user, not from code that fills the box, so loading
    // places does not overwrite the typed postal code.
    connect(cbOrt_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        const QVariant plz = cbOrt_->itemData(i);
        // Entries without a number attached leave the postal code alone. The number is padded to
        // five digits, because a leading zero is lost in an integer: 1067 becomes "01067".
        if (plz.isValid())
            tePLZ_->setText(QStringLiteral("%1").arg(plz.toInt(), 5, 10, QLatin1Char('0')));
    });
    // Price lists are read per membership type, so a selection made for the former type is dropped
    // when the type changes. The lambda may use lbGewaehlt_, although the bank page creates it
    // later, because the signal first fires after construction.
    connect(cbMitgliedsTyp_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { lbGewaehlt_->clear(); });
    return seite;
}

QWidget* TfrMitgliedNeuWiz::seiteKontakt() {
    auto* seite = new QWidget;
    auto* l = new QVBoxLayout(seite);
    gbAktivitaeten_ = new QGroupBox(QStringLiteral("1. Aktivitäten im Verein"));
    auto* al = new QVBoxLayout(gbAktivitaeten_);
    clbAktivitaeten_ = new QListWidget;
    al->addWidget(clbAktivitaeten_);
    l->addWidget(gbAktivitaeten_);
    gbKontakte_ = new QGroupBox(QStringLiteral("2. Kontaktdaten"));
    auto* kl = new QVBoxLayout(gbKontakte_);
    auto* leiste = new QHBoxLayout;
    btKontaktNeu_ = new QPushButton(QStringLiteral("Einfügen"));
    btKontaktLoeschen_ = new QPushButton(QStringLiteral("Löschen"));
    leiste->addWidget(btKontaktNeu_);
    leiste->addWidget(btKontaktLoeschen_);
    leiste->addStretch();
    kl->addLayout(leiste);
    gridKontakte_ = new QTableWidget(0, 3);
    gridKontakte_->setHorizontalHeaderLabels(
        {QStringLiteral("KontaktTyp"), QStringLiteral("Kontakt"), QStringLiteral("Hinweis")});
    gridKontakte_->horizontalHeader()->setStretchLastSection(true);
    gridKontakte_->setToolTip(QStringLiteral("<keine Kontaktdaten vorhanden>"));
    kl->addWidget(gridKontakte_);
    l->addWidget(gbKontakte_);
    // Also used by kontakteLaden(), which clicks this button for each stored contact and then
    // overwrites the new last row. The row must therefore be appended at the end, with its three
    // cell widgets in the columns type, contact and note.
    connect(btKontaktNeu_, &QPushButton::clicked, this, [this] {
        const int r = gridKontakte_->rowCount();
        gridKontakte_->insertRow(r);
        auto* typ = new QComboBox;
        for (const auto& t : dm_.KontaktTypLu())
            typ->addItem(qs(t.TypText), t.Typ);
        // Prefers the type with number 1. If the list does not have it, findData gives -1 and max
        // turns that into 0, the first entry.
        typ->setCurrentIndex(std::max(0, typ->findData(1)));
        // The database ID of the contact travels with the row as a property of its combo box. 0
        // stands for a row entered here; kontakteLaden() replaces it with the stored ID.
        typ->setProperty("kontaktID", QVariant::fromValue<qlonglong>(0));
        gridKontakte_->setCellWidget(r, 0, typ);
        gridKontakte_->setCellWidget(r, 1, zeile(255));
        gridKontakte_->setCellWidget(r, 2, zeile(30));
        gridKontakte_->setCurrentCell(r, 1);
        ++fKontaktID;
    });
    connect(btKontaktLoeschen_, &QPushButton::clicked, this, [this] {
        if (gridKontakte_->currentRow() >= 0)
            gridKontakte_->removeRow(gridKontakte_->currentRow());
    });
    return seite;
}

QWidget* TfrMitgliedNeuWiz::seiteBank() {
    auto* seite = new QWidget;
    auto* l = new QVBoxLayout(seite);
    auto* gb = new QGroupBox(QStringLiteral("Abrechungsrelevante Daten"));
    auto* f = new QFormLayout(gb);
    teIBAN_ = zeile(50);
    teBIC_ = zeile(30);
    teKontoinhaber_ = zeile(100);
    teBankname_ = new QLineEdit;
    teBankname_->setReadOnly(true);
    auto* ibanZeile = new QHBoxLayout;
    ibanZeile->addWidget(teIBAN_);
    auto* btKonto = new QPushButton(QStringLiteral("KontoNr eingeben"));
    ibanZeile->addWidget(btKonto);
    f->addRow(QStringLiteral("IBAN:"), ibanZeile);
    f->addRow(QStringLiteral("BIC:"), teBIC_);
    f->addRow(QStringLiteral("Kontoinhaber:\r\n(falls unterschiedlich)"), teKontoinhaber_);
    f->addRow(QStringLiteral("Name der Bank:"), teBankname_);
    lbAbweichend_ = new QLabel(QStringLiteral("(falls abweichend von DORV-Mitgliedschaft)"));
    lbAbweichend_->setVisible(false);
    f->addRow(lbAbweichend_);
    l->addWidget(gb);
    teIBAN_->setProperty("helpContext", 1);
    teKontoinhaber_->setProperty("helpContext", 1);
    teBIC_->setProperty("helpContext", 2);
    teBankname_->setProperty("helpContext", 2);

    auto* gbP = new QGroupBox(QStringLiteral("Preislisten"));
    auto* pl = new QHBoxLayout(gbP);
    auto* v1 = new QVBoxLayout;
    v1->addWidget(new QLabel(QStringLiteral("verfügbare Preislisten:")));
    lbPreislisten_ = new QListWidget;
    lbPreislisten_->setToolTip(QStringLiteral("<keine Preislisten definiert>"));
    v1->addWidget(lbPreislisten_);
    pl->addLayout(v1);
    auto* mitte = new QVBoxLayout;
    auto* btDazu = new QPushButton(QStringLiteral(">"));
    auto* btWeg = new QPushButton(QStringLiteral("<"));
    mitte->addStretch();
    mitte->addWidget(btDazu);
    mitte->addWidget(btWeg);
    mitte->addStretch();
    pl->addLayout(mitte);
    auto* v2 = new QVBoxLayout;
    v2->addWidget(new QLabel(QStringLiteral("ausgewählte Preislisten")));
    lbGewaehlt_ = new QListWidget;
    v2->addWidget(lbGewaehlt_);
    pl->addLayout(v2);
    l->addWidget(gbP);

    // Adds the highlighted price list to the selection. The list ID in UserRole decides about
    // duplicates, not the text: a list that is already chosen is highlighted again and not entered
    // twice.
    auto dazu = [this] {
        auto* it = lbPreislisten_->currentItem();
        if (!it)
            return;
        const int id = it->data(Qt::UserRole).toInt();
        for (int i = 0; i < lbGewaehlt_->count(); ++i)
            if (lbGewaehlt_->item(i)->data(Qt::UserRole).toInt() == id) {
                lbGewaehlt_->setCurrentRow(i);
                return;
            }
        // Constructing the item with the list widget as parent appends it and hands over
        // ownership.
        auto* neu = new QListWidgetItem(it->text(), lbGewaehlt_);
        neu->setData(Qt::UserRole, id);
        lbGewaehlt_->setCurrentItem(neu);
    };
    // Deleting an item takes it out of its list widget. With nothing selected currentItem() is
    // null, and deleting null does nothing.
    auto weg = [this] { delete lbGewaehlt_->currentItem(); };
    connect(btDazu, &QPushButton::clicked, this, dazu);
    connect(lbPreislisten_, &QListWidget::itemDoubleClicked, this, dazu);
    connect(btWeg, &QPushButton::clicked, this, weg);
    connect(lbGewaehlt_, &QListWidget::itemDoubleClicked, this, weg);
    // Covers leaving the field by hand. setText() does not emit editingFinished, so an IBAN filled
    // in by the account dialog below does not start this lookup.
    connect(teIBAN_, &QLineEdit::editingFinished, this, [this] { ibanPruefen(); });
    // Bank name and BIC come from the same conversion as the IBAN, so all three are taken over
    // together, and a cancelled dialog leaves the former values in place.
    connect(btKonto, &QPushButton::clicked, this, [this] {
        TfrKontoBlz dlg(dm_.ExePath().parent_path().string(), this);
        if (!zeigeDialog(dlg))
            return;
        teIBAN_->setText(dlg.fIBAN);
        teBIC_->setText(dlg.fBIC);
        teBankname_->setText(dlg.fBankname);
    });
    return seite;
}

QWidget* TfrMitgliedNeuWiz::seiteArt() {
    auto* seite = new QWidget;
    auto* h = new QHBoxLayout(seite);
    auto* gb = new QGroupBox(QStringLiteral("Angaben zur Mitgliedschaft"));
    auto* l = new QVBoxLayout(gb);
    // Builds one Yes/No row and stores its buttons in the caller's pointers through the reference
    // parameters. Each row has a button group of its own, so the answer for a new first member and
    // the one for a change of club do not switch each other off.
    auto jaNein = [](QRadioButton*& ja, QRadioButton*& nein) {
        auto* p = new QWidget;
        auto* pl = new QHBoxLayout(p);
        pl->addWidget(new QLabel(QStringLiteral("Mit Zweitvereinseinträgen:")));
        ja = new QRadioButton(QStringLiteral("Ja"));
        nein = new QRadioButton(QStringLiteral("Nein"));
        auto* g = new QButtonGroup(p);
        g->addButton(ja);
        g->addButton(nein);
        pl->addWidget(ja);
        pl->addWidget(nein);
        pl->addStretch();
        return p;
    };
    // Makes the three kinds of membership exclude each other. They start unchecked, and daten()
    // sets no kind until one is chosen.
    auto* optionen = new QButtonGroup(this);
    rbErst_ = new QRadioButton(QStringLiteral("Neues Erstmitglied anlegen"));
    rbWechsel_ = new QRadioButton(QStringLiteral("Erstmitglied durch Erstvereinswechsel"));
    rbZweit_ = new QRadioButton(QStringLiteral("Zweitmitglied anlegen"));
    for (auto* r : {rbErst_, rbWechsel_, rbZweit_})
        optionen->addButton(r);
    l->addWidget(rbErst_);
    pnErst_ = jaNein(rbErstJa_, rbErstNein_);
    l->addWidget(pnErst_);
    l->addWidget(rbWechsel_);
    pnWechsel_ = jaNein(rbWechselJa_, rbWechselNein_);
    l->addWidget(pnWechsel_);
    l->addWidget(rbZweit_);
    pnZweit_ = new QWidget;
    auto* zf = new QFormLayout(pnZweit_);
    teErstvereinsNr_ = zeile(8);
    auto* btSuchen = new QPushButton(QStringLiteral("Suchen"));
    auto* nrZeile = new QHBoxLayout;
    nrZeile->addWidget(teErstvereinsNr_);
    nrZeile->addWidget(btSuchen);
    zf->addRow(QStringLiteral("ErstvereinsNr.:"), nrZeile);
    teErstverein_ = new QLineEdit;
    teErstverein_->setReadOnly(true);
    zf->addRow(QStringLiteral("Erstverein:"), teErstverein_);
    // Not filled in by the user: zeigeSeite() sets the number from the database for a known
    // person, and the summary prints it for a second member.
    tePassnummer_ = zeile(8);
    tePassnummer_->setVisible(false);
    l->addWidget(pnZweit_);
    pnEintritt_ = new QWidget;
    auto* ef = new QHBoxLayout(pnEintritt_);
    ef->addWidget(new QLabel(QStringLiteral("Eintritt Verein:")));
    teEintritt_ = zeile(10);
    teEintritt_->setProperty("helpContext", 3);
    ef->addWidget(teEintritt_);
    btNaechstesJahr_ = new QPushButton(QStringLiteral("Für nächstes Jahr erfassen"));
    ef->addWidget(btNaechstesJahr_);
    ef->addStretch();
    l->addWidget(pnEintritt_);
    l->addStretch();
    h->addWidget(gb, 2);
    auto* gbHinweis = new QGroupBox(QStringLiteral("Hinweis"));
    auto* hl = new QVBoxLayout(gbHinweis);
    auto* hinweis = new QLabel(QStringLiteral(
        "Ein Erstmitglied darf in allen Disziplinen für den Verein starten; die Abgabe an den "
        "Verband wird über den Heimatverein gezahlt, und die Passdaten mit den "
        "Zweitvereinseinträgen werden in diesem Verein verwaltet.\n\nEin Zweitmitglied ist "
        "bereits Mitglied eines anderen Heimatvereins; die Abgabe wird nicht über diesen Verein "
        "gezahlt."));
    hinweis->setWordWrap(true);
    hl->addWidget(hinweis);
    hl->addStretch();
    h->addWidget(gbHinweis, 1);
    // The detail panels follow the chosen option; artGewaehlt() shows the fitting one.
    pnErst_->setVisible(false);
    pnWechsel_->setVisible(false);
    pnZweit_->setVisible(false);

    // Changing the option makes both the old and the new button emit toggled. Reacting to the one
    // switched on updates the panels once per change.
    for (auto* r : {rbErst_, rbWechsel_, rbZweit_})
        connect(r, &QRadioButton::toggled, this, [this](bool an) {
            if (an)
                artGewaehlt();
        });
    // The search button starts from the number of the own district, while leaving the number field
    // searches for what was typed there.
    connect(btSuchen, &QPushButton::clicked, this,
            [this] { erstvereinSuchen(QString::number(fGauNr)); });
    // An empty field or another kind of membership starts no search, so passing through the field
    // with Tab does not open a selection dialog.
    connect(teErstvereinsNr_, &QLineEdit::editingFinished, this, [this] {
        if (!teErstvereinsNr_->text().trimmed().isEmpty() && rbZweit_->isChecked())
            erstvereinSuchen(teErstvereinsNr_->text().trimmed());
    });
    connect(btNaechstesJahr_, &QPushButton::clicked, this, [this] {
        // Sets January 1 of the following year: on 12.12.2023 the field becomes 01.01.2024.
        teEintritt_->setText(qs(db::Date{heuteDatum().year + 1, 1, 1}.toGerman()));
    });
    return seite;
}

QWidget* TfrMitgliedNeuWiz::seiteUebersicht() {
    auto* seite = new QWidget;
    auto* l = new QVBoxLayout(seite);
    reUebersicht_ = new QTextEdit;
    reUebersicht_->setReadOnly(true);
    l->addWidget(reUebersicht_);
    pnDrucken_ = new QWidget;
    auto* dl = new QHBoxLayout(pnDrucken_);
    dl->addWidget(new QLabel(QStringLiteral("Neuanlageprotokoll")));
    btProtokoll_ = new QPushButton(QStringLiteral("Drucken"));
    dl->addWidget(btProtokoll_);
    pnPassantrag_ = new QWidget;
    auto* pl = new QHBoxLayout(pnPassantrag_);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(new QLabel(QStringLiteral("Passantrag")));
    auto* btAntrag = new QPushButton(QStringLiteral("Drucken"));
    pl->addWidget(btAntrag);
    dl->addWidget(pnPassantrag_);
    dl->addStretch();
    l->addWidget(pnDrucken_);
    pnDrucken_->setVisible(false);
    connect(btProtokoll_, &QPushButton::clicked, this, [this] {
        if (druckeProtokoll)
            druckeProtokoll(protokollZeilen());
    });
    // fPassdatenID is set by a successful save. Before that, or if the save returned no ID above
    // 0, the button does nothing.
    connect(btAntrag, &QPushButton::clicked, this, [this] {
        if (druckeAntrag && fPassdatenID > 0)
            druckeAntrag(fPassdatenID);
    });
    return seite;
}

// ---- properties -----------------------------------------------------------------------

void TfrMitgliedNeuWiz::setVereinID(int VereinID) {
    // Must run before the wizard is used: the duplicate search, the club search, the second-club
    // editor and the record all work with the club and district numbers stored here. The label and
    // fVereinText are built once, so a later change of club needs another call.
    fVereinID = VereinID;
    int nr = -1;
    std::string name;
    dm_.getVereinInfoByID(VereinID, nr, name);
    // The chain goes from the club to the ID of its district and from there to the district
    // number. The ID is needed again for the query below, the number for club searches.
    const int gauID = dm_.getGauIdByVereinID(VereinID);
    int gauNr = 0;
    std::string gauName;
    dm_.getGauInfoByID(gauID, gauNr, gauName);
    fGauNr = gauNr;
    fVereinText = std::to_string(nr) + " " + name;
    lbVerein_->setText(QStringLiteral("Gau: %1 %2   Verein: %3 %4")
                           .arg(gauNr)
                           .arg(qs(gauName))
                           .arg(nr)
                           .arg(qs(name)));
    // A district with performance-club presets gives every new first member its
    // second-club entries: "Ja" is fixed.
    fLVzve = !dm_.FDConnection1()
                  .scalar(
                      "SELECT FIRST 1 L.LEISTUNGSVDISZVORGABEID FROM LEISTUNGSVDISZVORGABE L "
                      "JOIN VEREINE V ON V.VEREINID = L.VEREINID WHERE L.GELOESCHT = 0 AND "
                      "V.GAUID = :G",
                      {{"G", gauID}})
                  .isNull();
    if (fLVzve)
        rbErstJa_->setChecked(true);
}

void TfrMitgliedNeuWiz::personLaden(std::int64_t personID) {
    // Overwrites all fields of the first page with the stored person, including an address already
    // typed. As setText() does not emit editingFinished, the postal code lookup does not run and
    // the place stays as read from the table.
    db::Statement q(dm_.FDConnection1(),
                    "SELECT TITEL, VORNAME, NAMEN, GEBURTSDATUM, GESCHLECHT, STRASSE, "
                    "LANDESKENNZEICHEN, PLZ, ORT FROM PERSONEN WHERE PERSONID = :P");
    q.set("P", personID);
    q.execute();
    if (q.fetch()) {
        cbTitel_->setEditText(qs(q.value(0).asStringOr("")));
        teVorname_->setText(qs(q.value(1).asStringOr("")));
        teNachname_->setText(qs(q.value(2).asStringOr("")));
        teGeburtsdatum_->setText(qs(q.value(3).asDate().toGerman()));
        // 1 selects male; every other value, NULL included, selects female.
        cbGeschlecht_->setCurrentIndex(q.value(4).asInt64Or(0) == 1 ? 1 : 0);
        teStrasse_->setText(qs(q.value(5).asStringOr("")));
        teLand_->setText(qs(q.value(6).asStringOr("")));
        tePLZ_->setText(qs(q.value(7).asStringOr("")));
        cbOrt_->setEditText(qs(q.value(8).asStringOr("")));
    }
    q.close();
    // An existing person keeps its critical data: the save does not write them.
    for (QLineEdit* e : {teVorname_, teNachname_, teGeburtsdatum_})
        e->setReadOnly(true);
    cbGeschlecht_->setEnabled(false);
}

// For a person known beforehand. fPersonSet makes pruefePerson() load the contacts in place of the
// duplicate search, and anlegen() then treats the duplicate question as settled.
void TfrMitgliedNeuWiz::setPersonID(std::int64_t PersonID) {
    fPersonSet = true;
    fPersonID = PersonID;
    personLaden(PersonID);
}

// Switches the wizard to the variant that takes a membership type on the first page. Call it
// before showing: it moves widgets between pages, and the navigation then leaves out the page for
// the kind of membership and the one for second-club entries.
void TfrMitgliedNeuWiz::setSchwarzesMitglied(bool on) {
    fSchwarzesM = on;
    gbMitgliedschaft_->setVisible(on);
    gbAktivitaeten_->setVisible(!on);
    lbAbweichend_->setVisible(on);
    if (on) {
        // With the activities hidden this is the sole group on its page, so its number goes: "2.
        // Kontaktdaten" becomes "Kontaktdaten".
        gbKontakte_->setTitle(gbKontakte_->title().mid(3));
        // The entry date moves into the membership group.
        static_cast<QFormLayout*>(gbMitgliedschaft_->layout())->addRow(pnEintritt_);
        cbMitgliedsTyp_->clear();
        db::Statement q(dm_.FDConnection1(),
                        "SELECT MITGLIEDSTYPID, MITGLIEDSTYP FROM MITGLIEDSTYPEN WHERE "
                        "MITGLIEDSTYPID > 0 ORDER BY MITGLIEDSTYPID");
        q.execute();
        while (q.fetch())
            cbMitgliedsTyp_->addItem(qs(q.value(1).asStringOr("")),
                                     static_cast<int>(q.value(0).asInt64()));
        q.close();
        // Adding the first item to an empty combo box selects it. Resetting to -1 forces a
        // deliberate choice; until then MitgliedsTypID() returns 0.
        cbMitgliedsTyp_->setCurrentIndex(-1);
    }
}

// 0 means no special type, either because this is the ordinary variant or because nothing is
// chosen yet. preislistenLesen() queries with this value as well, so ordinary members get the
// price lists stored under type 0.
int TfrMitgliedNeuWiz::MitgliedsTypID() const {
    if (!fSchwarzesM || cbMitgliedsTyp_->currentIndex() < 0)
        return 0;
    return cbMitgliedsTyp_->currentData().toInt();
}

int TfrMitgliedNeuWiz::aktuelleSeite() const {
    return seiten_->currentIndex();
}
QString TfrMitgliedNeuWiz::statusText() const {
    return lbStatus_->text();
}
void TfrMitgliedNeuWiz::status(const QString& t) {
    lbStatus_->setText(t);
}

// The check itself decides how loud its result is: a message that needs confirming, or a line of
// text beside the buttons.
void TfrMitgliedNeuWiz::fehler(const TPruefFehler& f) {
    if (f.MeldungsBox)
        melde(qs(f.Text));
    else
        status(qs(f.Text));
}

// ---- the data and the checks ----------------------------------------------------------

TNeuanlage TfrMitgliedNeuWiz::daten() {
    // Takes a snapshot of the widgets without judging them, so incomplete input is normal here:
    // missing dates and gender stay empty and the checks decide. The copy does not follow later
    // edits; code that changes fields or fPersonID has to call this again.
    TNeuanlage n;
    n.VereinID = fVereinID;
    n.GauNr = fGauNr;
    n.PersonID = fPersonID;
    n.SchwarzesMitglied = fSchwarzesM;
    n.MitgliedsTypID = MitgliedsTypID();
    n.Titel = ss(cbTitel_->currentText());
    n.Vorname = ss(teVorname_->text());
    n.Namen = ss(teNachname_->text());
    n.Geburtsdatum = alsDatum(teGeburtsdatum_->text());
    if (cbGeschlecht_->currentIndex() >= 0)
        n.Maennlich = cbGeschlecht_->currentIndex() == 1;
    n.Strasse = ss(teStrasse_->text());
    n.Land = ss(teLand_->text());
    n.PLZ = ss(tePLZ_->text());
    n.Ort = ss(cbOrt_->currentText());
    // Each activity holds its value in UserRole and the checked ones are combined bit by bit:
    // values 1 and 4 give 5.
    for (int i = 0; i < clbAktivitaeten_->count(); ++i)
        if (clbAktivitaeten_->item(i)->checkState() == Qt::Checked)
            n.Interessen |= clbAktivitaeten_->item(i)->data(Qt::UserRole).toInt();
    for (int r = 0; r < gridKontakte_->rowCount(); ++r) {
        auto* typ = qobject_cast<QComboBox*>(gridKontakte_->cellWidget(r, 0));
        auto* k = qobject_cast<QLineEdit*>(gridKontakte_->cellWidget(r, 1));
        auto* h = qobject_cast<QLineEdit*>(gridKontakte_->cellWidget(r, 2));
        // A row without its three editors cannot be read and is left out.
        if (!typ || !k || !h)
            continue;
        n.Kontakte.push_back({typ->property("kontaktID").toLongLong(), typ->currentData().toInt(),
                              ss(k->text()), ss(h->text())});
    }
    n.IBAN = ss(teIBAN_->text());
    n.BIC = ss(teBIC_->text());
    n.Kontoinhaber = ss(teKontoinhaber_->text());
    for (int i = 0; i < lbGewaehlt_->count(); ++i)
        n.Preislisten.push_back(lbGewaehlt_->item(i)->data(Qt::UserRole).toInt());
    if (rbErst_->isChecked())
        n.Art = TNeuanlageArt::Erstmitglied;
    else if (rbWechsel_->isChecked())
        n.Art = TNeuanlageArt::Erstvereinswechsel;
    else if (rbZweit_->isChecked())
        n.Art = TNeuanlageArt::Zweitmitglied;
    // Offen keeps "no answer yet" apart from "Nein". The two pairs are read independently of the
    // chosen kind of membership.
    n.ZveErstmitglied = rbErstJa_->isChecked()     ? TZveWahl::Ja
                        : rbErstNein_->isChecked() ? TZveWahl::Nein
                                                   : TZveWahl::Offen;
    n.ZveWechsel = rbWechselJa_->isChecked()     ? TZveWahl::Ja
                   : rbWechselNein_->isChecked() ? TZveWahl::Nein
                                                 : TZveWahl::Offen;
    n.ZveVorgegeben = fLVzve;
    n.ErstvereinsNr = ss(teErstvereinsNr_->text());
    n.ErstvereinID = fErstvereinID;
    // An empty or unreadable entry date falls back to today here; the mark on the field is what
    // tells the user about it.
    n.Eintritt = alsDatum(teEintritt_->text()).value_or(heuteDatum());
    // The editor exists after the first visit to its page. Without it Zve stays unset, which
    // differs from an editor with an empty list.
    if (ffraZveEdit)
        n.Zve = ffraZveEdit->liste().zeilen();
    // The clearance holds only for the input it was given for. If the name, birth date, gender or
    // postal code has changed since, the keys differ and the person counts as unchecked.
    n.DoublettenGeklaert = fDoublettenGeklaert && *fDoublettenGeklaert == personSchluessel();
    return n;
}

// Joins the fields that tie a duplicate decision to its input. The line breaks keep neighbours
// apart: "AB" and "C" must not give the same key as "A" and "BC". Street and town are not part of
// it, so correcting them does not call for a new search.
std::string TfrMitgliedNeuWiz::personSchluessel() {
    return ss(teVorname_->text()) + "\n" + ss(teNachname_->text()) + "\n" +
           ss(teGeburtsdatum_->text()) + "\n" + std::to_string(cbGeschlecht_->currentIndex()) +
           "\n" + ss(tePLZ_->text());
}

// Empties the grid first, so a repeated load does not show contacts twice. Contacts marked as
// deleted are not read.
void TfrMitgliedNeuWiz::kontakteLaden(std::int64_t personID) {
    gridKontakte_->setRowCount(0);
    db::Statement q(dm_.FDConnection1(),
                    "SELECT KONTAKTID, KONTAKTTYP, KONTAKT, HINWEIS FROM KONTAKTE WHERE PERSONID "
                    "= :P AND GELOESCHT = 0 ORDER BY KONTAKTID");
    q.set("P", personID);
    q.execute();
    while (q.fetch()) {
        // Uses the button's own handler, so loaded and hand-made rows have the same widgets.
        // click() runs the handler at once, which is why the last row is the new one, but it does
        // nothing on a disabled button.
        btKontaktNeu_->click();
        const int r = gridKontakte_->rowCount() - 1;
        auto* typ = qobject_cast<QComboBox*>(gridKontakte_->cellWidget(r, 0));
        typ->setProperty("kontaktID", QVariant::fromValue<qlonglong>(q.value(0).asInt64()));
        typ->setCurrentIndex(typ->findData(static_cast<int>(q.value(1).asInt64())));
        qobject_cast<QLineEdit*>(gridKontakte_->cellWidget(r, 1))
            ->setText(qs(q.value(2).asStringOr("")));
        qobject_cast<QLineEdit*>(gridKontakte_->cellWidget(r, 2))
            ->setText(qs(q.value(3).asStringOr("")));
    }
    q.close();
}

// Checks the first page and settles who the person is. This changes state beyond the check: it may
// set or clear fPersonID, replace the field contents, reload contacts and show or hide the option
// for a new first member. It returns false if data is missing or the user cancels the duplicate
// dialog.
bool TfrMitgliedNeuWiz::pruefePerson() {
    TNeuanlage n = daten();
    if (auto f = PruefeSeite1(n)) {
        fehler(*f);
        return false;
    }
    // Reading the optional date here, and Maennlich further down, relies on PruefeSeite1 having
    // refused a missing value.
    const db::Date geb = *n.Geburtsdatum;
    lbMitglied_->setText(QStringLiteral("Mitglied: %1 %2, %3 (%4)")
                             .arg(qs(n.Vorname), qs(n.Namen), qs(geb.toGerman()))
                             .arg(GetAge(geb, heuteDatum())));
    if (fPersonSet) {
        kontakteLaden(fPersonID);
    } else {
        // The search runs on every pass without a preset person, also when the key has not
        // changed, since the hits decide whether the dialog opens.
        TDoublettenRec rec{n.Vorname, n.Namen, geb, *n.Maennlich, n.Strasse, n.Land, n.PLZ, n.Ort};
        auto& dlg = *ffrDoublettenDlg;
        dlg.setVereinID(fVereinID);
        dlg.setDblRec(rec);
        if (dlg.DblCount() > 0) {
            dlg.vorbereiten();
            // Cancelling leaves the decision open: fDoublettenGeklaert is not renewed and the page
            // does not advance.
            if (!zeigeDialog(dlg)) {
                status(qs(kDoublettenAbgebrochen));
                return false;
            }
            // Loads the person when the choice is a new one. Picking the same person again, say 12
            // while fPersonID is already 12, loads nothing, so an address corrected in the
            // meantime stays.
            if (dlg.PersonID() > 0 && dlg.PersonID() != fPersonID) {
                fPersonID = dlg.PersonID();
                personLaden(fPersonID);
                kontakteLaden(fPersonID);
            } else if (dlg.PersonID() <= 0 && fPersonID > 0) {
                // The user now keeps the entered data: a new person after all.
                fPersonID = 0;
                // Undoes the locking of personLaden(). The contact rows go too, because they carry
                // the IDs of the person who was just deselected.
                for (QLineEdit* e : {teVorname_, teNachname_, teGeburtsdatum_})
                    e->setReadOnly(false);
                cbGeschlecht_->setEnabled(true);
                gridKontakte_->setRowCount(0);
            }
        }
        // Taken after a possible load, so the key describes the values now in the fields and
        // daten() finds it equal. With no hits the question counts as settled too.
        fDoublettenGeklaert = personSchluessel();
    }
    // For a person with an active membership the option for a new first member is hidden; a change
    // of club and a second membership remain on offer.
    const bool aktiv = HatAktiveMitgliedschaft(dm_.FDConnection1(), fPersonID);
    rbErst_->setVisible(!aktiv);
    if (aktiv && rbErst_->isChecked())
        rbErst_->setChecked(false);
    artGewaehlt();
    return true;
}

// Returns whether the page may be left. The person page, the contacts and the kind of membership
// have checks; the other pages pass. The status line is cleared first, so an old message does not
// stand beside a good result.
bool TfrMitgliedNeuWiz::pruefe(int seite) {
    status(QString());
    if (seite == pgPerson)
        return pruefePerson();
    if (seite == pgKontakt) {
        if (auto f = PruefeSeite2(daten())) {
            fehler(*f);
            return false;
        }
        return true;
    }
    if (seite == pgArt) {
        TNeuanlage n = daten();
        // The check works on the copy and can enter the ID of the first club there. It is carried
        // back into fErstvereinID, since the next daten() call builds its record from that member.
        if (auto f = PruefeSeite4(dm_, val_, n)) {
            // Even a failed check may have identified the club. A value of 0 does not replace an
            // ID found earlier.
            if (n.ErstvereinID > 0)
                fErstvereinID = n.ErstvereinID;
            fehler(*f);
            return false;
        }
        fErstvereinID = n.ErstvereinID;
        return true;
    }
    return true;
}

// Brings the panels in line with the chosen option. Where the district prescribes second-club
// entries, the Yes/No row of a new first member stays hidden, because "Ja" is already set.
void TfrMitgliedNeuWiz::artGewaehlt() {
    pnErst_->setVisible(rbErst_->isChecked() && !fLVzve);
    pnWechsel_->setVisible(rbWechsel_->isChecked());
    pnZweit_->setVisible(rbZweit_->isChecked());
    // The two fields matter for second members alone; checking them under another option clears
    // their marks.
    if (!rbZweit_->isChecked()) {
        pruefeMarke(teErstvereinsNr_);
        pruefeMarke(tePassnummer_);
    }
    // Puts the cursor into the number field for typing, but not while the wizard itself is still
    // hidden.
    if (rbZweit_->isChecked() && isVisible())
        teErstvereinsNr_->setFocus();
}

// Takes a club number or other search text. Without a result the fields keep their content. A
// result without a valid club ID empties the number but still shows the text it brings, and the
// mark is then checked again, as setText() does not trigger that.
void TfrMitgliedNeuWiz::erstvereinSuchen(const QString& text) {
    auto v = VereinSuchen(dm_.FDConnection1(), text, this, zeigeDialog);
    if (!v)
        return;
    teErstvereinsNr_->setText(v->VereinID > 0 ? QString::number(v->VereinNr) : QString());
    teErstverein_->setText(qs(v->Vereinname));
    pruefeMarke(teErstvereinsNr_);
}

// Reads the lists on offer for the current membership type on each visit to the bank page. The
// chosen lists on the right are not touched.
void TfrMitgliedNeuWiz::preislistenLesen() {
    lbPreislisten_->clear();
    db::Statement q(dm_.FDConnection1(),
                    "SELECT MABRECHNUNGSGRPID, BEZEICHNUNG FROM MABRECHNUNGSGRP WHERE "
                    "MITGLIEDSTYPID = :T ORDER BY BEZEICHNUNG");
    q.set("T", MitgliedsTypID());
    q.execute();
    while (q.fetch()) {
        auto* it = new QListWidgetItem(qs(q.value(1).asStringOr("")), lbPreislisten_);
        it->setData(Qt::UserRole, static_cast<int>(q.value(0).asInt64()));
    }
    q.close();
}

// Marks the field or fills in BIC and bank name. None of this holds the page, because pruefe() has
// no check for the bank data. An exception from the converter is shown in the status line and
// leaves mark and fields as they are.
void TfrMitgliedNeuWiz::ibanPruefen() {
    const std::string iban = ss(teIBAN_->text());
    if (iban.empty()) {
        markiere(teIBAN_, QStringLiteral("Bitte eine IBAN eingeben."));
        return;
    }
    try {
        std::string bic, bank;
        if (TdmSEPA(dm_.ExePath().parent_path()).GetBICByIBAN(iban, bic, bank)) {
            teBIC_->setText(qs(bic));
            teBankname_->setText(qs(bank));
            markiere(teIBAN_, QString());
            // The BIC was set by code, so its mark has to be refreshed by hand.
            pruefeMarke(teBIC_);
        } else {
            markiere(teIBAN_, QStringLiteral("Die IBAN ist ungültig."));
            status(QStringLiteral("Die IBAN ist ungültig."));
        }
    } catch (const std::exception& e) {
        status(QString::fromUtf8(e.what()));
    }
}

QString TfrMitgliedNeuWiz::marke(const QWidget* feld) {
    return feld->property("fehlerMarke").toString();
}

// An empty text removes the mark. The text is kept as a property, where marke() reads it back, and
// shown as the tooltip of both field and icon.
void TfrMitgliedNeuWiz::markiere(QLineEdit* e, const QString& text) {
    e->setProperty("fehlerMarke", text);
    e->setToolTip(text);
    // The icon is created once per field and found again by its object name; without that search,
    // each check would add another icon.
    auto* zeichen = e->findChild<QAction*>(QStringLiteral("fehlerMarke"));
    if (!zeichen) {
        zeichen = e->addAction(style()->standardIcon(QStyle::SP_MessageBoxWarning),
                               QLineEdit::TrailingPosition);
        zeichen->setObjectName(QStringLiteral("fehlerMarke"));
    }
    zeichen->setToolTip(text);
    zeichen->setVisible(!text.isEmpty());
    e->setStyleSheet(text.isEmpty() ? QString()
                                    : QStringLiteral("QLineEdit { border: 1px solid #c00000; }"));
}

// Safe to call with a field that has no rule: it is then left unchanged.
void TfrMitgliedNeuWiz::pruefeMarke(QLineEdit* e) {
    const auto it = std::find_if(markenFelder_.begin(), markenFelder_.end(),
                                 [e](const auto& p) { return p.first == e; });
    if (it == markenFelder_.end())
        return;
    // First club number and pass number are required just for second members. Under the other
    // options a mark is removed rather than tested, so nobody is asked to correct a hidden field.
    const bool nurZweit =
        it->second == TMarkenFeld::ErstvereinsNr || it->second == TMarkenFeld::Passnummer;
    if (nurZweit && !rbZweit_->isChecked()) {
        markiere(e, QString());
        return;
    }
    markiere(e, qs(FeldMarke(it->second, e->text().toStdString(), heuteDatum())));
}

// ---- navigation ------------------------------------------------------------------------

void TfrMitgliedNeuWiz::zeigeSeite(int seite) {
    // Everything a page shows is prepared before the stack switches to it, so the user does not
    // see values from an earlier visit.
    if (seite == pgBank)
        preislistenLesen();
    if (seite == pgArt) {
        if (fPersonID > 0) {
            tePassnummer_->setText(qs(dm_.getPassnummerByPersonID(fPersonID)));
            pruefeMarke(tePassnummer_);
        }
        // A number typed before: its club is looked up again, it may have changed.
        const QString nr = teErstvereinsNr_->text().trimmed();
        if (!nr.isEmpty())
            erstvereinSuchen(nr);
    }
    if (seite == pgZve) {
        // Created on the first visit and then kept, so entries survive going back and forth. The
        // district's presets are loaded just this once, as loading them again could interfere with
        // what the user entered.
        if (!ffraZveEdit) {
            ffraZveEdit = new TfraZveEdit(dm_, pnZve_);
            ffraZveEdit->setSpeichernSichtbar(false);
            ffraZveEdit->melde = [this](const QString& t) { melde(t); };
            ffraZveEdit->heute = [this] { return heuteDatum(); };
            pnZve_->layout()->addWidget(ffraZveEdit);
            ffraZveEdit->loadmtblZVE_LV(fVereinID);
        }
        // Name, birth date and person can have changed since the last visit and are therefore
        // handed over each time.
        const TNeuanlage n = daten();
        ffraZveEdit->setPassdaten(qs(n.Vorname), qs(n.Namen), n.Geburtsdatum.value_or(db::Date{}),
                                  QString::number(fGauNr), fPersonID, fVereinID);
        ffraZveEdit->vereinSuche(QString::number(fGauNr));
    }
    if (seite == pgUebersicht) {
        const TNeuanlage n = daten();
        // A pass application is offered for a change of first club, and for a new first member who
        // has at least one second-club entry. The panel lies inside pnDrucken_, so it appears
        // after the save at the earliest.
        const bool antrag =
            !fSchwarzesM &&
            ((n.Art == TNeuanlageArt::Erstmitglied && n.mitZve() && n.Zve && !n.Zve->empty()) ||
             n.Art == TNeuanlageArt::Erstvereinswechsel);
        pnPassantrag_->setVisible(antrag);
        uebersicht();
    }
    seiten_->setCurrentIndex(seite);
    lbTitel_->setText(QString::fromUtf8(kKoepfe[seite].titel));
    lbBeschreibung_->setText(QString::fromUtf8(kKoepfe[seite].beschreibung));
    // The member line is filled by pruefePerson() and is therefore left out on the first page; the
    // summary names both person and club itself.
    lbMitglied_->setVisible(seite >= pgKontakt && seite <= pgZve);
    lbVerein_->setVisible(seite <= pgZve);
    btZurueck_->setEnabled(seite != pgPerson && !fDatensatzAngelegt);
    btWeiter_->setVisible(seite != pgUebersicht);
    btAnlegen_->setVisible(seite == pgUebersicht);
}

// The check runs even with Ctrl held, so its messages and side effects still occur; Ctrl just
// ignores a negative result. anlegen() catches what was skipped this way.
void TfrMitgliedNeuWiz::weiter(bool strg) {
    if (fDatensatzAngelegt)
        return;
    const int seite = aktuelleSeite();
    const bool ok = pruefe(seite);
    if (!ok && !strg)
        return;
    // Both skips lead straight to the summary. In the variant with a membership type, bank page 2
    // is followed by 5; in the ordinary one, page 3 is followed by 5 unless second-club entries
    // are wanted.
    int naechste = seite + 1;
    if (fSchwarzesM && naechste == pgArt)
        naechste = pgUebersicht;
    if (naechste == pgZve && !daten().mitZve())
        naechste = pgUebersicht;
    if (naechste <= pgUebersicht)
        zeigeSeite(naechste);
}

void TfrMitgliedNeuWiz::zurueck() {
    if (fDatensatzAngelegt)
        return;
    // Mirrors the skips of weiter(), and the order of the two tests matters. In the variant with a
    // membership type, going back from 5 gives 4, the first test makes it 3 and the second 2, the
    // bank page.
    int vorige = aktuelleSeite() - 1;
    if (vorige == pgZve && (fSchwarzesM || !daten().mitZve()))
        vorige = pgArt;
    if (fSchwarzesM && vorige == pgArt)
        vorige = pgBank;
    if (vorige >= pgPerson)
        zeigeSeite(vorige);
}

void TfrMitgliedNeuWiz::anlegen() {
    // After the save the same button serves to finish, so a second click closes the wizard and
    // does not write again.
    if (fDatensatzAngelegt) {
        accept();
        return;
    }
    status(QString());
    // Pages passed with Ctrl are checked again; nothing incomplete is written.
    if (!fPersonSet && fPersonID <= 0 && !daten().DoublettenGeklaert && !PruefeSeite1(daten()))
        if (!pruefePerson()) {
            zeigeSeite(pgPerson);
            return;
        }
    // Read again at this point because pruefePerson() may have replaced the fields and fPersonID.
    TNeuanlage n = daten();
    if (fPersonSet)
        n.DoublettenGeklaert = true;
    // The checks get the same object that is saved below, so values they fill in reach the record.
    if (auto f = PruefeAlles(dm_, val_, n)) {
        // Turns the page reported by the check into the wizard page: 1 is the person, 2 the
        // contacts, and any other number the kind of membership. The page is switched first, so
        // the message appears beside the fields it concerns.
        zeigeSeite(f->Seite == 1 ? pgPerson : f->Seite == 2 ? pgKontakt : pgArt);
        fehler(*f);
        return;
    }
    TNeuanlageErgebnis r;
    try {
        r = MitgliedAnlegen(dm_, n, heuteDatum());
    } catch (const std::exception& e) {
        // Rolled back: nothing of it stays, the wizard keeps all input. The summary and
        // the error go to "Error.txt" for the support, as complete file or not at all.
        reUebersicht_->append(QString());
        // The error is added to the visible text alone. uebersichtHtml_ stays as it was, so a
        // protocol printed after a later successful attempt does not contain it.
        reUebersicht_->append(QString::fromUtf8(e.what()));
        // The relative name puts the file into the working directory of the process. QSaveFile
        // replaces an existing file at commit(), so a failed write leaves the former one intact.
        QSaveFile datei(QStringLiteral("Error.txt"));
        if (datei.open(QIODevice::WriteOnly)) {
            datei.write(reUebersicht_->toPlainText().toUtf8());
            datei.commit();
        }
        ui::showError(QString::fromUtf8(e.what()), this);
        return;
    }
    // Written with the commit: from here on a retry would make a second person.
    fDatensatzAngelegt = true;
    // The IDs of the saved record replace the former state; the pass application is printed with
    // fPassdatenID.
    fPersonID = r.PersonID;
    fPassdatenID = r.PassdatenID;
    btZurueck_->setEnabled(false);
    btAbbrechen_->setVisible(false);
    btAnlegen_->setText(QStringLiteral("&Fertigstellen"));
    pnDrucken_->setVisible(true);
    // Looks for the membership once more after the save. A miss is reported, but the wizard stays
    // in its finished state, because a repetition could create the person twice.
    if (!MitgliedschaftVorhanden(dm_.FDConnection1(), r.MitgliedschaftID))
        melde(qs(kAnlageFehler));
}

// Cancel, Escape and the window's close button all end here. With a saved record there is nothing
// left to cancel, and the caller must see "accepted" to know that a member was added; otherwise
// the user is asked first.
void TfrMitgliedNeuWiz::reject() {
    if (fDatensatzAngelegt) {
        done(QDialog::Accepted);
        return;
    }
    if (frage(QStringLiteral("Anlage eines neuen Mitglieds wirklich abbrechen?")))
        QDialog::reject();
}

void TfrMitgliedNeuWiz::closeEvent(QCloseEvent* e) {
    // The event is ignored so that the window does not close by itself; reject() decides, and a
    // "no" keeps the wizard open.
    e->ignore();
    reject();
}

bool TfrMitgliedNeuWiz::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Returning true keeps Enter from the field and from the dialog. editingFinished still
        // comes, because the field loses the focus, and so marks and lookups run as with Tab.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
            qobject_cast<QLineEdit*>(o)) {
            // From the postal code the focus goes directly to the place, whose list the lookup
            // fills as the field is left. Shift makes no difference here.
            if (o == tePLZ_) {
                cbOrt_->setFocus();
                return true;
            }
            focusNextPrevChild(!k->modifiers().testFlag(Qt::ShiftModifier));
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// ---- summary and help -----------------------------------------------------------------

void TfrMitgliedNeuWiz::uebersicht() {
    // Builds the summary as HTML for two readers: the text field on the page and
    // protokollZeilen(), which cuts the string at its breaks. New sections should keep to the same
    // pattern of heading, lines ending in "<br/>" and a closing "</p>".
    const TNeuanlage n = daten();
    // Typed and stored texts go through this, so "<" or "&" in a name shows as such and does not
    // alter the markup or the later split into lines.
    auto esc = [](const std::string& s) { return qs(s).toHtmlEscaped(); };
    QString h = QStringLiteral("<div style='font-size:10pt'>");
    auto kopf = [&h](const QString& t) {
        h += QStringLiteral("<p style='font-size:12pt'><b>%1</b><br/>").arg(t);
    };
    // Label and value on one line.
    auto wert = [&h](const QString& label, const QString& v) {
        // Both arguments are inserted in one call. With two chained calls, a "%2" inside the label
        // text would be taken for the second placeholder.
        h += QStringLiteral("<b>%1</b>&nbsp;&nbsp;%2<br/>").arg(label, v);
    };
    h += QStringLiteral("<p style='font-size:24pt'><b>Neuanlageprotokoll:</b></p>");
    kopf(QStringLiteral("Art der Mitgliedschaft:"));
    if (fSchwarzesM) {
        h += QStringLiteral("&nbsp;") + cbMitgliedsTyp_->currentText().toHtmlEscaped() +
             QStringLiteral("<br/>");
    } else {
        const char* art = n.Art == TNeuanlageArt::Erstmitglied         ? "Erstmitglied"
                          : n.Art == TNeuanlageArt::Erstvereinswechsel ? "Erstmitglied mit "
                                                                         "Erstvereinswechsel"
                                                                       : "Zweitmitglied";
        wert(QStringLiteral("&nbsp;&nbsp;Neuanlagetyp:"), QString::fromUtf8(art));
        wert(QStringLiteral("&nbsp;&nbsp;Verein:"), esc(fVereinText));
        if (n.Art == TNeuanlageArt::Zweitmitglied) {
            wert(
                QStringLiteral("&nbsp;&nbsp;ErstvereinNr:"),
                esc(n.ErstvereinsNr) + QStringLiteral(" ") + teErstverein_->text().toHtmlEscaped());
            if (!tePassnummer_->text().isEmpty())
                wert(QStringLiteral("&nbsp;&nbsp;Passnummer:"),
                     tePassnummer_->text().toHtmlEscaped());
        }
    }
    wert(QStringLiteral("&nbsp;&nbsp;Eintritt Verein:"), qs(n.Eintritt.toGerman()));
    h += QStringLiteral("</p>");
    kopf(QStringLiteral("Daten zur Person:"));
    if (!n.Titel.empty())
        wert(QStringLiteral("&nbsp;&nbsp;Titel:"), esc(n.Titel));
    wert(QStringLiteral("&nbsp;&nbsp;Vorname:"), esc(n.Vorname));
    wert(QStringLiteral("&nbsp;&nbsp;Nachname:"), esc(n.Namen));
    wert(QStringLiteral("&nbsp;&nbsp;Geschlecht:"),
         n.Maennlich.value_or(false) ? QStringLiteral("männlich") : QStringLiteral("weiblich"));
    wert(QStringLiteral("&nbsp;&nbsp;Geburtsdatum:"),
         n.Geburtsdatum ? qs(n.Geburtsdatum->toGerman()) : QString());
    h += QStringLiteral("</p>");
    kopf(QStringLiteral("Anschrift:"));
    wert(QStringLiteral("&nbsp;&nbsp;Strasse:"), esc(n.Strasse));
    wert(QStringLiteral("&nbsp;&nbsp;Landeskennzeichen:"), esc(n.Land));
    wert(QStringLiteral("&nbsp;&nbsp;PLZ:"), esc(n.PLZ));
    wert(QStringLiteral("&nbsp;&nbsp;Ort:"), esc(n.Ort));
    h += QStringLiteral("</p>");
    kopf(QStringLiteral("Kontaktdaten:"));
    for (const auto& k : n.Kontakte)
        h += QStringLiteral("&nbsp;&nbsp;<b>%1:</b>&nbsp;&nbsp;%2,&nbsp;&nbsp;%3<br/>")
                 .arg(k.KontaktTyp)
                 .arg(esc(k.Kontakt), esc(k.Hinweis));
    h += QStringLiteral("</p>");
    // One filled field is enough to show the section, and the empty ones then appear with their
    // label, so a gap is noticed before saving.
    if (!n.IBAN.empty() || !n.BIC.empty() || !n.Kontoinhaber.empty()) {
        kopf(QStringLiteral("Bankdaten:"));
        wert(QStringLiteral("&nbsp;&nbsp;Kontoinhaber:"), esc(n.Kontoinhaber));
        wert(QStringLiteral("&nbsp;&nbsp;IBan:"), esc(n.IBAN));
        wert(QStringLiteral("&nbsp;&nbsp;Bic :"), esc(n.BIC));
        h += QStringLiteral("</p>");
    }
    if (!fSchwarzesM && n.mitZve()) {
        kopf(QStringLiteral("Zweitvereinseinträge:"));
        if (n.Zve)
            for (const auto& z : *n.Zve)
                h += QStringLiteral("&nbsp;&nbsp;%1 %2,&nbsp;&nbsp;%3 %4<br/>")
                         .arg(esc(z.DisziplinNr), esc(z.Disziplin))
                         .arg(z.VereinNr)
                         .arg(esc(z.Verein));
        h += QStringLiteral("</p>");
    }
    if (lbGewaehlt_->count() > 0) {
        kopf(QStringLiteral("Preislisten:"));
        for (int i = 0; i < lbGewaehlt_->count(); ++i)
            h += QStringLiteral("&nbsp;&nbsp;") + lbGewaehlt_->item(i)->text().toHtmlEscaped() +
                 QStringLiteral("<br/>");
        h += QStringLiteral("</p>");
    }
    h += QStringLiteral("</div>");
    // The string is kept because QTextEdit rewrites markup when it is read back; the protocol
    // relies on the exact tags produced here.
    uebersichtHtml_ = h;
    reUebersicht_->setHtml(h);
}

QStringList TfrMitgliedNeuWiz::protokollZeilen() const {
    // The summary closes every bold run before its line break, so each piece between
    // breaks is complete markup of its own; the section's paragraph start stays with
    // its heading and keeps the gap before it.
    static const QRegularExpression bruch(QStringLiteral("<br/>|</p>"));
    // The surrounding div opens in the first piece and closes in the last. It is removed from
    // both, as half a pair would leave them unbalanced.
    static const QRegularExpression rahmen(QStringLiteral("</?div[^>]*>"));
    QStringList zeilen;
    for (QString z : uebersichtHtml_.split(bruch)) {
        z.remove(rahmen);
        // "<br/>" directly before "</p>" leaves an empty piece between the two cuts; such pieces
        // would print as blank lines.
        if (!z.trimmed().isEmpty())
            zeilen << z;
    }
    return zeilen;
}

void TfrMitgliedNeuWiz::kontextHilfe() {
    // Stopped for the duration of the lookup and started again at the end, so the second is
    // counted from the end of the work and slow queries do not pile up.
    hilfeTimer_->stop();
    QWidget* w = QApplication::focusWidget();
    int kontext = 0;
    // Looks at the focused widget and, if that has no number, at its direct parent. The parent
    // matters for composite controls, where an inner widget holds the focus. The wizard itself
    // ends the search.
    for (QWidget* x = w; x && kontext == 0 && x != this; x = x->parentWidget()) {
        kontext = x->property("helpContext").toInt();
        if (x != w)
            break;  // the control's own context, else its parent's
    }
    // Without a context the help text is hidden and the remembered number reset, so returning to
    // the former field loads its text again.
    if (kontext <= 0) {
        lbHilfe_->setVisible(false);
        fHelpContext = 0;
    } else if (kontext != fHelpContext) {
        // Stored before the query: while the focus stays in the same context, the database is not
        // asked again each second, not even after a failed lookup.
        fHelpContext = kontext;
        std::optional<std::string> text;
        try {
            const db::Value rtf = dm_.FDConnection1().scalar(
                "SELECT FIRST 1 RTFTEXT FROM KONTEXTHILFE WHERE HELPCONTEXT = :H",
                {{"H", kontext}});
            // The column can arrive as bytes or as text; both are turned into plain text before
            // display.
            if (!rtf.isNull())
                text = RtfNachText(rtf.isBytes() ? rtf.bytes().data : rtf.asString());
        } catch (const std::exception&) {
            text.reset();  // no help is better than a broken window
        }
        lbHilfe_->setText(text ? qs(*text) : QString());
        // Without a text the label is hidden, so it takes no space in the hint box.
        lbHilfe_->setVisible(text.has_value());
    }
    hilfeTimer_->start();
}

}  // namespace ymo::client::neumitglied
