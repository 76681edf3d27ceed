/*
 * Shows the member list with its search filter and a detail panel, and starts editing and creating
 * memberships from it. A filter entry or a chosen club leads to sucheMitglieder, which turns the
 * fields into a query, skips it when it equals inKraft_, and otherwise reopens qrMitglieder_; the
 * row change then reaches detailsLesen, which reads just the visible page. The unit boxes share
 * fVereinID, fGauID and fBezirkID: -1 means nothing chosen, 0 the (alle) entry of a drop-down,
 * above 0 a real unit. Steps wrapped in melde show their exception and let the caller go on.
 */
#include "client/members/TfrMitglieder.h"

#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMetaMethod>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <ctime>

#include "client/core/Tdm1Widgets.h"
#include "client/members/MitgliedBearbeitenDaten.h"
#include "client/members/TfrMitgliedBearbeiten.h"
#include "client/members/TfraSchuetzenausweis.h"
#include "platform/db/Statement.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/Grid.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::client::members {

namespace {

// The grid is created under this name and acLayoutReset_ hands the same name to resetLayout, so
// both uses have to stay identical for a reset to hit this grid's layout.
constexpr const char* kGridName = "TfrMitglieder.cxGridPersonenDBBandedTableView1";
// Indexes into the details_ stack. They have to match the order of the addWidget calls in
// bauenDetails and the order of the captions in bauen, where the action for page n carries n as
// its data and "nur Tabelle" carries -1.
constexpr int kSeitePass = 0, kSeiteKontakte = 1, kSeiteMitgliedschaften = 2, kSeiteBank = 3,
              kSeiteAktivitaeten = 4, kSeiteZusatz = 5, kSeiteEhrenaemter = 6;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
// Null becomes an empty string, so labels can be put together from nullable columns without a
// check at each place; orNull goes the other way.
std::string text(const db::Value& v) {
    return v.isNull() ? std::string() : v.asString();
}
// Local calendar date, not UTC. std::tm counts years from 1900 and months from 0, so tm_year 125,
// tm_mon 0, tm_mday 7 gives 7 January 2025.
db::Date heute() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}
// Copies the columns that the calculated grid columns work on out of a list row. The query behind
// the list has to deliver each of these names; a calculated column that needs another field must
// get it added here or read it from the RowView it is also passed.
TMitgliedZeile zeile(const ui::RowView& r) {
    TMitgliedZeile z;
    z.ERSTVEREINID = r["ERSTVEREINID"];
    z.VEREINID = r["VEREINID"];
    z.ERSTVEREINNR = r["ERSTVEREINNR"];
    z.ZVVORHANDEN = r["ZVVORHANDEN"];
    z.PASSNUMMER = r["PASSNUMMER"];
    z.NAMEN = r["NAMEN"];
    z.VORNAME = r["VORNAME"];
    z.PASSNAMEN = r["PASSNAMEN"];
    z.PASSVORNAME = r["PASSVORNAME"];
    z.ABGERECHNETAM = r["ABGERECHNETAM"];
    z.EINTRITTVEREIN = r["EINTRITTVEREIN"];
    return z;
}
// Turns an empty calculated text into a null cell instead of an empty string value.
db::Value orNull(const std::string& s) {
    return s.empty() ? db::Value() : db::Value(s);
}
// Only prepares the dataset. It stays closed until its parameters are set and it is opened, which
// detailsLesen does for the detail queries and showEvent for the membership types.
std::unique_ptr<db::Dataset> query(db::Connection& c, const char* sql) {
    auto ds = std::make_unique<db::Dataset>(c);
    ds->setSql(sql);
    return ds;
}

}  // namespace

// ---- the unit drop-down -------------------------------------------------------------------

TUnitCombo::TUnitCombo(QWidget* parent) : QComboBox(parent) {
    // Editable, so that a number or name can be typed for the search. NoInsert keeps Qt from
    // adding the typed text as an entry: such an entry would carry no unit ID, and the xxxGewaehlt
    // methods read the ID from the item data.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMinimumWidth(180);
}

// The signal goes out first so that the connected slot can fill the entries before the base class
// lays out and opens the list. Code that has already filled the box calls QComboBox::showPopup
// directly and so avoids this signal.
void TUnitCombo::showPopup() {
    emit aboutToShowPopup();
    QComboBox::showPopup();
}

// Return and Enter are consumed here and become textEntered; the base class does not see them.
// Both key codes are needed, since Qt reports the numeric keypad's key as Key_Enter.
void TUnitCombo::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        emit textEntered();
        return;
    }
    QComboBox::keyPressEvent(e);
}

// Leaving the box counts as an entry too, but only if the user has typed. setEditText from code
// resets the modified flag of the line edit, so text shown by the form itself does not start a
// search when the focus moves on.
void TUnitCombo::focusOutEvent(QFocusEvent* e) {
    QComboBox::focusOutEvent(e);
    if (isEditable() && isEnabled() && lineEdit() && lineEdit()->isModified()) {
        // Cleared before the signal, so that the next loss of focus without new typing does not
        // repeat the same search.
        lineEdit()->setModified(false);
        emit textEntered();
    }
}

// ---- the form -------------------------------------------------------------------------------

template <class F>
void TfrMitglieder::melde(F&& f) {
    // Runs f and turns exceptions into message boxes: TAblehnung as a warning, any other
    // std::exception as an error. Nothing is rethrown and no result is returned, so code after a
    // melde call also runs after a failure and has to look at the state itself, as assistent does
    // with its empty optional.
    try {
        f();
    } catch (const TAblehnung& e) {
        ui::showWarning(QString::fromUtf8(e.what()), this);
    } catch (const std::exception& e) {
        ui::showError(QString::fromUtf8(e.what()), this);
    }
}

// Uses the global data module, so dm1 must already point to one when this constructor runs.
TfrMitglieder::TfrMitglieder(QWidget* aOwner, ui::FormStyle aFormStyle)
    : TfrMitglieder(*dm1, aOwner, aFormStyle) {}

// The order matters: queries first, then the data sources on top of them, then bauen, which binds
// the grids to those sources, and only then the settings that depend on licence and stored layout,
// since they need the finished widgets. The requested form style is applied at the end; showEvent
// later decides by it whether the first search starts by itself.
TfrMitglieder::TfrMitglieder(Tdm1& dm, QWidget* aOwner, ui::FormStyle aFormStyle)
    : ui::Form(ui::FormStyle::MdiChild, aOwner), dm_(dm) {
    setObjectName("frMitglieder");
    setWindowTitle(QStringLiteral("Mitglieder"));
    db::Connection& c = dm_.FDConnection1();
    qrMitglieder_ = std::make_unique<db::Dataset>(c);
    // The left join keeps a pass whose ERSTVEREINID has no matching club; its club columns are
    // then null and text() shows them as empty.
    qrPassdaten_ = query(c,
                         "SELECT PD.PASSDATENID, PD.NAMEN, PD.VORNAME, PD.GEBURTSDATUM, "
                         "PD.PASSNUMMER, PD.PRODUKTIONSDATUM, V.VEREINNR, V.VEREINNAME FROM "
                         "PASSDATEN PD LEFT JOIN VEREINE V ON V.VEREINID = PD.ERSTVEREINID WHERE "
                         "PD.PERSONID = :PERSONID AND PD.PASSSTATUS = 1");
    qrPassdatenZV_ = query(c,
                           "SELECT Z.PASSDATENZVID, D.DISZIPLINNR, D.DISZIPLIN, V.VEREINNR, "
                           "V.VEREINNAME FROM PASSDATENZV Z JOIN DISZIPLINEN D ON D.DISZIPLINID = "
                           "Z.DISZIPLINID JOIN VEREINE V ON V.VEREINID = Z.VEREINID WHERE "
                           "Z.PASSDATENID = :PASSDATENID ORDER BY Z.PASSDATENZVID");
    // The second-club entries take their PASSDATENID from the current pass row, so nobody sets
    // that parameter by hand. detailsLesen has to open the pass before it opens this dataset.
    qrPassdatenZV_->setMaster(qrPassdaten_.get(), {{"PASSDATENID", "PASSDATENID"}});
    qrKontakte_ = query(c,
                        "SELECT KONTAKTID, KONTAKTTYP, KONTAKT, HINWEIS FROM KONTAKTE WHERE "
                        "PERSONID = :PERSONID AND GELOESCHT = 0 ORDER BY KONTAKTTYP, KONTAKTID");
    qrAnschrift_ = query(c,
                         "SELECT STRASSE, LANDESKENNZEICHEN, PLZ, ORT FROM PERSONEN WHERE PERSONID "
                         "= :PERSONID");
    // Finds the membership in the person's first club: the join demands both the person's
    // ERSTVEREINID and type 0. Without such a membership the result is empty and the label on the
    // page stays blank.
    qrWeitereDaten_ = query(c,
                            "SELECT M.MITGLIEDSCHAFTID, M.EINTRITTVEREIN, M.AUSTRITTVEREIN, "
                            "V.VEREINNR, V.VEREINNAME FROM PERSONEN P JOIN MITGLIEDSCHAFTEN M ON "
                            "M.PERSONID = P.PERSONID AND M.VEREINID = P.ERSTVEREINID AND "
                            "M.MITGLIEDSTYPID = 0 JOIN VEREINE V ON V.VEREINID = M.VEREINID WHERE "
                            "P.PERSONID = :PERSONID");
    qrMitgliedVereine_ = query(c,
                               "SELECT V.VEREINNR, V.VEREINNAME, M.EINTRITTVEREIN, "
                               "M.AUSTRITTVEREIN FROM MITGLIEDSCHAFTEN M JOIN VEREINE V ON "
                               "V.VEREINID = M.VEREINID WHERE M.PERSONID = :PERSONID AND "
                               "M.MITGLIEDSTYPID = 0 ORDER BY M.AUSTRITTVEREIN DESC");
    // Bank data and additional fields hang on the membership, not on the person. A person listed
    // with two memberships can therefore show different values on these pages depending on the
    // selected row.
    qrBankdaten_ = query(c,
                         "SELECT IBAN, BIC, KONTOINHABER, MANDATNR, GUELTIGVON, GUELTIGBIS FROM "
                         "BANKDATEN WHERE MITGLIEDSCHAFTID = :MITGLIEDSCHAFTID");
    qrZusatzFelder_ = query(c,
                            "SELECT T.ZUSATZFELDNAME, Z.ZUSATZFELD FROM ZUSATZFELDER Z LEFT JOIN "
                            "ZUSATZFELDTYPEN T ON T.ZUSATZFELDTYPID = Z.ZUSATZFELDTYPID WHERE "
                            "Z.MITGLIEDSCHAFTID = :MITGLIEDSCHAFTID AND Z.ZUSATZFELDTYPID >= -1");
    // One result for offices on four levels. The first SELECT gives the column names for the whole
    // union, and the casts to VARCHAR(100) give number and name the same type in all branches; the
    // top level has no unit row, so a constant fills both. VON and BIS are inclusive and a null
    // BIS means open-ended: an office ending on 31 December is still listed on that day and gone
    // on 1 January.
    qrEhrenaemter_ = query(
        c,
        "SELECT T.DORVFUNKTNAME AS FUNKTNAME, T.DORVFUNKTNAMEW AS FUNKTNAMEW, CAST('DORV' AS "
        "VARCHAR(100)) AS NR, CAST('DORV' AS VARCHAR(100)) AS NAME, P.GESCHLECHT FROM "
        "DORVFUNKTIONAERE F JOIN DORVFUNKTTYPEN T ON T.DORVFUNKTTYPID = F.DORVFUNKTTYPID JOIN "
        "PERSONEN P ON P.PERSONID = F.PERSONID WHERE F.PERSONID = :PERSONID AND F.VON <= :HEUTE "
        "AND (F.BIS IS NULL OR F.BIS >= :HEUTE) "
        "UNION ALL SELECT T.BEZIRKFUNKTNAME, T.BEZIRKFUNKTNAMEW, CAST(B.BEZIRKNR AS "
        "VARCHAR(100)), CAST(B.BEZIRKNAME AS VARCHAR(100)), P.GESCHLECHT FROM BEZIRKFUNKTIONAERE "
        "F JOIN BEZIRKFUNKTTYPEN T ON T.BEZIRKFUNKTTYPID = F.BEZIRKFUNKTTYPID JOIN BEZIRKE B ON "
        "B.BEZIRKID = F.BEZIRKID JOIN PERSONEN P ON P.PERSONID = F.PERSONID WHERE F.PERSONID = "
        ":PERSONID AND F.VON <= :HEUTE AND (F.BIS IS NULL OR F.BIS >= :HEUTE) "
        "UNION ALL SELECT T.GAUFUNKTNAME, T.GAUFUNKTNAMEW, CAST(G.GAUNR AS VARCHAR(100)), "
        "CAST(G.GAUNAME AS VARCHAR(100)), P.GESCHLECHT FROM GAUFUNKTIONAERE F JOIN GAUFUNKTTYPEN "
        "T ON T.GAUFUNKTTYPID = F.GAUFUNKTTYPID JOIN GAUE G ON G.GAUID = F.GAUID JOIN PERSONEN P "
        "ON P.PERSONID = F.PERSONID WHERE F.PERSONID = :PERSONID AND F.VON <= :HEUTE AND (F.BIS "
        "IS NULL OR F.BIS >= :HEUTE) "
        "UNION ALL SELECT T.VEREINFUNKTNAME, T.VEREINFUNKTNAMEW, CAST(V.VEREINNR AS "
        "VARCHAR(100)), CAST(V.VEREINNAME AS VARCHAR(100)), P.GESCHLECHT FROM VEREINFUNKTIONAERE "
        "F JOIN VEREINFUNKTTYPEN T ON T.VEREINFUNKTTYPID = F.VEREINFUNKTTYPID JOIN VEREINE V ON "
        "V.VEREINID = F.VEREINID JOIN PERSONEN P ON P.PERSONID = F.PERSONID WHERE F.PERSONID = "
        ":PERSONID AND F.VON <= :HEUTE AND (F.BIS IS NULL OR F.BIS >= :HEUTE)");
    qrMitgliedsTypen_ =
        query(c, "SELECT MITGLIEDSTYPID, MITGLIEDSTYP FROM MITGLIEDSTYPEN ORDER BY MITGLIEDSTYPID");

    // Only datasets shown in a grid get a data source. qrPassdaten_, qrAnschrift_ and
    // qrWeitereDaten_ have none, because detailsLesen reads their single values into the pass card
    // and the labels.
    dsMitglieder_ = std::make_unique<ui::DataSource>(*qrMitglieder_);
    dsPassdatenZV_ = std::make_unique<ui::DataSource>(*qrPassdatenZV_);
    dsKontakte_ = std::make_unique<ui::DataSource>(*qrKontakte_);
    dsMitgliedVereine_ = std::make_unique<ui::DataSource>(*qrMitgliedVereine_);
    dsBankdaten_ = std::make_unique<ui::DataSource>(*qrBankdaten_);
    dsZusatzFelder_ = std::make_unique<ui::DataSource>(*qrZusatzFelder_);
    dsEhrenaemter_ = std::make_unique<ui::DataSource>(*qrEhrenaemter_);
    // The grids only display. Changes go through the editor opened by bearbeiten or through the
    // assistant, and the list is read again afterwards.
    for (ui::DataSource* s :
         {dsMitglieder_.get(), dsPassdatenZV_.get(), dsKontakte_.get(), dsMitgliedVereine_.get(),
          dsBankdaten_.get(), dsZusatzFelder_.get(), dsEhrenaemter_.get()})
        s->setReadOnly(true);

    bauen();
    // Has to follow bauen, because the grid needs its columns before a layout can be applied, and
    // has to precede the setColumnVisible calls below, so that licence and settings have the last
    // word on those columns.
    grid_->restoreLayout(std::filesystem::path(dm_.LayoutIni()));
    details_->setCurrentIndex(kSeitePass);
    details_->setVisible(false);
    // An ID of 0 selects the unit of the licence itself. The call also hides the edit, new-member
    // and membership-type controls and clears fAllowAcNeuWiz, so the lines that switch them on
    // must stay below it.
    setLizenzTyp(dm_.LizenzTyp(), 0);
    grid_->setColumnVisible("PERSONID", dm_.ShowIDs());
    grid_->setColumnVisible("MITGLIEDSCHAFTID", dm_.ShowIDs());
    const bool verein = dm_.LizenzTyp() == ltVerein;
    cbMitgliedsTyp_->setVisible(verein);
    lbMitgliedsTyp_->setVisible(verein);
    acBearbeiten_->setVisible(true);
    acBearbeiten_->setEnabled(true);
    acNeuWiz_->setVisible(true);
    acNeuWiz_->setEnabled(true);
    fAllowAcNeuWiz = true;
    acSpartenfremd_->setVisible(verein);
    acSonstige_->setVisible(verein);
    grid_->setColumnVisible("NEUANLAGE", true);
    grid_->setColumnVisible("MitglAbgerechnet", verein && dm_.AbrechnungsMethode() != amOhne);
    acBankdaten_->setEnabled(true);
    {
        // Fills the activity list once; the entries do not change with the selected member.
        // detailsLesen later sets only the check marks, using the bit stored with each entry. A
        // failure is reported and leaves the window usable.
        QtCheckList ziel(*clbAktivitaeten_);
        melde([&] { dm_.fillCbCheckBoxItemList(ziel); });
    }
    // Starts without an assistant, which disables the three menu entries that depend on one.
    // Whoever opens the window supplies it through setAssistent.
    setAssistent({});
    setFormStyle(aFormStyle);
    resize(1100, 650);
}

TfrMitglieder::~TfrMitglieder() = default;

// Builds toolbar, filter, list and detail panel and wires their signals. The data sources must
// exist already. Widgets are created with plain new, because the layouts, the splitter and the
// stack pass them to Qt parents that delete them.
void TfrMitglieder::bauen() {
    auto* l = new QVBoxLayout(this);
    auto* tb = new QToolBar;
    tb->setMovable(false);
    acBearbeiten_ = tb->addAction(QStringLiteral("Mitglied bearbeiten"));
    acNeuWiz_ = new QAction(QStringLiteral("neues Mitglied"), this);
    auto* menu = new QMenu(this);
    acNeuDORV_ = menu->addAction(QStringLiteral("Neue DORV Mitgliedschaft"));
    acSpartenfremd_ = menu->addAction(QStringLiteral("neues spartenfremdes Mitglied"));
    acSonstige_ = menu->addAction(QStringLiteral("Sonstige Mitgliedschaft"));
    acNeuZweit_ = menu->addAction(QStringLiteral("Neues Zweitmitglied durch Auswahl"));
    acNeuWiz_->setMenu(menu);
    tb->addAction(acNeuWiz_);
    acUebernehmen_ = tb->addAction(QStringLiteral("Übernehmen"));
    acRefresh_ = tb->addAction(QStringLiteral("Refresh"));
    acLayoutSpeichern_ = tb->addAction(QStringLiteral("Layout speichern"));
    acLayoutReset_ = tb->addAction(QStringLiteral("Layout zurücksetzen"));
    acBeenden_ = tb->addAction(QStringLiteral("Beenden"));
    tb->addSeparator();
    ansichten_ = new QActionGroup(this);
    // Starts at -1 so that "nur Tabelle" gets -1, which ansichtGewaehlt reads as no detail page,
    // and "Passdaten" gets 0, the value of kSeitePass.
    int seite = -1;
    for (const char* caption : {"nur Tabelle", "Passdaten", "Kontaktdaten", "Mitgliedschaften",
                                "Bankdaten", "Aktivitäten", "Zusatzfelder", "Ehrenämter"}) {
        QAction* a = tb->addAction(QString::fromUtf8(caption));
        a->setCheckable(true);
        a->setData(seite++);
        ansichten_->addAction(a);
    }
    ansichten_->actions().first()->setChecked(true);
    // The added 1 skips "nur Tabelle": kSeiteBank is 3, so this is the action at index 4,
    // "Bankdaten".
    acBankdaten_ = ansichten_->actions().at(1 + kSeiteBank);
    connect(ansichten_, &QActionGroup::triggered, this,
            [this](QAction* a) { ansichtGewaehlt(a->data().toInt()); });
    l->addWidget(tb);

    // The filter.
    auto* filter = new QGroupBox(QStringLiteral("Suche"));
    auto* g = new QGridLayout(filter);
    g->addWidget(new QLabel(QStringLiteral("Bezirk:")), 0, 0);
    g->addWidget(cbBezirk_ = new TUnitCombo, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Gau:")), 1, 0);
    g->addWidget(cbGau_ = new TUnitCombo, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Verein:")), 2, 0);
    g->addWidget(cbVerein_ = new TUnitCombo, 2, 1);
    g->addWidget(lbMitgliedsTyp_ = new QLabel(QStringLiteral("Mitgliedstyp:")), 3, 0);
    g->addWidget(cbMitgliedsTyp_ = new QComboBox, 3, 1);
    g->addWidget(new QLabel(QStringLiteral("Nachname:")), 0, 2);
    g->addWidget(teNamen_ = new QLineEdit, 0, 3);
    g->addWidget(new QLabel(QStringLiteral("Vorname:")), 1, 2);
    g->addWidget(teVorname_ = new QLineEdit, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Passnummer:")), 2, 2);
    g->addWidget(tePassnummer_ = new QLineEdit, 2, 3);
    g->addWidget(new QLabel(QStringLiteral("Geburtsdatum:")), 3, 2);
    g->addWidget(teGeburtsdatum_ = new QLineEdit, 3, 3);
    teNamen_->setObjectName("teNamen");
    teVorname_->setObjectName("teVorname");
    tePassnummer_->setObjectName("tePassnummer");
    teGeburtsdatum_->setObjectName("teGeburtsdatum");
    teGeburtsdatum_->setPlaceholderText(QStringLiteral("TT.MM.JJJJ"));
    // Creates one column of radio buttons whose group IDs count up from 0. Filter casts these IDs
    // straight to TSuchOption and TStatusFilter, so the texts must stay in the order of the enum
    // values; swapping two captions would swap two search modes without any error.
    auto radios = [&](QButtonGroup*& grp, std::initializer_list<const char*> texte, int spalte) {
        grp = new QButtonGroup(this);
        auto* box = new QVBoxLayout;
        int id = 0;
        for (const char* t : texte) {
            auto* rb = new QRadioButton(QString::fromUtf8(t));
            grp->addButton(rb, id++);
            box->addWidget(rb);
        }
        // One button is checked from the start, so the filter has a defined option before the user
        // touches it.
        grp->button(0)->setChecked(true);
        g->addLayout(box, 0, spalte, 4, 1);
    };
    radios(rgOption_, {"beginnt mit", "phonetisch", "exakt", "enthält"}, 4);
    radios(rgStatus_, {"alle Mitglieder", "nur aktive", "nur ausgetretene"}, 5);
    l->addWidget(filter);

    for (QLineEdit* e : {teNamen_, teVorname_, tePassnummer_, teGeburtsdatum_})
        connect(e, &QLineEdit::returnPressed, this, [this] { sucheMitglieder(); });
    // idClicked, and activated on the combo boxes, come from user actions only. Code can therefore
    // set a radio button or an index, as setNamen and assistent do, without starting a search in
    // between.
    connect(rgOption_, &QButtonGroup::idClicked, this, [this] { sucheMitglieder(); });
    connect(rgStatus_, &QButtonGroup::idClicked, this, [this] { sucheMitglieder(); });
    connect(cbMitgliedsTyp_, &QComboBox::activated, this, [this] { sucheMitglieder(); });

    connect(cbVerein_, &TUnitCombo::textEntered, this, [this] { vereinEingabe(); });
    connect(cbGau_, &TUnitCombo::textEntered, this, [this] { gauEingabe(); });
    connect(cbBezirk_, &TUnitCombo::textEntered, this, [this] { bezirkEingabe(); });
    connect(cbVerein_, &TUnitCombo::aboutToShowPopup, this, [this] { vereinListe(); });
    connect(cbGau_, &TUnitCombo::aboutToShowPopup, this, [this] { gauListe(); });
    connect(cbBezirk_, &TUnitCombo::aboutToShowPopup, this, [this] { bezirkListe(); });
    connect(cbVerein_, &QComboBox::activated, this, [this](int i) { vereinGewaehlt(i); });
    connect(cbGau_, &QComboBox::activated, this, [this](int i) { gauGewaehlt(i); });
    connect(cbBezirk_, &QComboBox::activated, this, [this](int i) { bezirkGewaehlt(i); });

    // The list and the detail panel.
    auto* split = new QSplitter;
    grid_ = new ui::Grid(QString::fromLatin1(kGridName));
    grid_->setObjectName("cxGridPersonen");
    // Wraps a function on TMitgliedZeile into the form the grid expects. The row is copied by
    // zeile on each evaluation, so calculated cells follow the data without a cache of their own.
    auto calc = [this](std::function<db::Value(const TMitgliedZeile&, const ui::RowView&)> f) {
        return [f = std::move(f)](const ui::RowView& r) { return f(zeile(r), r); };
    };
    std::vector<ui::GridColumn> spalten{
        {"PERSONID", "PersonID", {}, false},
        {"MITGLIEDSCHAFTID", "MitgliedschaftID", {}, false},
        {"VEREINNR", "VereinNr", {}, false},
        {"VEREINNAME", "Vereinname", {}, false},
        {"TITEL", "Titel", {}, false},
        {"NAMEN", "Namen", {}, false},
        {"VORNAME", "Vorname", {}, false},
        {"GEBURTSDATUM", "Geburtsdatum", {}, false},
        {"Passname", "Passname",
         calc([](const TMitgliedZeile& z, const ui::RowView&) { return orNull(Passname(z)); }),
         false},
        {"Passvorname2", "Passvorname",
         calc([](const TMitgliedZeile& z, const ui::RowView&) { return orNull(Passvorname2(z)); }),
         false},
        {"PASSNUMMER2", "Passnummer", calc([this](const TMitgliedZeile& z, const ui::RowView& r) {
             // The extra query for a future pass number is made only for rows without a pass
             // number, and zukunftPassnummer keeps its answer, so redrawing a row does not ask the
             // database again.
             return orNull(Passnummer2(
                 z, z.PASSNUMMER.isNull() ? zukunftPassnummer(r["PERSONID"]) : std::string()));
         }),
         false},
        {"ERSTMITGLIEDSCHAFT", "Erstverein",
         calc([](const TMitgliedZeile& z, const ui::RowView&) { return Erstmitgliedschaft(z); }),
         false},
        {"ZVE", "ZVE",
         calc([](const TMitgliedZeile& z, const ui::RowView&) { return orNull(Zve(z)); }), false},
        {"EintrittVerein1", "EintrittVerein",
         calc([](const TMitgliedZeile& z, const ui::RowView&) { return EintrittVerein1(z); }),
         false},
        {"AUSTRITTVEREIN", "AustrittVerein", {}, false},
        {"NEUANLAGE", "Neuanlage", {}, true},
        {"MitglAbgerechnet", "nicht abgerechnet",
         calc([this](const TMitgliedZeile& z, const ui::RowView&) {
             // The year is taken when the cell is evaluated, so a window left open over New Year
             // works with the new year.
             const int jahr = heute().year;
             return MitglAbgerechnet(z, dm_.AbrechnungsMethode(), jahr) ? db::Value(1)
                                                                        : db::Value(0);
         }),
         true},
    };
    grid_->setColumns(std::move(spalten));
    grid_->setDataSource(dsMitglieder_.get());
    split->addWidget(grid_);
    details_ = new QStackedWidget;
    bauenDetails(details_);
    split->addWidget(details_);
    l->addWidget(split, 1);

    // Both a move to another row and a completely new result end in zeileGeaendert, because after
    // a new search the details belong to another person even if the row position is the same.
    connect(dsMitglieder_.get(), &ui::DataSource::currentChanged, this,
            [this] { zeileGeaendert(); });
    connect(dsMitglieder_.get(), &ui::DataSource::reset, this, [this] { zeileGeaendert(); });
    connect(grid_, &ui::Grid::rowActivated, this, [this] {
        // With a caller the window serves as a picker and activating a row hands it over;
        // otherwise it opens the editor, provided that the edit action is offered at all.
        if (fCallerForm)
            uebernehmen();
        else if (acBearbeiten_->isVisible())
            bearbeiten();
    });
    connect(grid_, &ui::Grid::sortingChanged, this, [this] { sortierungGeaendert(); });
    connect(acBearbeiten_, &QAction::triggered, this, [this] { bearbeiten(); });
    connect(acUebernehmen_, &QAction::triggered, this, [this] { uebernehmen(); });
    connect(acRefresh_, &QAction::triggered, this, [this] {
        melde([this] {
            // Before the first search there is no query to repeat, so the refresh does nothing
            // then.
            if (qrMitglieder_->isOpen())
                dsMitglieder_->refresh();
        });
    });
    connect(acLayoutSpeichern_, &QAction::triggered, this, [this] {
        melde([this] { grid_->saveLayout(std::filesystem::path(dm_.LayoutIni())); });
    });
    connect(acLayoutReset_, &QAction::triggered, this,
            [this] { melde([this] { dm_.resetLayout(kGridName); }); });
    connect(acBeenden_, &QAction::triggered, this, [this] { close(); });
    connect(acNeuZweit_, &QAction::triggered, this, [this] { neuesZweitmitglied(); });
    // The three values are the club, the person to start from and the flag for another branch. A 0
    // asks for no particular person; acNeuDORV_ and acSonstige_ pass the person of the current row
    // instead, or -1 if there is none.
    connect(acNeuWiz_, &QAction::triggered, this, [this] {
        assistent({fVereinID, 0, false}, false);
    });
    connect(acNeuDORV_, &QAction::triggered, this, [this] {
        assistent({fVereinID, aktuellePersonID(), false}, false);
    });
    connect(acSpartenfremd_, &QAction::triggered, this, [this] {
        assistent({fVereinID, 0, true}, true);
    });
    connect(acSonstige_, &QAction::triggered, this, [this] {
        assistent({fVereinID, aktuellePersonID(), true}, true);
    });
    // The captions name the person in the current row, so they are set each time the menu opens.
    // With an empty list they fall back to texts without a name.
    connect(menu, &QMenu::aboutToShow, this, [this] {
        const bool leer = qrMitglieder_->isEmpty();
        const std::string name = leer ? std::string()
                                      : text(qrMitglieder_->value("VORNAME")) + " " +
                                            text(qrMitglieder_->value("NAMEN"));
        acNeuDORV_->setText(leer ? QStringLiteral("Neue DORV Mitgliedschaft")
                                 : QStringLiteral("Neue DORV Mitgliedschaft für ") + qs(name));
        acSonstige_->setText(leer ? QStringLiteral("Weitere sonstige Mitgliedschaft")
                                  : QStringLiteral("Sonstige Mitgliedschaft für ") + qs(name));
        // Offered only for a row whose membership type is not 0. A null type is read as 0 and
        // hides the entry as well.
        acNeuDORV_->setVisible(!leer && qrMitglieder_->value("MITGLIEDSTYPID").asInt64Or(0) != 0);
    });
}

// Adds one page per kSeite constant, in exactly that order; a page inserted in the middle shifts
// the index of all pages after it. The grids get their sources here, but nothing is read until a
// page is shown.
void TfrMitglieder::bauenDetails(QStackedWidget* stack) {
    // Pass: the card and the second-club entries.
    auto* pass = new QWidget;
    auto* pl = new QVBoxLayout(pass);
    ffraSchuetzenausweis = new TfraSchuetzenausweis;
    pl->addWidget(ffraSchuetzenausweis, 0, Qt::AlignHCenter);
    auto* zv = new ui::Grid("TfrMitglieder.grPassdatenZV");
    zv->setColumns({{"DISZIPLINNR", "Disziplin-Nr.", {}, false},
                    {"DISZIPLIN", "Disziplin", {}, false},
                    {"VEREINNR", "Vereinsnr.", {}, false},
                    {"VEREINNAME", "Verein", {}, false}});
    zv->setDataSource(dsPassdatenZV_.get());
    pl->addWidget(zv);
    stack->addWidget(pass);

    auto* kontakte = new QWidget;
    auto* kl = new QVBoxLayout(kontakte);
    lbAnschrift_ = new QLabel;
    kl->addWidget(lbAnschrift_);
    auto* kg = new ui::Grid("TfrMitglieder.grKontakte");
    // The type is stored as a number and translated by KontaktTypText for display. A null type is
    // looked up as 0, and an empty text gives an empty cell.
    kg->setColumns(
        {{"KontaktTypText", "Kontakttyp",
          [](const ui::RowView& r) { return orNull(KontaktTypText(r["KONTAKTTYP"].asInt64Or(0))); },
          false},
         {"KONTAKT", "Kontakt", {}, false},
         {"HINWEIS", "Hinweis", {}, false}});
    kg->setDataSource(dsKontakte_.get());
    kl->addWidget(kg);
    stack->addWidget(kontakte);

    auto* mitgl = new QWidget;
    auto* ml = new QVBoxLayout(mitgl);
    lbWeitereDaten_ = new QLabel;
    ml->addWidget(lbWeitereDaten_);
    auto* mg = new ui::Grid("TfrMitglieder.grMitgliedVereine");
    mg->setColumns({{"VEREINNR", "Vereinsnr.", {}, false},
                    {"VEREINNAME", "Verein", {}, false},
                    {"EINTRITTVEREIN", "Eintritt", {}, false},
                    {"AUSTRITTVEREIN", "Austritt", {}, false}});
    mg->setDataSource(dsMitgliedVereine_.get());
    ml->addWidget(mg);
    stack->addWidget(mitgl);

    auto* bg = new ui::Grid("TfrMitglieder.grBankdaten");
    bg->setColumns({{"IBAN", "IBAN", {}, false},
                    {"BIC", "BIC", {}, false},
                    {"KONTOINHABER", "Kontoinhaber", {}, false},
                    {"MANDATNR", "Mandatsreferenz", {}, false},
                    {"GUELTIGVON", "Gültig von", {}, false},
                    {"GUELTIGBIS", "Gültig bis", {}, false}});
    bg->setDataSource(dsBankdaten_.get());
    stack->addWidget(bg);

    clbAktivitaeten_ = new QListWidget;
    // Disabled because the check marks only mirror the INTERESSEN value of the selected row; a
    // click here must not look like a change.
    clbAktivitaeten_->setEnabled(false);
    stack->addWidget(clbAktivitaeten_);

    auto* zg = new ui::Grid("TfrMitglieder.grZusatzFelder");
    zg->setColumns(
        {{"ZUSATZFELDNAME", "Zusatzfeld", {}, false}, {"ZUSATZFELD", "Inhalt", {}, false}});
    zg->setDataSource(dsZusatzFelder_.get());
    stack->addWidget(zg);

    auto* eg = new ui::Grid("TfrMitglieder.grEhrenaemter");
    eg->setColumns({{"FunktName2", "Ehrenamt",
                     [](const ui::RowView& r) {
                         // Picks the male or female name of the office. Only a GESCHLECHT that is
                         // set and true gives FUNKTNAME; false and null both give FUNKTNAMEW.
                         const bool mann = !r["GESCHLECHT"].isNull() && r["GESCHLECHT"].asBool();
                         return mann ? r["FUNKTNAME"] : r["FUNKTNAMEW"];
                     },
                     false},
                    {"NR", "Nr", {}, false},
                    {"NAME", "Name", {}, false}});
    eg->setDataSource(dsEhrenaemter_.get());
    stack->addWidget(eg);
}

// Stores the function that carries out the creation of a membership; an empty one disables the
// three menu entries. acNeuWiz_ itself is not touched here, which is why assistent checks again
// and explains that the assistant is missing.
void TfrMitglieder::setAssistent(TAssistent a) {
    assistent_ = std::move(a);
    for (QAction* x : {acNeuDORV_, acSpartenfremd_, acSonstige_})
        x->setEnabled(static_cast<bool>(assistent_));
}

// Finds a view by its visible caption, compared exactly, and returns null if none matches.
// Changing a caption in bauen therefore also changes what callers have to pass.
QAction* TfrMitglieder::ansicht(const QString& caption) const {
    for (QAction* a : ansichten_->actions())
        if (a->text() == caption)
            return a;
    return nullptr;
}

// ---- organisation units -------------------------------------------------------------

void TfrMitglieder::zeigeEinheit(QComboBox* cb, const std::string& t) {
    // Shows a unit as plain text and drops the old entries, which may belong to another parent
    // unit. The blocker keeps the box from signalling this as a change; the matching ID is not set
    // here and remains the caller's job.
    const QSignalBlocker b(cb);
    cb->clear();
    cb->setEditText(qs(t));
}

// Sets up the three unit boxes for a licence level: the licensed unit and those above it are shown
// and locked, those below it are cleared and opened for input. With ltGau, for example, the club
// is free, the Gau is fixed and the Bezirk is derived from it. An ID above 0 replaces the unit
// from the licence.
void TfrMitglieder::setLizenzTyp(TLizenzTyp lTyp, int ID) {
    // Starting from -1 leaves only the ID of the licensed level set. The units above it are looked
    // up for display only: with ltVerein, fGauID and fBezirkID stay -1 although both boxes show a
    // text.
    fVereinID = fGauID = fBezirkID = -1;
    cbMitgliedsTyp_->setVisible(false);
    lbMitgliedsTyp_->setVisible(false);
    acNeuWiz_->setVisible(false);
    fAllowAcNeuWiz = false;
    acBankdaten_->setVisible(false);
    acBearbeiten_->setVisible(false);
    auto sperren = [](QComboBox* cb) {
        cb->setEnabled(false);
        if (cb->lineEdit())
            cb->lineEdit()->setReadOnly(true);
    };
    auto freigeben = [this](QComboBox* cb) {
        cb->setEnabled(true);
        if (cb->lineEdit())
            cb->lineEdit()->setReadOnly(false);
        zeigeEinheit(cb, "");
    };
    auto bezirkZeigen = [&](int bezirkID) {
        // nr keeps -1 unless the lookup sets it; the box is then shown empty instead of with a
        // made-up number. Number 3 and name Nord give "3  Nord", with two blanks as in the
        // drop-down entries.
        int nr = -1;
        std::string name;
        dm_.getBezirkInfo(bezirkID, nr, name);
        zeigeEinheit(cbBezirk_, nr < 0 ? "" : std::to_string(nr) + "  " + name);
        sperren(cbBezirk_);
    };
    auto gauZeigen = [&](int gauID) {
        int nr = -1;
        std::string name;
        dm_.getGauInfoByID(gauID, nr, name);
        zeigeEinheit(cbGau_, nr < 0 ? "" : std::to_string(nr) + "  " + name);
        sperren(cbGau_);
        // The district's region is looked up: district numbers say nothing about it.
        bezirkZeigen(dm_.getBezirkIdByGauID(gauID));
    };
    melde([&] {
        switch (lTyp) {
            case ltVerein: {
                fVereinID = ID > 0 ? ID : dm_.LizenzVereinID();
                int nr = -1;
                std::string name;
                dm_.getVereinInfoByID(fVereinID, nr, name);
                zeigeEinheit(cbVerein_, nr < 0 ? "" : std::to_string(nr) + "  " + name);
                sperren(cbVerein_);
                gauZeigen(dm_.getGauIdByVereinID(fVereinID));
                break;
            }
            case ltGau:
                fGauID = ID > 0 ? ID : dm_.LizenzGauID();
                freigeben(cbVerein_);
                gauZeigen(fGauID);
                break;
            case ltBezirk:
                fBezirkID = ID > 0 ? ID : dm_.LizenzBezirkID();
                freigeben(cbVerein_);
                freigeben(cbGau_);
                bezirkZeigen(fBezirkID);
                break;
            case ltDORV:
                freigeben(cbVerein_);
                freigeben(cbGau_);
                freigeben(cbBezirk_);
                break;
        }
    });
}

// Replaces the entries of a box with the query result: column 0 is the ID kept as item data,
// columns 1 and 2 form the text. Exceptions are not caught here, so callers wrap it in melde;
// after a failure the box holds no entries or only those read so far.
void TfrMitglieder::fuelle(QComboBox* cb, const TAuswahlAbfrage& q, bool platzhalter) {
    const QSignalBlocker b(cb);
    // clear() empties the text field, and Qt selects the first entry added to an empty box. The
    // typed text is therefore saved here and put back at the end.
    const QString typed = cb->currentText();
    cb->clear();
    db::Statement st(dm_.FDConnection1(), q.sql);
    for (const auto& [n, v] : q.params)
        st.set(n, v);
    st.execute();
    while (st.fetch()) {
        const std::int64_t id = st.value(0).asInt64();
        // If platzhalter is set, a row with ID 0 stands for all units and gets a fixed text. Other
        // rows show number and name, such as "12  Musterverein"; a null name leaves just the
        // number and the blanks.
        const QString t = (platzhalter && id == 0)
                              ? QStringLiteral("(alle)")
                              : qs(st.value(1).asString() + "  " + text(st.value(2)));
        cb->addItem(t, QVariant::fromValue<qlonglong>(id));
    }
    st.close();
    cb->setEditText(typed);
}

// Searches clubs by the typed text within the chosen Gau and Bezirk. One hit is taken at once,
// several open the list for a choice, and none leaves the text standing for correction. An empty
// box starts the member search directly.
void TfrMitglieder::vereinEingabe() {
    const std::string t = cbVerein_->currentText().trimmed().toStdString();
    if (t.empty()) {
        sucheMitglieder();
        return;
    }
    // While this is set, vereinListe does not replace the hits with the complete club list.
    fVereineInSearchMode = true;
    melde([&] { fuelle(cbVerein_, VereinSuche(t, fGauID, fBezirkID), true); });
    fVereineInSearchMode = false;
    if (cbVerein_->count() < 2) {
        if (cbVerein_->count() == 1)
            vereinGewaehlt(0);
    } else {
        // The qualified call skips TUnitCombo::showPopup. The override would emit
        // aboutToShowPopup, and vereinListe would overwrite the hits just found, since the search
        // flag is already off again.
        cbVerein_->QComboBox::showPopup();
    }
}

// The club is dropped before anything else, because a club chosen earlier need not belong to the
// Gau now being entered. The handling of the hits is the same as for clubs, but here an empty text
// starts no search.
void TfrMitglieder::gauEingabe() {
    fVereinID = -1;
    zeigeEinheit(cbVerein_, "");
    const std::string t = cbGau_->currentText().trimmed().toStdString();
    if (t.empty())
        return;
    fGauInSearchMode = true;
    melde([&] { fuelle(cbGau_, GauSuche(t, fBezirkID), true); });
    fGauInSearchMode = false;
    if (cbGau_->count() < 2) {
        if (cbGau_->count() == 1)
            gauGewaehlt(0);
    } else {
        cbGau_->QComboBox::showPopup();
    }
}

// A new Bezirk invalidates both levels below it, so Gau and club are reset together, IDs and texts
// alike. The regions are filled without the (alle) entry.
void TfrMitglieder::bezirkEingabe() {
    fGauID = fVereinID = -1;
    zeigeEinheit(cbGau_, "");
    zeigeEinheit(cbVerein_, "");
    const std::string t = cbBezirk_->currentText().trimmed().toStdString();
    if (t.empty())
        return;
    fBezirkInSearchMode = true;
    melde([&] { fuelle(cbBezirk_, BezirkSuche(t), false); });
    fBezirkInSearchMode = false;
    if (cbBezirk_->count() < 2) {
        if (cbBezirk_->count() == 1)
            bezirkGewaehlt(0);
    } else {
        cbBezirk_->QComboBox::showPopup();
    }
}

// Offers the complete club list when the user opens the box. Nothing is loaded without a chosen
// Gau; the 0 of its (alle) entry passes this test, only -1 does not.
void TfrMitglieder::vereinListe() {
    if (fVereineInSearchMode || fGauID < 0 || !cbVerein_->isEnabled())
        return;
    melde([&] { fuelle(cbVerein_, VereinListe(fGauID, fBezirkID), true); });
    // Selects the current club again after the refill. If it is not in the list, findData gives -1
    // and the text kept by fuelle stays. Setting the index from code does not emit activated, so
    // opening the box does not start a search.
    const int i = cbVerein_->findData(QVariant::fromValue<qlonglong>(fVereinID));
    if (i >= 0)
        cbVerein_->setCurrentIndex(i);
}

// Unlike vereinListe this needs no chosen unit above it; the current fBezirkID, even -1, is passed
// on to GauListe.
void TfrMitglieder::gauListe() {
    if (fGauInSearchMode || !cbGau_->isEnabled())
        return;
    melde([&] { fuelle(cbGau_, GauListe(fBezirkID), true); });
    const int i = cbGau_->findData(QVariant::fromValue<qlonglong>(fGauID));
    if (i >= 0)
        cbGau_->setCurrentIndex(i);
}

void TfrMitglieder::bezirkListe() {
    if (fBezirkInSearchMode || !cbBezirk_->isEnabled())
        return;
    melde([&] { fuelle(cbBezirk_, BezirkListe(), false); });
    const int i = cbBezirk_->findData(QVariant::fromValue<qlonglong>(fBezirkID));
    if (i >= 0)
        cbBezirk_->setCurrentIndex(i);
}

// Takes over the club of an entry, chosen by the user or found as the single hit in vereinEingabe,
// and starts the search. The bounds check covers an index that no longer fits the entries.
void TfrMitglieder::vereinGewaehlt(int index) {
    if (index < 0 || index >= cbVerein_->count())
        return;
    fVereinID = static_cast<int>(cbVerein_->itemData(index).toLongLong());
    // A real club sets the new-member action to what fAllowAcNeuWiz permits; with (alle) the
    // action keeps its present state.
    acNeuWiz_->setEnabled(!(fVereinID > 0) ? acNeuWiz_->isEnabled() : fAllowAcNeuWiz);
    const QString t = cbVerein_->itemText(index);
    {
        const QSignalBlocker b(cbVerein_);
        cbVerein_->setEditText(t);
    }
    // Choosing (alle), ID 0, only changes the filter. The search then waits for another entry,
    // such as a name.
    if (fVereinID != 0)
        sucheMitglieder();
    // With hits, the focus moves to the list so that the rows can be walked by keyboard straight
    // away.
    if (!qrMitglieder_->isEmpty())
        grid_->view()->setFocus();
}

// Sets the Gau, drops the club and moves the focus on to the club box. No member search starts
// here; it follows with the club or with one of the other filter fields.
void TfrMitglieder::gauGewaehlt(int index) {
    if (index < 0 || index >= cbGau_->count())
        return;
    fGauID = static_cast<int>(cbGau_->itemData(index).toLongLong());
    {
        const QSignalBlocker b(cbGau_);
        cbGau_->setEditText(cbGau_->itemText(index));
    }
    fVereinID = -1;
    zeigeEinheit(cbVerein_, "");
    cbVerein_->setFocus();
}

// Works like gauGewaehlt one level higher: both lower units are reset and the focus goes to the
// Gau box.
void TfrMitglieder::bezirkGewaehlt(int index) {
    if (index < 0 || index >= cbBezirk_->count())
        return;
    fBezirkID = static_cast<int>(cbBezirk_->itemData(index).toLongLong());
    {
        const QSignalBlocker b(cbBezirk_);
        cbBezirk_->setEditText(cbBezirk_->itemText(index));
    }
    fGauID = fVereinID = -1;
    zeigeEinheit(cbGau_, "");
    zeigeEinheit(cbVerein_, "");
    cbGau_->setFocus();
}

// ---- the search ------------------------------------------------------------------------

TMitgliederFilter TfrMitglieder::Filter() const {
    // Collects the current state of the fields without changing anything. It throws if the birth
    // date cannot be parsed, so a caller must be ready for an exception.
    TMitgliederFilter f;
    f.VereinID = fVereinID;
    f.GauID = fGauID;
    f.BezirkID = fBezirkID;
    f.Namen = teNamen_->text().trimmed().toStdString();
    f.Vorname = teVorname_->text().trimmed().toStdString();
    f.Passnummer = tePassnummer_->text().trimmed().toStdString();
    const std::string d = teGeburtsdatum_->text().trimmed().toStdString();
    if (!d.empty())
        f.Geburtsdatum = db::Date::parseGerman(d);
    // checkedId returns -1 if no button is checked; max turns that into 0, the first option,
    // before the cast.
    f.Option = static_cast<TSuchOption>(std::max(0, rgOption_->checkedId()));
    f.Status = static_cast<TStatusFilter>(std::max(0, rgStatus_->checkedId()));
    // The type box is filled only for the club licence, in showEvent. While it has no entry,
    // MitgliedsTypID keeps the default of TMitgliederFilter.
    if (cbMitgliedsTyp_->currentIndex() >= 0)
        f.MitgliedsTypID = cbMitgliedsTyp_->currentData().toInt();
    return f;
}

// Hides columns that would say the same in each row or nothing at all: number and name of the club
// once a single club is chosen, the entry date when only former members are listed, and the
// leaving date when only active ones are.
void TfrMitglieder::spaltenSichtbarkeit() {
    const bool keinVerein = !(fVereinID > 0);
    grid_->setColumnVisible("VEREINNR", keinVerein);
    grid_->setColumnVisible("VEREINNAME", keinVerein);
    const auto status = static_cast<TStatusFilter>(std::max(0, rgStatus_->checkedId()));
    grid_->setColumnVisible("EintrittVerein1", status != TStatusFilter::NurAusgetretene);
    grid_->setColumnVisible("AUSTRITTVEREIN", status != TStatusFilter::NurAktive);
}

// Runs the search for the current filter. It ends early for an unreadable birth date, for a filter
// that SucheErlaubt rejects, and for a query that is already showing; otherwise the list is
// closed, given new SQL and parameters, and opened again.
void TfrMitglieder::sucheMitglieder() {
    TMitgliederFilter f;
    // Handled apart from melde because the only expected failure is the date, and the message can
    // then name the text entered and the expected format.
    try {
        f = Filter();
    } catch (const std::exception&) {
        ui::showWarning(QStringLiteral("Ungültiges Geburtsdatum: ") + teGeburtsdatum_->text() +
                            QStringLiteral(" (erwartet TT.MM.JJJJ)"),
                        this);
        return;
    }
    // Checked before the columns are changed, so a rejected filter leaves the list exactly as it
    // was.
    if (!SucheErlaubt(f))
        return;
    spaltenSichtbarkeit();
    const TMitgliederAbfrage a = BaueMitgliederAbfrage(f, dm_.LizenzTyp(), heute().year);
    // Another name with the same clauses is another search: the values count too.
    if (inKraft_ && *inKraft_ == a && qrMitglieder_->isOpen())
        return;
    melde([&] {
        dsMitglieder_->close();
        qrMitglieder_->setSql(MitgliederSql(a));
        for (const auto& [n, v] : a.params)
            qrMitglieder_->setParam(n, v);
        // Future pass numbers are kept per person only for the result on screen. The cache is
        // emptied before opening, because the grid may ask for new values as soon as the rows
        // arrive.
        zukunftCache_.clear();
        dsMitglieder_->open();
        // Recorded only after the list has opened. If a step before it fails, the dataset is
        // closed, and the isOpen test above lets the same search run again instead of treating it
        // as done.
        inKraft_ = a;
    });
    if (!qrMitglieder_->isEmpty())
        grid_->view()->setFocus();
}

// Starts a search by name from outside: the other text fields, the type and the options go back to
// their defaults so that no leftover entry narrows the result. None of these settings triggers a
// search by itself, so there is one single query at the end.
void TfrMitglieder::setNamen(const QString& nn) {
    tePassnummer_->clear();
    teVorname_->clear();
    teGeburtsdatum_->clear();
    teNamen_->setText(nn);
    if (cbMitgliedsTyp_->count() > 0)
        cbMitgliedsTyp_->setCurrentIndex(0);
    rgOption_->button(0)->setChecked(true);
    rgStatus_->button(0)->setChecked(true);
    if (dm_.LizenzTyp() == ltDORV) {
        fBezirkID = -1;
        zeigeEinheit(cbBezirk_, "(alle)");
    }
    if (dm_.LizenzTyp() != ltVerein) {
        fGauID = -1;
        zeigeEinheit(cbGau_, "(alle)");
    }
    fVereinID = -1;
    zeigeEinheit(cbVerein_, "(alle)");
    sucheMitglieder();
    teNamen_->setText(nn);
}

// Looks up the pass number a person will get, at most once per person until the cache is emptied.
// A null ID gives an empty text without a query.
std::string TfrMitglieder::zukunftPassnummer(const db::Value& personID) {
    if (personID.isNull())
        return {};
    const std::int64_t id = personID.asInt64();
    auto it = zukunftCache_.find(id);
    if (it != zukunftCache_.end())
        return it->second;
    std::string nr;
    try {
        nr = text(dm_.FDConnection1().scalar(
            "SELECT FIRST 1 PASSNUMMER FROM ZUKUNFTPASSNUMMER(:PERSONID)", {{"PERSONID", id}}));
    } catch (const std::exception&) {
        // A column value that cannot be read stays empty; the list itself is fine.
    }
    // Failed lookups are stored as empty texts too. Without that, a failing query would be sent
    // again each time the cell is drawn.
    zukunftCache_[id] = nr;
    return nr;
}

// Keeps first names in step with last names: sorting by NAMEN ascending alone becomes NAMEN
// ascending, VORNAME ascending, so that people with the same last name are in order. If VORNAME is
// already a key it keeps its place and only takes over the direction. Sorting by other columns is
// left alone.
void TfrMitglieder::sortierungGeaendert() {
    if (sortiere_)
        return;
    auto keys = grid_->sortKeys();
    auto namen = std::find_if(keys.begin(), keys.end(), [](const ui::NamedSortKey& k) {
        return k.column.compare(QStringLiteral("NAMEN"), Qt::CaseInsensitive) == 0;
    });
    if (namen == keys.end())
        return;
    const Qt::SortOrder order = namen->order;
    auto vorname = std::find_if(keys.begin(), keys.end(), [](const ui::NamedSortKey& k) {
        return k.column.compare(QStringLiteral("VORNAME"), Qt::CaseInsensitive) == 0;
    });
    if (vorname != keys.end() && vorname->order == order)
        return;
    if (vorname != keys.end())
        vorname->order = order;
    else
        keys.push_back({QStringLiteral("VORNAME"), order});
    // setSortKeys can raise sortingChanged again and so lead back into this method; the flag ends
    // that inner call at once.
    sortiere_ = true;
    grid_->setSortKeys(keys);
    sortiere_ = false;
}

// ---- rows and details -----------------------------------------------------------------

std::int64_t TfrMitglieder::aktuellePersonID() const {
    // Gives -1 when no list is open, the list is empty or the ID is null, so callers can pass the
    // result on without checking for a row.
    if (!qrMitglieder_->isOpen() || qrMitglieder_->isEmpty())
        return -1;
    return qrMitglieder_->value("PERSONID").asInt64Or(-1);
}

// Reads details only while the panel is visible. With "nur Tabelle", moving through the list
// therefore costs no detail queries.
void TfrMitglieder::zeileGeaendert() {
    acBearbeiten_->setEnabled(qrMitglieder_->isOpen() && !qrMitglieder_->isEmpty());
    if (details_->isVisible())
        detailsLesen();
}

// Switches the detail page; seite is the number stored with the action, and a negative one hides
// the panel.
void TfrMitglieder::ansichtGewaehlt(int seite) {
    // All detail datasets are closed first, so a page left earlier keeps no rows of another
    // person. detailsLesen then opens only what the new page needs.
    for (db::Dataset* ds : {qrPassdaten_.get(), qrPassdatenZV_.get(), qrKontakte_.get(),
                            qrAnschrift_.get(), qrWeitereDaten_.get(), qrMitgliedVereine_.get(),
                            qrBankdaten_.get(), qrZusatzFelder_.get(), qrEhrenaemter_.get()})
        ds->close();
    if (seite < 0) {
        details_->setVisible(false);
        return;
    }
    details_->setCurrentIndex(seite);
    details_->setVisible(true);
    detailsLesen();
}

// Fills the current page for the current row. It is called after a change of row, a change of page
// and a refresh, so each case must replace the previous person's data completely, even if nothing
// is found.
void TfrMitglieder::detailsLesen() {
    const int seite = details_->currentIndex();
    const bool leer = !qrMitglieder_->isOpen() || qrMitglieder_->isEmpty();
    // Without a row, -1 is bound as the ID. The queries still run and so clear the page instead of
    // leaving the last person on it.
    const db::Value person = leer ? db::Value(-1) : qrMitglieder_->value("PERSONID");
    const db::Value mitglied = leer ? db::Value(-1) : qrMitglieder_->value("MITGLIEDSCHAFTID");
    // A parameter takes effect only when the query is opened again, hence close, set, open. This
    // opens the dataset past its data source, which is why each case calls sync(true) afterwards
    // to bring the grid up to date.
    auto lese = [](db::Dataset& ds, const char* param, const db::Value& v) {
        ds.close();
        ds.setParam(param, v);
        ds.open();
    };
    melde([&] {
        switch (seite) {
            case kSeitePass: {
                lese(*qrPassdaten_, "PERSONID", person);
                // Reading the pass again closed its second-club entries; they follow
                // the pass row only while open.
                qrPassdatenZV_->open();
                dsPassdatenZV_->sync(true);
                auto& p = *qrPassdaten_;
                if (p.isEmpty()) {
                    // A person without a matching pass gets an empty card instead of the one shown
                    // before.
                    ffraSchuetzenausweis->setData({}, {}, {}, std::nullopt, std::nullopt, nullptr);
                    break;
                }
                auto datum = [](const db::Value& v) {
                    return v.isDate() ? std::optional<db::Date>(v.asDate()) : std::nullopt;
                };
                ffraSchuetzenausweis->setData(
                    qs(text(p.value("VORNAME")) + " " + text(p.value("NAMEN"))),
                    qs(text(p.value("VEREINNR")) + " " + text(p.value("VEREINNAME"))),
                    qs(text(p.value("PASSNUMMER"))), datum(p.value("GEBURTSDATUM")),
                    datum(p.value("PRODUKTIONSDATUM")), qrPassdatenZV_.get());
                // Synchronised a second time because the card was handed the same dataset and may
                // have moved its current row while reading it.
                dsPassdatenZV_->sync(true);
                break;
            }
            case kSeiteKontakte: {
                lese(*qrKontakte_, "PERSONID", person);
                lese(*qrAnschrift_, "PERSONID", person);
                dsKontakte_->sync(true);
                auto& a = *qrAnschrift_;
                // A country code D, postcode 12345 and town Musterstadt give "D-12345 Musterstadt"
                // below the street. The hyphen is left out if the code is null.
                lbAnschrift_->setText(a.isEmpty()
                                          ? QString()
                                          : qs(text(a.value("STRASSE")) + "\n" +
                                               text(a.value("LANDESKENNZEICHEN")) +
                                               (a.value("LANDESKENNZEICHEN").isNull() ? "" : "-") +
                                               text(a.value("PLZ")) + " " + text(a.value("ORT"))));
                break;
            }
            case kSeiteMitgliedschaften: {
                lese(*qrWeitereDaten_, "PERSONID", person);
                lese(*qrMitgliedVereine_, "PERSONID", person);
                dsMitgliedVereine_->sync(true);
                auto& w = *qrWeitereDaten_;
                lbWeitereDaten_->setText(w.isEmpty() ? QString()
                                                     : QStringLiteral("Erstverein: ") +
                                                           qs(text(w.value("VEREINNR")) + " " +
                                                              text(w.value("VEREINNAME"))));
                break;
            }
            case kSeiteBank:
                lese(*qrBankdaten_, "MITGLIEDSCHAFTID", mitglied);
                dsBankdaten_->sync(true);
                break;
            case kSeiteAktivitaeten: {
                // This page needs no query: INTERESSEN comes with the list row and holds one bit
                // per activity. A value of 5 checks the entries whose stored bit is 1 or 4; null
                // or no row clears all marks.
                const std::int64_t bits =
                    leer ? 0 : qrMitglieder_->value("INTERESSEN").asInt64Or(0);
                for (int i = 0; i < clbAktivitaeten_->count(); ++i) {
                    QListWidgetItem* it = clbAktivitaeten_->item(i);
                    it->setCheckState((bits & it->data(Qt::UserRole).toInt()) ? Qt::Checked
                                                                              : Qt::Unchecked);
                }
                break;
            }
            case kSeiteZusatz:
                lese(*qrZusatzFelder_, "MITGLIEDSCHAFTID", mitglied);
                dsZusatzFelder_->sync(true);
                break;
            case kSeiteEhrenaemter:
                // Set before lese opens the query, which uses it in all four branches. Taking the
                // date on each read keeps the list right in a window left open overnight.
                qrEhrenaemter_->setParam("HEUTE", heute());
                lese(*qrEhrenaemter_, "PERSONID", person);
                dsEhrenaemter_->sync(true);
                break;
        }
    });
}

// Brings list and details up to date without a new search: the query in inKraft_ stays the same,
// only its rows are read again. The event handler calls it whenever the window becomes active.
void TfrMitglieder::refreshDBsNotEditing() {
    if (!qrMitglieder_->isOpen() || qrMitglieder_->state() != db::DatasetState::Browse)
        return;
    // The list is re-read as a whole: a row's names, pass and membership may all have
    // changed in an editor meanwhile.
    melde([this] {
        // The pass numbers may have changed along with the rows, so they are looked up again as
        // well.
        zukunftCache_.clear();
        dsMitglieder_->refresh();
        if (details_->isVisible())
            detailsLesen();
    });
}

// ---- actions ---------------------------------------------------------------------------

void TfrMitglieder::uebernehmen() {
    // Hands the selected row to the form that opened this one as a picker and closes with Ok.
    // fCallerForm may have become null in the meantime, so it is tested here again even though the
    // action is hidden without a caller.
    if (!qrMitglieder_->isOpen() || qrMitglieder_->isEmpty() || !fCallerForm)
        return;
    const std::int64_t person = qrMitglieder_->value("PERSONID").asInt64();
    const std::int64_t mitglied = qrMitglieder_->value("MITGLIEDSCHAFTID").asInt64();
    // The membership is the more exact answer, so a caller that accepts both gets only that. The
    // person ID goes to callers that accept nothing more.
    if (auto* m = dynamic_cast<TMitgliedschaftIDEmpfaenger*>(fCallerForm.data()))
        m->setMitgliedschaftID(mitglied);
    else if (auto* p = dynamic_cast<TPersonIDEmpfaenger*>(fCallerForm.data()))
        p->setPersonID(person);
    closeWithResult(ui::ModalResult::Ok);
}

// Passes the selected membership to whoever is connected to mitgliedBearbeiten and otherwise opens
// an editor itself. Both ways use the IDs of the current row, so callers must first place the list
// on the right member.
void TfrMitglieder::bearbeiten() {
    if (!qrMitglieder_->isOpen() || qrMitglieder_->isEmpty())
        return;
    const qint64 person = qrMitglieder_->value("PERSONID").asInt64();
    const qint64 mitglied = qrMitglieder_->value("MITGLIEDSCHAFTID").asInt64();
    const int verein = static_cast<int>(qrMitglieder_->value("VEREINID").asInt64());
    if (isSignalConnected(QMetaMethod::fromSignal(&TfrMitglieder::mitgliedBearbeiten))) {
        emit mitgliedBearbeiten(person, mitglied, verein);
        return;
    }
    // Nobody listens (a list opened without the main window): open the editor beside
    // the list.
    auto* f = new TfrMitgliedBearbeiten(dm_);
    // The IDs are set before the editor is shown, so that it does not appear without a member.
    f->setIDs(person, mitglied, verein);
    QMdiArea* area = subWindow() ? subWindow()->mdiArea() : nullptr;
    if (area)
        f->showInMdi(area);
    else {
        // A free-standing editor has no owner that would delete it, so it deletes itself when
        // closed.
        f->setAttribute(Qt::WA_DeleteOnClose);
        f->show();
    }
}

// Common path of the four actions for new memberships: check the preconditions, run the assistant,
// adjust the filter so that the result is visible, search again and select the new person.
// spartenfremd decides only how the filter is adjusted.
void TfrMitglieder::assistent(TAssistentAuftrag auftrag, bool spartenfremd) {
    if (!assistent_) {
        ui::showInformation(QString::fromUtf8(kAssistentFehlt), this);
        return;
    }
    if (!(fVereinID > 0)) {
        ui::showInformation(QStringLiteral("Bitte erst einen Verein auswählen."), this);
        return;
    }
    std::optional<TAssistentErgebnis> e;
    // The result stays empty both when the assistant returns none and when it throws; after an
    // exception melde has already shown the message.
    melde([&] { e = assistent_(auftrag); });
    if (!e)
        return;
    // A membership of another branch, new person or not, is shown under its type.
    if (spartenfremd) {
        const int i = cbMitgliedsTyp_->findData(e->MitgliedsTypID);
        if (i >= 0)
            cbMitgliedsTyp_->setCurrentIndex(i);
    } else {
        // Leftover search texts could filter out the member just created, so the list is shown for
        // the whole club.
        tePassnummer_->clear();
        teVorname_->clear();
        teNamen_->clear();
        teGeburtsdatum_->clear();
        // A new membership would not appear among the former members. The other two status choices
        // can show it and are kept.
        if (rgStatus_->checkedId() == static_cast<int>(TStatusFilter::NurAusgetretene))
            rgStatus_->button(static_cast<int>(TStatusFilter::NurAktive))->setChecked(true);
    }
    // If the filter has not changed, sucheMitglieder would see the same query and return early,
    // and the new row would be missing.
    inKraft_.reset();
    sucheMitglieder();
    // If the person is not found at first, the list is read once more before the second attempt.
    // If that fails too, the current row simply stays where it is.
    if (!dsMitglieder_->locate({{"PERSONID", e->PersonID}})) {
        melde([this] { dsMitglieder_->refresh(); });
        dsMitglieder_->locate({{"PERSONID", e->PersonID}});
    }
}

// Adds an existing person to the chosen club. A second instance of this form serves as the picker,
// and its uebernehmen reports the choice back to this window before it closes.
void TfrMitglieder::neuesZweitmitglied() {
    if (!(fVereinID > 0)) {
        ui::showInformation(QStringLiteral("Bitte zuerst einen Verein auswählen"), this);
        return;
    }
    // Reset first, because the picker may be closed without a choice; the value then stays 0 and
    // the method ends below instead of using the person from an earlier call.
    fNeuPersonID = 0;
    {
        // Opened with the Normal style, so showEvent does not start the automatic search in it.
        // The caller has to be set before showModal, since showEvent shows the accept action only
        // if there is one.
        auto picker = std::make_unique<TfrMitglieder>(dm_, this, ui::FormStyle::Normal);
        picker->setCallerForm(this);
        picker->showModal(this);
    }
    if (fNeuPersonID <= 0)
        return;
    std::optional<std::int64_t> neu;
    // melde would not do here: an empty result means that the membership already exists, and an
    // error has to be told apart from that.
    bool fehler = false;
    try {
        neu = NeueMitgliedschaftDurchAuswahl(dm_, fVereinID, fNeuPersonID, heute());
    } catch (const std::exception& e) {
        fehler = true;
        ui::showError(QString::fromUtf8(e.what()), this);
    }
    if (fehler)
        return;
    if (!neu) {
        // The person is selected even though nothing was created, so the user sees the existing
        // entry if the current list contains it.
        dsMitglieder_->locate({{"PERSONID", fNeuPersonID}});
        ui::showInformation(QString::fromUtf8(kMitgliedschaftVorhanden), this);
        return;
    }
    // Forgets the remembered query, so that the next search reads the database even with an
    // unchanged filter.
    inKraft_.reset();
    melde([this] {
        if (qrMitglieder_->isOpen())
            dsMitglieder_->refresh();
    });
    // Needed before the fallback below, because bearbeiten works on the current row. A connected
    // listener gets the new IDs directly and does not depend on the selection.
    dsMitglieder_->locate({{"MITGLIEDSCHAFTID", *neu}});
    if (isSignalConnected(QMetaMethod::fromSignal(&TfrMitglieder::mitgliedBearbeiten)))
        emit mitgliedBearbeiten(fNeuPersonID, *neu, fVereinID);
    else
        bearbeiten();
}

// ---- window life ------------------------------------------------------------------------

void TfrMitglieder::showEvent(QShowEvent* e) {
    // The caller is set after construction, so the actions depending on it are adjusted here and
    // not in the constructor.
    ui::Form::showEvent(e);
    acUebernehmen_->setVisible(!fCallerForm.isNull());
    acNeuZweit_->setVisible(dm_.LizenzTyp() != ltVerein);
    // Runs for the club licence in an MDI window, on the first showing: the types are loaded, the
    // first one is selected and the club's members are listed at once. Later show events, for
    // instance after minimising, find the box filled and leave filter and list alone.
    if (formStyle() == ui::FormStyle::MdiChild && dm_.LizenzTyp() == ltVerein &&
        cbMitgliedsTyp_->count() == 0) {
        melde([this] {
            qrMitgliedsTypen_->close();
            qrMitgliedsTypen_->open();
            for (const auto& row : qrMitgliedsTypen_->rows())
                cbMitgliedsTyp_->addItem(qs(text(row[1])), static_cast<int>(row[0].asInt64()));
            if (cbMitgliedsTyp_->count() > 0)
                cbMitgliedsTyp_->setCurrentIndex(0);
        });
        sucheMitglieder();
    }
}

// Activation is the moment to pick up changes made in an editor or another window. The event is
// always passed on to the base class, since the refresh is an addition to the normal handling and
// not a replacement for it.
bool TfrMitglieder::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        refreshDBsNotEditing();
    return ui::Form::event(e);
}

}  // namespace ymo::client::members
