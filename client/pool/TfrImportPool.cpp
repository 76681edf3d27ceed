/*
 * Builds and drives the window in which received packages are worked through one person record at
 * a time. Data flows down a fixed chain: pakete() picks a package, vorgaengeLesen() reads its
 * processes, vorgangGeaendert() classifies the current one and fills the detail view, and
 * eigenerDatensatz() ends the chain by refreshing second-club entries, action buttons and
 * difference markers. The indexes paket_ and vorgang_ point into vectors that are replaced on each
 * read, and laedt_ is set while code moves a selection so that the grid handlers do not start the
 * chain again. A clicked action goes by its caption to ImportPoolAktionen, and a result of true
 * reloads the packages.
 */
#include "client/pool/TfrImportPool.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "client/pool/TfrWiedervorlage.h"
#include "platform/db/Statement.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::client::importpool {

// A QPointer turns null by itself when the window object is destroyed, so a holder can test it
// before use.
QPointer<TfrImportPool> frImportPool;

namespace {

// This and its counterpart below convert through UTF-8, so a std::string shown in a widget has to
// hold UTF-8 for umlauts to come out right.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string s(const QString& t) {
    return t.toStdString();
}
// A missing date becomes an empty string, so an empty cell or field means that no date is known.
QString datum(const std::optional<db::Date>& d) {
    return d ? q(d->toGerman()) : QString();
}
// These names are the keys of Panel::marker. Their order is shared with kHinweise and with the
// array in vergleichen(): index 5, for example, joins "PLZ/Ort", its tooltip and m.PlzOrt. A
// change of order has to be made in all three places.
const QString kFelder[] = {"Vorname", "Nachname",   "Geburtsdatum", "Geschlecht", "Strasse",
                           "PLZ/Ort", "Passnummer", "Erstverein",   "ID"};
const char* const kHinweise[] = {
    "Eingegebener Vorname unterscheidet sich vom Vornamen im ausgewählten Datensatz",
    "Eingegebener Nachname unterscheidet sich vom Nachnamen im ausgewählten Datensatz",
    "Eingegebenes Geburtsdatum unterscheidet sich vom Geburtsdatum im ausgewählten Datensatz",
    "Eingegebenes Geschlecht unterscheidet sich vom Geschlecht im ausgewählten Datensatz",
    "Die Strasse unterscheidet sich vom im ausgewählten Datensatz",
    "PLZ und/oder Ort unterscheiden sich vom ausgewählten Datensatz",
    "Passnummer unterscheidet sich im ausgewählten Datensatz",
    "Erstverein unterscheidet sich im ausgewählten Datensatz",
    "Die interne DatensatzID unterscheidet sich."};
// Positions 0 to 4 equal the numeric values of TImportPoolTyp, as vorgangGeaendert() uses the kind
// directly as a tab index; position 5 is the history. The captions are compared as text, so the
// blanks around some of them count.
const QString kDetailTabs[] = {"kritische Felder",    " Passantrag ", "Erstmitgliedschaft",
                               "Zweitmitgliedschaft", " Austritt ",   " Historie "};

// The table is returned without a parent; the layout it is put into takes it over. Only one whole
// row can be selected, which is why callers can use currentRow() as an index into the vector
// behind the grid.
QTableWidget* tabelle(const QStringList& spalten) {
    auto* t = new QTableWidget(0, static_cast<int>(spalten.size()));
    t->setHorizontalHeaderLabels(spalten);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->hide();
    return t;
}
// Row r has to exist already, so callers use setRowCount() or insertRow() first. An item already
// in a cell is deleted and replaced by setItem().
void zeile(QTableWidget* t, int r, const QStringList& werte) {
    for (int c = 0; c < werte.size(); ++c)
        t->setItem(r, c, new QTableWidgetItem(werte[c]));
}

// The actions of each kind and selection, in the order they are offered.
struct Gruppe {
    TImportPoolTyp typ;
    // The panel the decision starts from: 1 is the received record, 2 the own record.
    int auswahl;
    // A caption is more than text here: it is the key in aktionsKnoepfe_ and the value that
    // aktion() compares. Renaming one means changing it in all of these places.
    QStringList knoepfe;
};
// The table is built on the first call and then shared. bauen() walks it to create the buttons,
// aktionenZeigen() to choose the visible ones. A pair of kind and selection with no entry shows no
// button at all.
const std::vector<Gruppe>& gruppen() {
    static const std::vector<Gruppe> g = {
        {iptKritischeAenderung,
         1,
         {"Datensatz übernehmen", "DORV soll entscheiden", "Als neues Erstmitglied übernehmen",
          "Aktuellen Vorgang verwerfen"}},
        {iptPassantrag,
         1,
         {"Passantrag übernehmen", "DORV soll entscheiden", "Vorgang zurückstellen",
          "Als neues Erstmitglied übernehmen", "Aktuellen Vorgang verwerfen",
          "Passantrag ablehnen"}},
        {iptErstmitglied,
         1,
         {"DORV soll entscheiden", "Vorgang zurückstellen", "Als Erstmitglied übernehmen",
          "Passantrag ablehnen"}},
        {iptErstmitglied,
         2,
         {"Als Zweitmitglied übernehmen", "Als Erstmitglied übernehmen", "Vorgang zurückstellen"}},
        {iptZweitmitglied,
         1,
         {"Vorgang zurückstellen", "DORV soll entscheiden", "Als Zweitmitglied übernehmen",
          "Als Erstmitglied übernehmen"}},
        {iptZweitmitglied,
         2,
         {"Als Erstmitglied übernehmen", "Als Zweitmitglied übernehmen", "Vorgang zurückstellen",
          "DORV soll entscheiden"}},
        {iptAustritt,
         1,
         {"DORV soll entscheiden", "Verein über Austritt informieren", "Austritt übernehmen",
          "Vorgang zurückstellen"}},
    };
    return g;
}

}  // namespace

// The widgets of one person panel, used for both the received and the own record. The struct only
// points to them: box and its layout own them through Qt's parent relation.
struct TfrImportPool::Panel {
    QGroupBox* box = nullptr;
    QLineEdit *namen = nullptr, *titel = nullptr, *vorname = nullptr, *geburtsdatum = nullptr,
              *passnummer = nullptr, *strasse = nullptr, *plz = nullptr, *ort = nullptr,
              *verein = nullptr;
    QComboBox* geschlecht = nullptr;
    QLabel* status = nullptr;
    QToolButton* bearbeiten = nullptr;
    // Like leeren, this exists in the own panel only and stays null in the received one.
    QToolButton* suchen = nullptr;
    QToolButton* leeren = nullptr;
    QToolButton* adresse = nullptr;
    // The red dots that flag a difference, by field name. The received panel has one for each
    // entry of kFelder; the own panel has just "Erstverein (eigen)".
    std::map<QString, QLabel*> marker;
    // True while the fields can be edited. auswahlStand() hands the panel's values to an action
    // only in this state.
    bool entsperrt = false;
};

// The callbacks are set before anything is built or read, since the cleanup below may already need
// fehler. ImportPoolAktionen has no widgets of its own here and speaks to the user through these
// functions.
TfrImportPool::TfrImportPool(Tdm1& dm, TdmImport1& imp, QWidget* parent, ui::FormStyle style)
    : ui::Form(style, parent),
      dm_(dm),
      imp_(imp),
      aktionen_(std::make_unique<ImportPoolAktionen>(dm, imp)) {
    setWindowTitle(QStringLiteral("frImportPool"));
    setObjectName(QStringLiteral("frImportPool"));
    fehler = [this](const std::string& t) { ui::showError(q(t), this); };
    aktionen_->meldung = [this](const std::string& t) { ui::showInformation(q(t), this); };
    aktionen_->frage = [this](const std::string& t) {
        return ui::confirm(q(t), ui::Answer::No, this);
    };
    // A cancelled dialog is reported as 0 days.
    aktionen_->wiedervorlageTage = [this] {
        TfrWiedervorlage d(this);
        return d.exec() == QDialog::Accepted ? d.Tage() : 0;
    };
    nachrichtenUebersicht = [this] {
        ui::showInformation(
            QStringLiteral("Die Nachrichtenübersicht ist in dieser Programmversion noch nicht "
                           "enthalten."),
            this);
    };
    aktionen_->vorlageWaehlen = [this](const ImportPoolVorgang&) -> std::optional<std::string> {
        ui::showInformation(
            QStringLiteral("Die Auswahl der Nachrichtenvorlagen ist in dieser Programmversion "
                           "noch nicht enthalten."),
            this);
        return std::nullopt;
    };
    // The widgets have to exist before Aktualisieren() runs, because it writes straight into them.
    bauen();
    // Packages that became empty since the last run go before anything is shown.
    try {
        // A failed cleanup is shown to the user and does not stop the window from loading its
        // data.
        imp_.cleanupPoolpakete();
    } catch (const std::exception& e) {
        fehler(e.what());
    }
    Aktualisieren();
}

// The global pointer is cleared only if it refers to this window, so that closing one window does
// not lose the reference to another.
TfrImportPool::~TfrImportPool() {
    if (frImportPool == this)
        frImportPool = nullptr;
}

// Creates the widgets of a panel and returns a new Panel that the caller has to own. With eigen
// set, the difference dots are left out except for the club, and the search and clear buttons are
// added.
TfrImportPool::Panel* TfrImportPool::bauePanel(const QString& titel, bool eigen) {
    auto* p = new Panel;
    p->box = new QGroupBox(titel);
    p->box->setAutoFillBackground(true);
    // The filter sits on the box and on each line edit as well: a line edit takes the mouse press
    // itself, so a click into a field would otherwise not select the panel.
    p->box->installEventFilter(this);
    auto* g = new QGridLayout(p->box);
    int r = 0;
    // Adds one grid row of label, read-only field and optional dot, and moves r on. The field
    // pointer comes in by reference so that the new widget lands in the Panel member; an empty
    // marker name means no dot.
    auto feld = [&](const QString& label, QLineEdit*& e, const QString& marker) {
        auto* l = new QLabel(label);
        // The object name is needed later: vorgangGeaendert() looks up "lbPassnummer" to hide the
        // label together with its field.
        l->setObjectName(QStringLiteral("lb") + label);
        g->addWidget(l, r, 0);
        e = new QLineEdit;
        e->setReadOnly(true);
        // gemeldetFeld() finds a field by this name.
        e->setObjectName(label);
        e->installEventFilter(this);
        g->addWidget(e, r, 1);
        if (!marker.isEmpty()) {
            auto* m = new QLabel(QStringLiteral("●"));
            m->setStyleSheet(QStringLiteral("color: red"));
            // An explicitly hidden widget stays hidden when its window is shown, so no dot appears
            // before a comparison has asked for it.
            m->hide();
            p->marker[marker] = m;
            g->addWidget(m, r, 2);
        }
        ++r;
    };
    feld(QStringLiteral("Nachname"), p->namen, eigen ? "" : "Nachname");
    feld(QStringLiteral("Titel"), p->titel, "");
    feld(QStringLiteral("Vorname"), p->vorname, eigen ? "" : "Vorname");
    feld(QStringLiteral("Geburtsdatum"), p->geburtsdatum, eigen ? "" : "Geburtsdatum");
    g->addWidget(new QLabel(QStringLiteral("Geschlecht")), r, 0);
    p->geschlecht = new QComboBox;
    // The order carries meaning: index 0 is W and index 1 is M. The same numbers go in from the
    // records and come out again in werte().
    p->geschlecht->addItems({QStringLiteral("W"), QStringLiteral("M")});
    // A combo box has no read-only mode, so it is disabled where the line edits are set to
    // read-only.
    p->geschlecht->setEnabled(false);
    g->addWidget(p->geschlecht, r, 1);
    if (!eigen) {
        auto* m = new QLabel(QStringLiteral("●"));
        m->setStyleSheet(QStringLiteral("color: red"));
        m->hide();
        p->marker[QStringLiteral("Geschlecht")] = m;
        g->addWidget(m, r, 2);
    }
    ++r;
    feld(QStringLiteral("Passnummer"), p->passnummer, eigen ? "" : "Passnummer");
    feld(QStringLiteral("Strasse"), p->strasse, eigen ? "" : "Strasse");
    // Postcode and town share one dot, which stands beside the postcode; the town row therefore
    // gets none.
    feld(QStringLiteral("PLZ"), p->plz, eigen ? "" : "PLZ/Ort");
    feld(QStringLiteral("Ort"), p->ort, "");
    feld(QStringLiteral("Erstverein"), p->verein, eigen ? "Erstverein (eigen)" : "Erstverein");
    p->verein->setProperty("fest", true);
    p->status = new QLabel;
    p->status->setStyleSheet(QStringLiteral("color: red"));
    g->addWidget(p->status, r++, 0, 1, 3);
    auto* knoepfe = new QHBoxLayout;
    p->bearbeiten = new QToolButton;
    p->bearbeiten->setText(QStringLiteral("✎"));
    p->bearbeiten->setToolTip(QStringLiteral("Felder bearbeiten"));
    knoepfe->addWidget(p->bearbeiten);
    p->adresse = new QToolButton;
    p->adresse->setText(QStringLiteral("Adresse übernehmen"));
    knoepfe->addWidget(p->adresse);
    if (eigen) {
        p->suchen = new QToolButton;
        p->suchen->setText(QStringLiteral("Suchen"));
        p->leeren = new QToolButton;
        p->leeren->setText(QStringLiteral("Leeren"));
        knoepfe->addWidget(p->suchen);
        knoepfe->addWidget(p->leeren);
    } else {
        auto* m = new QLabel(QStringLiteral("●"));
        m->setStyleSheet(QStringLiteral("color: red"));
        m->hide();
        p->marker[QStringLiteral("ID")] = m;
        knoepfe->addWidget(m);
    }
    knoepfe->addStretch();
    g->addLayout(knoepfe, r, 0, 1, 3);
    // Tooltips go to the dots this panel really has. The lookup uses find() because operator[]
    // would add a null pointer for each missing name, and vergleichen() later calls hide() on
    // every entry.
    for (size_t i = 0; i < std::size(kFelder); ++i) {
        auto it = p->marker.find(kFelder[i]);
        if (it != p->marker.end())
            it->second->setToolTip(QString::fromUtf8(kHinweise[i]));
    }
    if (auto it = p->marker.find(QStringLiteral("Erstverein (eigen)")); it != p->marker.end())
        it->second->setToolTip(
            QStringLiteral("Der Erstverein unterscheidet sich im ausgewählten Datensatz"));
    return p;
}

// Builds the three pages and wires them up. The order matters near the end: the panel buttons are
// connected only after both panels exist, since their handlers and the address copy reach into
// both.
void TfrImportPool::bauen() {
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar;
    bar->setMovable(false);
    bar->addAction(QStringLiteral("Beenden"), this, [this] { close(); });
    bar->addAction(QStringLiteral("&Vorheriger"), this, [this] {
        // Without a process vorgang_ is -1, so this test also covers the empty list.
        if (vorgang_ > 0)
            vorgangWaehlen(vorgang_ - 1);
    });
    bar->addAction(QStringLiteral("&Weiter"), this, [this] {
        // With three processes and vorgang_ at 2, 3 < 3 is false and the last one stays. In an
        // empty list vorgang_ is -1 and 0 < 0 is false as well.
        if (vorgang_ + 1 < vorgangAnzahl())
            vorgangWaehlen(vorgang_ + 1);
    });
    bar->addAction(QStringLiteral("Aktual&isieren"), this, [this] { Aktualisieren(); });
    cbVerborgene_ = new QCheckBox(QStringLiteral("Verborgene anzeigen"));
    // Only the processes of the current package are read again; vorgaengeLesen() tries to stay on
    // the same person.
    connect(cbVerborgene_, &QCheckBox::toggled, this, [this] { vorgaengeLesen(); });
    bar->addWidget(cbVerborgene_);
    lbNachrichten_ = new QLabel;
    bar->addWidget(lbNachrichten_);
    bar->addWidget(new QLabel(QStringLiteral(" Kurzwahl:")));
    edKurzwahl_ = new QLineEdit;
    edKurzwahl_->setMaximumWidth(60);
    connect(edKurzwahl_, &QLineEdit::returnPressed, this, [this] { kurzwahlEingabe(); });
    bar->addWidget(edKurzwahl_);
    bar->addAction(QStringLiteral("Vorlage"), this, [this] { vorlage(); });
    bar->addAction(QStringLiteral("Übersicht"), this, [this] {
        nachrichtenUebersicht();
        nachrichtenZaehlen();
    });
    lbWeitere_ = new QLabel(QStringLiteral("Weitere Vorgänge zur Person vorhanden"));
    lbWeitere_->setStyleSheet(QStringLiteral("color: red"));
    lbWeitere_->hide();
    bar->addWidget(lbWeitere_);
    layout->addWidget(bar);

    tabs_ = new QTabWidget;
    layout->addWidget(tabs_);

    // ---- packages and processes ----
    auto* seite1 = new QSplitter;
    auto* links = new QGroupBox(QStringLiteral("Pakete im Posteingang"));
    auto* ll = new QVBoxLayout(links);
    paketGrid_ = tabelle(
        {"PaketID", "GesendetAm", "AbsenderNr", "Absendername", "Pers", "Pass", "Mitgl", "Kntkt"});
    paketGrid_->setObjectName(QStringLiteral("grPakete"));
    lbPaketLeer_ = new QLabel(QStringLiteral("<keine Pakete vorhanden>"));
    ll->addWidget(paketGrid_);
    ll->addWidget(lbPaketLeer_);
    ll->addWidget(new QLabel(QStringLiteral("Nachricht vom Absender des Paketes")));
    edAbsenderNachricht_ = new QPlainTextEdit;
    edAbsenderNachricht_->setReadOnly(true);
    edAbsenderNachricht_->setMaximumHeight(80);
    ll->addWidget(edAbsenderNachricht_);
    auto* rechts = new QGroupBox(QStringLiteral("Datensätze im ausgewählten Paket"));
    auto* rl = new QVBoxLayout(rechts);
    vorgangGrid_ =
        tabelle({"Nachname", "Vorname", "Geschlecht", "Geburtsdatum", "Strasse", "PLZ", "Ort"});
    vorgangGrid_->setObjectName(QStringLiteral("grVorgaenge"));
    lbVorgangLeer_ = new QLabel(QStringLiteral("<keine Personendatensätze vorhanden>"));
    rl->addWidget(vorgangGrid_);
    rl->addWidget(lbVorgangLeer_);
    seite1->addWidget(links);
    seite1->addWidget(rechts);
    tabs_->addTab(seite1, QStringLiteral("   Pakete   "));
    // Two cases are ignored: changes made by the code itself, during which laedt_ is set, and
    // moves to another column of the row that is already current. Without the second test, each
    // sideways step would reload the package.
    connect(paketGrid_, &QTableWidget::currentCellChanged, this, [this](int r) {
        if (!laedt_ && r >= 0 && r != paket_)
            paketWaehlen(r);
    });
    connect(vorgangGrid_, &QTableWidget::currentCellChanged, this, [this](int r) {
        if (!laedt_ && r >= 0 && r != vorgang_)
            vorgangWaehlen(r);
    });
    // A double click leads to the "Bearbeiten" page only if a process is current, as that page has
    // nothing to show otherwise.
    auto zuBearbeiten = [this] {
        if (vorgang())
            tabs_->setCurrentIndex(1);
    };
    connect(paketGrid_, &QTableWidget::cellDoubleClicked, this, zuBearbeiten);
    connect(vorgangGrid_, &QTableWidget::cellDoubleClicked, this, zuBearbeiten);

    // ---- the detail view ----
    auto* seite2 = new QWidget;
    auto* dl = new QVBoxLayout(seite2);
    lbCaption_ = new QLabel;
    lbCaption_->setStyleSheet(QStringLiteral("font-weight: bold"));
    dl->addWidget(lbCaption_);
    auto* kopf = new QHBoxLayout;
    lbAntragsTyp_ = new QLabel;
    lbGemeldetVon_ = new QLabel;
    kopf->addWidget(lbAntragsTyp_);
    kopf->addWidget(lbGemeldetVon_);
    kopf->addStretch();
    dl->addLayout(kopf);
    const bool dorv = dm_.LizenzTyp() == ltDORV;
    // The unique owner takes the Panel struct; the widgets pass to the page once the box is added
    // to its layout below.
    gemeldet_.reset(bauePanel(
        dorv ? QStringLiteral("vom Gau gemeldet") : QStringLiteral("vom Verein gemeldet"), false));
    eigenPanel_.reset(
        bauePanel(dorv ? QStringLiteral("DORV-Datensatz") : QStringLiteral("Gau-Datensatz"), true));
    auto* panels = new QHBoxLayout;
    panels->addWidget(gemeldet_->box);
    lbBis_ = new QLabel;
    lbBis_->hide();
    panels->addWidget(lbBis_);
    panels->addWidget(eigenPanel_->box);
    gbAktionen_ = new QGroupBox(QStringLiteral("mögliche Aktionen"));
    auto* al = new QVBoxLayout(gbAktionen_);
    // A caption that occurs in several groups gets a single button. Its place in the column comes
    // from its first mention, whichever group is shown later.
    for (const auto& gr : gruppen())
        for (const auto& t : gr.knoepfe)
            if (!aktionsKnoepfe_.count(t)) {
                auto* b = new QPushButton(t);
                b->hide();
                // The caption is captured by value, as the loop variable is gone by the time the
                // button is clicked.
                connect(b, &QPushButton::clicked, this, [this, t] { aktion(t); });
                aktionsKnoepfe_[t] = b;
                al->addWidget(b);
            }
    al->addStretch();
    panels->addWidget(gbAktionen_);
    dl->addLayout(panels);

    auto* unten = new QHBoxLayout;
    gbDoubletten_ = new QGroupBox(QStringLiteral("mögliche Doubletten:"));
    auto* dbl = new QVBoxLayout(gbDoubletten_);
    doublettenGrid_ =
        tabelle({"Nachname", "Vorname", "Geburtsdatum", "VereinNr", "Verein", "PLZ", "Ort"});
    dbl->addWidget(doublettenGrid_);
    lbDoublette_ = new QLabel;
    lbDoublette_->setObjectName(QStringLiteral("lbAusgewaehlteDoublette"));
    dbl->addWidget(lbDoublette_);
    // Moving through the list only updates the line of text below it; the own record changes when
    // the button beneath is pressed.
    connect(doublettenGrid_, &QTableWidget::currentCellChanged, this,
            [this] { doubletteZeigen(); });
    auto* dk = new QHBoxLayout;
    auto* btDoublette = new QPushButton(QStringLiteral("Doublette übernehmen"));
    connect(btDoublette, &QPushButton::clicked, this, [this] {
        // Grid rows and doubletten_ are filled side by side, so the row number is the index of the
        // PersonID.
        const int r = doublettenGrid_->currentRow();
        if (r >= 0 && r < static_cast<int>(doubletten_.size()))
            setPersonID(doubletten_[static_cast<size_t>(r)]);
    });
    auto* btSuchen = new QPushButton(QStringLiteral("Suchen"));
    connect(btSuchen, &QPushButton::clicked, this, [this] {
        if (!personSuchen)
            return;
        // The pages are locked while the search runs so that the process cannot change underneath
        // it. setPersonID() unlocks them too when a person is handed over.
        tabs_->setEnabled(false);
        personSuchen(*this);
        tabs_->setEnabled(true);
    });
    dk->addWidget(btDoublette);
    dk->addWidget(btSuchen);
    dbl->addLayout(dk);
    unten->addWidget(gbDoubletten_);

    details_ = new QTabWidget;
    // "kritische Felder": the reasons of the sender's change.
    auto* krit = new QWidget;
    auto* kl = new QVBoxLayout(krit);
    lbAenderungsgrund_ = new QLabel;
    kl->addWidget(lbAenderungsgrund_);
    kl->addStretch();
    details_->addTab(krit, kDetailTabs[0]);
    // " Passantrag ": documents and second-club entries. A first member's application
    // needs them as much (its form is only complete once "Antrag vorhanden" is set), so
    // the panel moves to the tab of the current kind.
    auto* passTab = new QWidget;
    (new QVBoxLayout(passTab))->setContentsMargins(0, 0, 0, 0);
    auto* pass = new QWidget;
    // Kept as a member because the panel moves between the tabs at index 1 and 2, depending on the
    // kind of process.
    passPanel_ = pass;
    passTab->layout()->addWidget(pass);
    auto* pl = new QVBoxLayout(pass);
    auto* dok = new QHBoxLayout;
    auto dokKnopf = [&](const QString& t, DokumentBit bit) {
        auto* b = new QPushButton(t);
        b->setCheckable(true);
        // A sunken button alone is hard to tell apart: a present document is plain to see.
        b->setStyleSheet(
            QStringLiteral("QPushButton:checked { background: rgb(127, 255, 127); color: black; "
                           "font-weight: bold }"));
        // The button is sized for the plain caption; the bold one must fit as well, or
        // a set document reads "ntrag vorhande".
        QFont fett = b->font();
        fett.setBold(true);
        // Adds the extra width of the bold caption plus 8 pixels. With a size hint of 120, a bold
        // text of 104 and a plain one of 96, the minimum becomes 120 + 104 - 96 + 8 = 136.
        b->setMinimumWidth(b->sizeHint().width() + QFontMetrics(fett).horizontalAdvance(t) -
                           b->fontMetrics().horizontalAdvance(t) + 8);
        // The clicked signal is used because setChecked() does not send it. dokumenteZeigen() can
        // thus set the buttons from the stored status without writing that status again.
        connect(b, &QPushButton::clicked, this, [this, bit] { dokumentKnopf(bit); });
        dok->addWidget(b);
        return b;
    };
    btAntrag_ = dokKnopf(QStringLiteral("Antrag vorhanden"), dbAntrag);
    btPass_ = dokKnopf(QStringLiteral("Pass vorhanden"), dbPass);
    btVerlust_ = dokKnopf(QStringLiteral("Verlusterkl. vorhanden"), dbVerlust);
    // Offered with the applications that replace a pass; it records nothing, as what it
    // should do is not settled.
    btAltGegenNeu_ = new QPushButton(QStringLiteral("Pass alt gegen neu"));
    btAltGegenNeu_->setObjectName(QStringLiteral("btPassAltGegenNeu"));
    btAltGegenNeu_->hide();
    dok->addWidget(btAltGegenNeu_);
    dok->addStretch();
    pl->addLayout(dok);
    pl->addWidget(new QLabel(QStringLiteral("Zweitvereinseinträge Passantrag")));
    zvGrid_ = tabelle({"Löschstatus", "DisziplinNr", "VNr Antrag", "Status", "VNr Pass",
                       "Disziplin", "Vereinname Antrag", "Vereinname Pass"});
    // Columns 5 to 7 hold the long names and start hidden, which leaves room for the numbers and
    // states.
    for (int c = 5; c < 8; ++c)
        zvGrid_->setColumnHidden(c, true);
    pl->addWidget(zvGrid_);
    lbZvLeer_ = new QLabel(QStringLiteral("<keine Zweitvereinseinträge>"));
    pl->addWidget(lbZvLeer_);
    auto* zk = new QHBoxLayout;
    auto* btAnsicht = new QPushButton(QStringLiteral("Ansicht wechseln"));
    connect(btAnsicht, &QPushButton::clicked, this, [this] {
        // Column 5 stands for all three name columns; they are switched together, so they share
        // one state.
        const bool zeigen = zvGrid_->isColumnHidden(5);
        for (int c = 5; c < 8; ++c)
            zvGrid_->setColumnHidden(c, !zeigen);
    });
    auto* btZveLoeschen = new QPushButton(QStringLiteral("ZVE löschen"));
    connect(btZveLoeschen, &QPushButton::clicked, this, [this] { zvLoeschen(); });
    auto* btZmAnlegen = new QPushButton(QStringLiteral("Zweitmitgliedschaft anlegen"));
    connect(btZmAnlegen, &QPushButton::clicked, this, [this] { zweitmitgliedschaftAnlegen(); });
    zk->addWidget(btAnsicht);
    zk->addWidget(btZveLoeschen);
    zk->addWidget(btZmAnlegen);
    zk->addStretch();
    pl->addLayout(zk);
    details_->addTab(passTab, kDetailTabs[1]);
    // The tab starts with nothing but a layout. vorgangGeaendert() puts passPanel_ into it for
    // iptErstmitglied and relies on layout() not being null.
    auto* erstTab = new QWidget;
    (new QVBoxLayout(erstTab))->setContentsMargins(0, 0, 0, 0);
    details_->addTab(erstTab, kDetailTabs[2]);
    // This page has no content. It is there to keep the tab positions equal to the kinds and to
    // give vergleichen() a caption to test.
    details_->addTab(new QWidget, kDetailTabs[3]);
    auto* austritt = new QWidget;
    auto* aul = new QVBoxLayout(austritt);
    aul->addWidget(new QLabel(QStringLiteral("weitere aktive Zweitvereinsmitgliedschaften")));
    weitereGrid_ = tabelle({"VereinNr", "Vereinname", "Eintritt"});
    aul->addWidget(weitereGrid_);
    details_->addTab(austritt, kDetailTabs[4]);
    auto* hist = new QGroupBox(QStringLiteral("Datensatzhistorie"));
    auto* hl = new QVBoxLayout(hist);
    historieGrid_ = tabelle({"Nachname alt", "Nachname neu", "Vorname alt", "Vorname neu",
                             "Geburtsdatum alt", "Geburtsdatum neu", "Geschlecht alt",
                             "Geschlecht neu", "GeändertAm", "Bemerkung", "Änderungsgrund"});
    // On the history tab the comparison is made against the chosen entry, so another row means
    // other dots.
    connect(historieGrid_, &QTableWidget::currentCellChanged, this, [this] { vergleichen(); });
    hl->addWidget(historieGrid_);
    details_->addTab(hist, kDetailTabs[5]);
    // What is compared depends on the open tab, so the dots are worked out again on each change.
    connect(details_, &QTabWidget::currentChanged, this, [this] { vergleichen(); });
    unten->addWidget(details_, 2);
    dl->addLayout(unten);
    tabs_->addTab(seite2, QStringLiteral("Bearbeiten"));

    // ---- the note to the receivers of this installation's packages ----
    auto* seite3 = new QGroupBox(QStringLiteral("Nachricht an den Verwalter"));
    auto* ml = new QVBoxLayout(seite3);
    edMitteilung_ = new QPlainTextEdit;
    // setPlainText() in Aktualisieren() fires this signal too. Because laedt_ is set at that
    // moment, the flag becomes false there, and only input by the user makes it true.
    connect(edMitteilung_, &QPlainTextEdit::textChanged, this,
            [this] { mitteilungGeaendert_ = !laedt_; });
    ml->addWidget(edMitteilung_);
    tabs_->addTab(seite3, QStringLiteral("Nachricht versenden"));

    // Panel buttons.
    connect(gemeldet_->bearbeiten, &QToolButton::clicked, this,
            [this] { panelSperren(*gemeldet_, gemeldet_->entsperrt); });
    // The own record can be edited only for the two membership kinds; for the other kinds the
    // button does nothing.
    connect(eigenPanel_->bearbeiten, &QToolButton::clicked, this, [this] {
        if (fImportPoolTyp == iptErstmitglied || fImportPoolTyp == iptZweitmitglied)
            panelSperren(*eigenPanel_, eigenPanel_->entsperrt);
    });
    // Copies text between the widgets only. Nothing is stored until an action picks up the values
    // of the unlocked panel.
    auto adresseKopieren = [](Panel& von, Panel& nach) {
        nach.strasse->setText(von.strasse->text());
        nach.plz->setText(von.plz->text());
        nach.ort->setText(von.ort->text());
    };
    // The target panel has to be both selected and unlocked: while it is locked its fields are not
    // passed to an action, so a copied address would have no effect.
    connect(gemeldet_->adresse, &QToolButton::clicked, this, [this, adresseKopieren] {
        if (auswahl_ == 1 && gemeldet_->entsperrt)
            adresseKopieren(*eigenPanel_, *gemeldet_);
    });
    connect(eigenPanel_->adresse, &QToolButton::clicked, this, [this, adresseKopieren] {
        if (auswahl_ == 2 && eigenPanel_->entsperrt)
            adresseKopieren(*gemeldet_, *eigenPanel_);
    });
    connect(eigenPanel_->suchen, &QToolButton::clicked, this, [this] {
        if (eigen_ && personAnzeigen)
            personAnzeigen(eigen_->Namen);
    });
    // Dropping the record and redrawing also takes back a selection of the own panel, since
    // eigenerDatensatz() resets auswahl_ from 2 to 0.
    connect(eigenPanel_->leeren, &QToolButton::clicked, this, [this] {
        eigen_.reset();
        eigenerDatensatz();
    });

    // At region and club level no pass goes through the release dialog; "DORV soll
    // entscheiden" is a district's way of passing a case up.
    aktionsKnoepfe_[QStringLiteral("DORV soll entscheiden")]->setProperty("erlaubt",
                                                                          dm_.LizenzTyp() == ltGau);
    // Until a process has been classified, only the first two detail tabs are left visible.
    for (int i = 2; i < 6; ++i)
        details_->setTabVisible(i, false);
}

// Locks or unlocks the fields of a person. Pass number and club are not in the list, so they stay
// read-only as bauePanel() made them.
void TfrImportPool::panelSperren(Panel& p, bool gesperrt) {
    p.entsperrt = !gesperrt;
    for (QLineEdit* e : {p.namen, p.titel, p.vorname, p.geburtsdatum, p.strasse, p.plz, p.ort})
        e->setReadOnly(gesperrt);
    p.geschlecht->setEnabled(!gesperrt);
}

// Reads the panel as typed. It throws on a birth date that cannot be parsed, so it has to be
// called where the exception is caught, as aktion() does through ausfuehren().
PanelWerte TfrImportPool::werte(const Panel& p) const {
    PanelWerte w;
    w.Namen = s(p.namen->text());
    w.Titel = s(p.titel->text());
    w.Vorname = s(p.vorname->text());
    w.Strasse = s(p.strasse->text());
    w.PLZ = s(p.plz->text());
    w.Ort = s(p.ort->text());
    const auto geb = p.geburtsdatum->text().trimmed();
    // An empty or blank field is accepted and leaves Geburtsdatum unset; only text that is not a
    // date is an error.
    if (!geb.isEmpty()) {
        auto d = db::Date::parseGerman(s(geb));
        if (!d.isValid())
            throw std::runtime_error("Das Geburtsdatum „" + s(geb) + "“ ist kein gültiges Datum.");
        w.Geburtsdatum = d;
    }
    w.Geschlecht = p.geschlecht->currentIndex();
    return w;
}

// Collects what an action needs to know about the current choices. The values of a locked panel
// are left unset, which lets the receiver tell edited data from data that was merely displayed.
ImportPoolAuswahl TfrImportPool::auswahlStand() const {
    ImportPoolAuswahl a;
    a.Auswahl = auswahl_;
    if (gemeldet_->entsperrt)
        a.gemeldet = werte(*gemeldet_);
    if (eigenPanel_->entsperrt)
        a.eigen = werte(*eigenPanel_);
    a.EigenePersonID = eigenePersonID();
    a.ZVAnlegeListe = ZVAnlegeListe_;
    return a;
}

// ---- reading -------------------------------------------------------------------------------

void TfrImportPool::Aktualisieren() {
    // Filling the note fires textChanged, so laedt_ has to be set around it, or the loaded text
    // would count as an edit.
    laedt_ = true;
    auto mv = dm_.FDConnection1().scalar("SELECT FIRST 1 MVMITTEILUNG FROM EINSTELLUNGEN");
    // A note the user has typed but not yet saved is not overwritten by a refresh. A NULL in the
    // table shows as empty text.
    if (!mitteilungGeaendert_)
        edMitteilung_->setPlainText(q(mv.asStringOr("")));
    laedt_ = false;
    pakete();
    nachrichtenZaehlen();
}

// Reads the package list again and passes the selection on to paketWaehlen(). It runs at start, on
// refresh and after each action that has written something.
void TfrImportPool::pakete() {
    // The ID has to be fetched before pakete_ is replaced, because paket_ is an index into the old
    // list. 0 stands for no earlier package.
    const int altID = paket_ >= 0 && paket_ < paketAnzahl()
                          ? pakete_[static_cast<size_t>(paket_)].PoolPaketID
                          : 0;
    pakete_ = PoolPakete(dm_.FDConnection1());
    laedt_ = true;
    paketGrid_->setRowCount(paketAnzahl());
    // The package shown before stays current; when it went away, the next one.
    int neu = -1;
    for (int r = 0; r < paketAnzahl(); ++r) {
        const auto& p = pakete_[static_cast<size_t>(r)];
        zeile(paketGrid_, r,
              {QString::number(p.PostfachPaketID), q(p.GesendetAm), QString::number(p.AbsenderNr),
               q(p.AbsenderName), QString::number(p.Pers), QString::number(p.Pass),
               QString::number(p.Mitgl), QString::number(p.Kntkt)});
        // Takes the first row whose ID is not below the old one. If 4, 7 and 9 were listed with 7
        // current, and 7 is gone, 9 is chosen.
        if (neu < 0 && p.PoolPaketID >= altID)
            neu = r;
    }
    // If no row qualifies because the package with the highest ID went away, the last remaining
    // row is taken.
    if (neu < 0 && !pakete_.empty())
        neu = paketAnzahl() - 1;
    lbPaketLeer_->setVisible(pakete_.empty());
    laedt_ = false;
    paket_ = -1;
    if (neu >= 0)
        paketWaehlen(neu);
    else {
        // With no package left the second grid is emptied as well, and vorgangGeaendert() finds no
        // process and clears the detail view.
        edAbsenderNachricht_->clear();
        vorgaenge_.clear();
        vorgangGrid_->setRowCount(0);
        lbVorgangLeer_->show();
        vorgang_ = -1;
        vorgangGeaendert();
    }
}

// Makes a package current, whether by a click or from pakete(), and loads its processes. An index
// outside the list is ignored and leaves the present state alone.
void TfrImportPool::paketWaehlen(int index) {
    if (index < 0 || index >= paketAnzahl())
        return;
    paket_ = index;
    // Moving the grid cursor sends currentCellChanged; with laedt_ set, the handler does not call
    // back into this method.
    laedt_ = true;
    paketGrid_->setCurrentCell(index, 0);
    laedt_ = false;
    const auto& p = pakete_[static_cast<size_t>(index)];
    edAbsenderNachricht_->setPlainText(q(p.Mitteilung));
    // Yellow only when the sender wrote something; dark text whatever the colour scheme.
    const bool notiz = QString::fromStdString(p.Mitteilung).trimmed().size() > 0;
    edAbsenderNachricht_->setStyleSheet(
        notiz ? QStringLiteral("QPlainTextEdit { background: yellow; color: black }") : QString());
    // At this level packages can come from senders of different types, so the title is set for
    // each package and replaces the fixed one from bauen().
    if (dm_.LizenzTyp() == ltDORV)
        gemeldet_->box->setTitle(
            q("vom " + LizenzTypName(static_cast<TLizenzTyp>(p.AbsenderTyp)) + " gemeldet"));
    vorgaengeLesen();
}

// Reads the processes of the current package and tries to keep the user's place: first by the same
// IpPersonID, then by the same position.
void TfrImportPool::vorgaengeLesen() {
    // Copied as a plain number before the list is cleared, since vorgang() returns a pointer into
    // that list.
    const std::int64_t altIp = vorgang() ? vorgang()->IpPersonID : 0;
    const int altIndex = vorgang_;
    vorgaenge_.clear();
    // With the box ticked no date is passed; otherwise today's date goes along to limit the list.
    if (paket_ >= 0 && paket_ < paketAnzahl())
        vorgaenge_ = PoolVorgaenge(
            dm_.FDConnection1(), pakete_[static_cast<size_t>(paket_)],
            cbVerborgene_->isChecked() ? std::nullopt : std::optional<db::Date>(dm_.now().date));
    laedt_ = true;
    vorgangGrid_->setRowCount(vorgangAnzahl());
    int neu = -1;
    for (int r = 0; r < vorgangAnzahl(); ++r) {
        const auto& v = vorgaenge_[static_cast<size_t>(r)];
        zeile(vorgangGrid_, r,
              {q(v.Namen), q(v.Vorname), v.Geschlecht == 1 ? "M" : "W", datum(v.Geburtsdatum),
               q(v.Strasse), q(v.PLZ), q(v.Ort)});
        if (v.IpPersonID == altIp && neu < 0)
            neu = r;
    }
    lbVorgangLeer_->setVisible(vorgaenge_.empty());
    laedt_ = false;
    // The process was finished or hidden, so its old position is used. If the last of five (index
    // 4) is gone, clamp(4, 0, 3) gives 3; an old index of -1 gives 0. The list must not be empty
    // here, or the upper bound would lie below the lower one.
    if (neu < 0 && !vorgaenge_.empty())
        neu = std::clamp(altIndex, 0, vorgangAnzahl() - 1);
    vorgang_ = -1;
    if (neu >= 0)
        vorgangWaehlen(neu);
    else
        vorgangGeaendert();
}

// Returns null if nothing is current. The pointer leads into vorgaenge_ and is valid only until
// that list is read again, so it must not be kept across vorgaengeLesen() or pakete().
const ImportPoolVorgang* TfrImportPool::vorgang() const {
    if (vorgang_ < 0 || vorgang_ >= vorgangAnzahl())
        return nullptr;
    return &vorgaenge_[static_cast<size_t>(vorgang_)];
}

// Choosing the index that is already current runs the full refresh again, which is how a reread
// list gets shown.
void TfrImportPool::vorgangWaehlen(int index) {
    if (index < 0 || index >= vorgangAnzahl())
        return;
    vorgang_ = index;
    laedt_ = true;
    vorgangGrid_->setCurrentCell(index, 0);
    laedt_ = false;
    vorgangGeaendert();
}

// Rebuilds the whole detail view for the current process. The kind is determined first because
// tabs, fields and preselection depend on it; the own record comes last because its display ends
// with the buttons and the markers, which need everything before it.
void TfrImportPool::vorgangGeaendert() {
    // Painting is held back so that the many single changes appear at once. The early return and
    // the end of the method both switch it on again.
    setUpdatesEnabled(false);
    // Planned second memberships, the editing state and the selection belong to one process and
    // must not carry over to the next.
    ZVAnlegeListe_.clear();
    panelSperren(*gemeldet_, true);
    panelSperren(*eigenPanel_, true);
    auswahl_ = 0;
    const ImportPoolVorgang* v = vorgang();
    if (!v) {
        // Back to the package page, since there is nothing to edit.
        tabs_->setCurrentIndex(0);
        for (QLineEdit* e : gemeldet_->box->findChildren<QLineEdit*>())
            e->clear();
        eigen_.reset();
        eigenerDatensatz();
        for (auto& [t, b] : aktionsKnoepfe_)
            b->hide();
        lbCaption_->clear();
        lbWeitere_->hide();
        setUpdatesEnabled(true);
        return;
    }
    auto& c = dm_.FDConnection1();
    const auto& paket = pakete_[static_cast<size_t>(paket_)];
    fImportPoolTyp = Klassifiziere(c, *v);
    // Caption.
    std::string caption = "PaketNr: " + std::to_string(paket.PostfachPaketID) + "  -  " +
                          std::to_string(paket.AbsenderNr) + " " + paket.AbsenderName;
    if (dm_.LizenzTyp() == ltDORV) {
        int nr = 0;
        std::string name;
        // For a second member the club of the application is named, for the other kinds the first
        // club. A missing ID or an unknown club simply leaves the bracket out of the caption.
        const int verein = fImportPoolTyp == iptZweitmitglied ? v->VereinID : v->ErstVereinID1;
        if (verein > 0 && dm_.getVereinInfoByID(verein, nr, name))
            caption += " [ " + std::to_string(nr) + " " + name + " ]";
    }
    lbCaption_->setText(q(caption));
    // The received panel.
    auto& g = *gemeldet_;
    g.namen->setText(q(v->Namen));
    g.titel->setText(q(v->Titel));
    g.vorname->setText(q(v->Vorname));
    g.geburtsdatum->setText(datum(v->Geburtsdatum));
    g.geschlecht->setCurrentIndex(v->Geschlecht == 1 ? 1 : 0);
    g.passnummer->setText(q(v->Passnummer));
    g.strasse->setText(q(v->Strasse));
    g.plz->setText(q(v->PLZ));
    g.ort->setText(q(v->Ort));
    const bool ausAntrag = fImportPoolTyp == iptPassantrag || fImportPoolTyp == iptErstmitglied;
    {
        int nr = 0;
        std::string name;
        // The two application kinds take the club from ErstVereinID1, the others from
        // ErstVereinID. An unknown club leaves the field empty.
        const int verein = ausAntrag ? v->ErstVereinID1 : v->ErstVereinID;
        g.verein->setText(verein > 0 && dm_.getVereinInfoByID(verein, nr, name)
                              ? q(std::to_string(nr) + " " + name)
                              : QString());
    }
    g.passnummer->setVisible(fImportPoolTyp == iptPassantrag);
    // Hiding the field alone would leave its caption standing, so the label is looked up by its
    // object name.
    if (auto* l = g.box->findChild<QLabel*>(QStringLiteral("lbPassnummer")))
        l->setVisible(fImportPoolTyp == iptPassantrag);
    // "Es Existiert keine aktive Erstmitgliedschaft.": the package brings one the
    // local tables do not have yet.
    g.status->setText(
        v->ErstVereinID > 0 && !imp_.existsAktiveMitgliedschaft(v->ErstVereinID, v->PersonID) &&
                imp_.existsAktiveIpMitgliedschaft(v->PoolPaketID, v->ErstVereinID, v->PersonID)
            ? QStringLiteral("Es Existiert keine aktive Erstmitgliedschaft.")
            : QString());
    // Application type.
    if (v->hatPass()) {
        lbAntragsTyp_->setText(q(GetAntragsTypText(v->AntragsTyp)));
        lbAntragsTyp_->setStyleSheet(QStringLiteral("font-weight: bold"));
    } else {
        lbAntragsTyp_->setText(QStringLiteral("(ohne Passantrag)"));
        lbAntragsTyp_->setStyleSheet(QString());
    }
    lbGemeldetVon_->clear();
    if (fImportPoolTyp == iptKritischeAenderung) {
        int nr = 0;
        std::string name;
        // The order of the tests matters, as nr is usable only after the lookup has succeeded.
        // With first club 1203 and sender 1310 the second club reported the change; if the club is
        // not found, the text falls back to the first club.
        const bool zweitverein = dm_.LizenzTyp() == ltGau &&
                                 dm_.getVereinInfoByID(v->ErstVereinID, nr, name) &&
                                 nr != paket.AbsenderNr;
        lbGemeldetVon_->setText(zweitverein ? QStringLiteral("vom Zweitverein gemeldet")
                                            : QStringLiteral("vom Erstverein gemeldet"));
    }
    // Kinds that need no choice of a record select the received one themselves.
    if (fImportPoolTyp == iptKritischeAenderung || fImportPoolTyp == iptPassantrag ||
        fImportPoolTyp == iptAustritt)
        auswahl_ = 1;
    // Only the kind's tab (and the history) is shown.
    const auto historie = PoolHistorie(c, *v);
    // The kind serves as the tab index, which ties the order of the tabs in bauen() to the values
    // of TImportPoolTyp.
    for (int i = 0; i < 5; ++i)
        details_->setTabVisible(i, i == static_cast<int>(fImportPoolTyp));
    details_->setTabVisible(5, !historie.empty());
    details_->setCurrentIndex(static_cast<int>(fImportPoolTyp));
    // The shared document panel moves only if it sits in the other tab. Adding it to the new
    // layout changes its parent, and Qt hides a widget when that happens, so show() is needed
    // afterwards.
    if (QWidget* seite = details_->widget(fImportPoolTyp == iptErstmitglied ? 2 : 1);
        passPanel_->parentWidget() != seite) {
        seite->layout()->addWidget(passPanel_);
        passPanel_->show();
    }
    lbBis_->setText(QStringLiteral("bis: ") + datum(v->AustrittVerein));
    // Filled only for an exit. aktion() uses the grid row as an index into this vector, so both
    // have to keep the same order.
    weitere_ = fImportPoolTyp == iptAustritt ? WeitereAktiveMitgliedschaften(c, *v)
                                             : std::vector<WeitereMitgliedschaft>{};
    weitereGrid_->setRowCount(static_cast<int>(weitere_.size()));
    for (size_t r = 0; r < weitere_.size(); ++r)
        zeile(weitereGrid_, static_cast<int>(r),
              {QString::number(weitere_[r].VereinNr), q(weitere_[r].VereinName),
               datum(weitere_[r].Eintritt)});
    // The first club is preselected so that "Verein über Austritt informieren" has a target
    // without a further click.
    if (!weitere_.empty())
        weitereGrid_->setCurrentCell(0, 0);
    lbWeitere_->setVisible(WeitereVorgaenge(c, v->PersonID));
    // The history and its reasons.
    historieGrid_->setRowCount(static_cast<int>(historie.size()));
    for (size_t r = 0; r < historie.size(); ++r) {
        const auto& h = historie[r];
        // Three reason texts are joined with blanks, and each of them may be empty. simplified()
        // removes the surplus: "" + " " + "B" + " " + "" ends up as "B".
        zeile(historieGrid_, static_cast<int>(r),
              {q(h.NamenAlt), q(h.NamenNeu), q(h.VornameAlt), q(h.VornameNeu),
               datum(h.GeburtsdatumAlt), datum(h.GeburtsdatumNeu), h.GeschlechtAlt ? "M" : "W",
               h.GeschlechtNeu ? "M" : "W", q(h.GeaendertAm), q(h.Bemerkung),
               q(VornameGrund(h.VornameAendTyp) + " " + NachnameGrund(h.NamenAendTyp) + " " +
                 AllgemeinGrund(h.GeburtsdatumAendTyp))
                   .simplified()});
    }
    if (!historie.empty()) {
        historieGrid_->setCurrentCell(0, 0);
        // Takes the finished reason text from column 10 of the first row instead of building it a
        // second time.
        lbAenderungsgrund_->setText(QStringLiteral("Änderungsgrund: ") +
                                    historieGrid_->item(0, 10)->text());
    } else {
        lbAenderungsgrund_->clear();
    }
    // Has to come before eigenerDatensatz(), because it sets fBearbeitungsStatus, from which
    // aktionenZeigen() decides whether a takeover is enabled.
    dokumenteZeigen();
    // The own record.
    eigen_ = EigenerDatensatzLesen(c, EigenePersonSuchen(dm_, imp_, *v), v->hatPass());
    doublettenLesen();
    eigenerDatensatz();
    setUpdatesEnabled(true);
}

// Makes another person the own record of the current process. This changes only what is shown and
// what the next action receives; nothing is written here.
void TfrImportPool::setPersonID(std::int64_t PersonID) {
    const ImportPoolVorgang* v = vorgang();
    eigen_ = EigenerDatensatzLesen(dm_.FDConnection1(), PersonID, v && v->hatPass());
    tabs_->setEnabled(true);
    eigenerDatensatz();
}

// Shows eigen_ in the own panel, or clears the panel if there is none, and then refreshes
// everything that depends on the pairing of the two records.
void TfrImportPool::eigenerDatensatz() {
    auto& e = *eigenPanel_;
    // Values typed into the panel are about to be overwritten, so it goes back to locked and they
    // no longer count as edits.
    panelSperren(e, true);
    if (eigen_) {
        e.namen->setText(q(eigen_->Namen));
        e.titel->setText(q(eigen_->Titel));
        e.vorname->setText(q(eigen_->Vorname));
        e.geburtsdatum->setText(datum(eigen_->Geburtsdatum));
        e.geschlecht->setCurrentIndex(eigen_->Geschlecht == 1 ? 1 : 0);
        e.passnummer->setText(q(eigen_->Passnummer));
        e.strasse->setText(q(eigen_->Strasse));
        e.plz->setText(q(eigen_->PLZ));
        e.ort->setText(q(eigen_->Ort));
        e.verein->setText(eigen_->VereinNr > 0
                              ? q(std::to_string(eigen_->VereinNr) + " " + eigen_->VereinName)
                              : QString());
        // Warns when the record names a first club but no active membership there is found.
        e.status->setText(eigen_->ErstVereinID > 0 && !imp_.existsAktiveMitgliedschaft(
                                                          eigen_->ErstVereinID, eigen_->PersonID)
                              ? QStringLiteral("Es Existiert keine aktive Erstmitgliedschaft.")
                              : QString());
    } else {
        for (QLineEdit* f : e.box->findChildren<QLineEdit*>())
            f->clear();
        e.status->clear();
        // The own record cannot stay selected once it is gone. A selection of the received panel
        // is left as it is.
        if (auswahl_ == 2)
            auswahl_ = 0;
    }
    const bool mitglied = fImportPoolTyp == iptErstmitglied || fImportPoolTyp == iptZweitmitglied;
    e.suchen->setVisible(eigen_.has_value());
    e.leeren->setVisible(eigen_.has_value() && mitglied);
    // fImportPoolTyp keeps its last value when no process is current, so vorgang() is asked as
    // well. For an exit the label with the end date takes the place of the own panel.
    const bool austritt = fImportPoolTyp == iptAustritt && vorgang();
    e.box->setVisible(!austritt);
    lbBis_->setVisible(austritt);
    // zvLesen() compares with the person now shown, so the entries have to be read again whenever
    // that person changes.
    zvLesen();
    aktionenZeigen();
    vergleichen();
}

// Panel 1 is the received record, 2 the own one. The own one is refused when it is missing and for
// applications and exits, which always start from the received record.
void TfrImportPool::auswaehlen(int panel) {
    if (panel == 2 && (!eigen_ || fImportPoolTyp == iptPassantrag || fImportPoolTyp == iptAustritt))
        return;
    if (!vorgang())
        return;
    auswahl_ = panel;
    aktionenZeigen();
}

// Turns a mouse press anywhere in a panel into a selection of that panel. The event is then passed
// on, so that a click into a field still places the cursor.
bool TfrImportPool::eventFilter(QObject* watched, QEvent* event) {
    // The filter is installed while the first panel is being built, at a time when the second does
    // not exist yet; hence the test of both pointers.
    if (event->type() == QEvent::MouseButtonPress && gemeldet_ && eigenPanel_) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && (w == gemeldet_->box || gemeldet_->box->isAncestorOf(w)))
            auswaehlen(1);
        else if (w && (w == eigenPanel_->box || eigenPanel_->box->isAncestorOf(w)))
            auswaehlen(2);
    }
    return ui::Form::eventFilter(watched, event);
}

// Works out colours and buttons afresh from kind, selection, licence level, documents and own
// record. It has to be called after a change to any of these. Hidden means that the action does
// not apply here, disabled that something is still missing for it.
void TfrImportPool::aktionenZeigen() {
    auto farbe = [](QGroupBox* b, const QString& f) {
        // Dark text on the light colours, whatever the colour scheme.
        b->setStyleSheet(f.isEmpty() ? QString()
                                     : QStringLiteral("QGroupBox { background: %1; color: black } "
                                                      "QGroupBox QLabel, QGroupBox QCheckBox, "
                                                      "QGroupBox QRadioButton { color: black }")
                                           .arg(f));
    };
    farbe(gemeldet_->box, auswahl_ == 1 ? QStringLiteral("rgb(127, 255, 127)") : QString());
    farbe(eigenPanel_->box, auswahl_ == 2 ? QStringLiteral("rgb(255, 95, 95)") : QString());
    for (auto& [t, b] : aktionsKnoepfe_)
        b->hide();
    if (!vorgang())
        return;
    const int sel = auswahl_ == 0 ? 1 : auswahl_;
    const bool mitglied = fImportPoolTyp == iptErstmitglied || fImportPoolTyp == iptZweitmitglied;
    if (mitglied && auswahl_ == 0)
        return;  // the user first says which record the decision starts from
    const bool dorv = dm_.LizenzTyp() == ltDORV;
    const bool vollstaendig = DokumenteVollstaendig(fBearbeitungsStatus);
    for (const auto& g : gruppen()) {
        if (g.typ != fImportPoolTyp || g.auswahl != sel)
            continue;
        for (const auto& t : g.knoepfe) {
            // The entry is sure to exist, because bauen() created a button for each caption in
            // gruppen().
            QPushButton* b = aktionsKnoepfe_[t];
            bool sichtbar = true, an = true;
            if (t == QStringLiteral("DORV soll entscheiden"))
                sichtbar = dm_.LizenzTyp() == ltGau;
            // At DORV level this action is hidden when a second member's received record is the
            // starting point. In the other cases there it is enabled only with an own record.
            if (t == QStringLiteral("Als Zweitmitglied übernehmen")) {
                if (fImportPoolTyp == iptZweitmitglied && sel == 1 && dorv)
                    sichtbar = false;
                if (dorv)
                    an = eigen_.has_value();
            }
            // Offered only if the person is already known locally, and enabled only when the
            // documents are complete.
            if (t == QStringLiteral("Passantrag übernehmen")) {
                sichtbar = dm_.existsPersonID(vorgang()->PersonID);
                an = vollstaendig;
            }
            // The documents matter only when the process itself is a first membership; for a
            // second member the same button stays enabled.
            if (t == QStringLiteral("Als Erstmitglied übernehmen") &&
                fImportPoolTyp == iptErstmitglied)
                an = vollstaendig;
            b->setVisible(sichtbar);
            b->setEnabled(an);
        }
    }
}

// Sets the red dots for the current pair of records. All are hidden first, so that an early return
// leaves no dots from the previous process.
void TfrImportPool::vergleichen() {
    for (auto* p : {gemeldet_.get(), eigenPanel_.get()})
        for (auto& [f, m] : p->marker)
            m->hide();
    const ImportPoolVorgang* v = vorgang();
    if (!v || !eigen_ || fImportPoolTyp == iptAustritt)
        return;
    // Spreads the results over the dots by position, in the order of kFelder. A differing club is
    // marked in both panels.
    auto zeigen = [this](const Markierungen& m) {
        const bool an[] = {m.Vorname, m.Nachname,   m.Geburtsdatum, m.Geschlecht, m.Strasse,
                           m.PlzOrt,  m.Passnummer, m.Erstverein,   m.ID};
        for (size_t i = 0; i < std::size(kFelder); ++i)
            if (auto it = gemeldet_->marker.find(kFelder[i]); it != gemeldet_->marker.end())
                it->second->setVisible(an[i]);
        eigenPanel_->marker[QStringLiteral("Erstverein (eigen)")]->setVisible(m.Erstverein);
    };
    const QString tab = detailTab();
    // On the history tab the received values are held against the old values of the chosen entry.
    // If "Maier" was received and NamenAlt is "Meier", the name gets a dot.
    if (tab == kDetailTabs[5]) {
        const int r = historieGrid_->currentRow();
        auto historie = PoolHistorie(dm_.FDConnection1(), *v);
        // No row may be chosen, and the history is read anew here, so the grid row is checked
        // against the fresh list before it is used as an index.
        if (r < 0 || r >= static_cast<int>(historie.size()))
            return;
        const auto& h = historie[static_cast<size_t>(r)];
        Markierungen m;
        m.Vorname = v->Vorname != h.VornameAlt;
        m.Nachname = v->Namen != h.NamenAlt;
        m.Geburtsdatum = v->Geburtsdatum != h.GeburtsdatumAlt;
        m.Geschlecht = v->Geschlecht != h.GeschlechtAlt;
        zeigen(m);
        return;
    }
    const bool personen = tab == kDetailTabs[0] || tab == kDetailTabs[3];
    zeigen(Vergleiche(*v, *eigen_, personen));
}

// ---- documents and second-club entries -----------------------------------------------------

void TfrImportPool::dokumenteZeigen() {
    // Shows the stored document status and the buttons that fit the application. It also refreshes
    // fBearbeitungsStatus, on which dokumentKnopf() and aktionenZeigen() build.
    const ImportPoolVorgang* v = vorgang();
    fBearbeitungsStatus = v ? DokumentStatus(dm_.FDConnection1(), *v) : 0;
    const int typ = v ? v->AntragsTyp : -1;
    btAntrag_->setVisible(v && v->hatPass());
    // A process with type 1 or 5 shows only btAntrag_. With type 6 the pass and loss buttons
    // appear as well, while btAltGegenNeu_ stays hidden.
    const bool alle = v && v->hatPass() && typ != 1 && typ != 5;
    btPass_->setVisible(alle);
    btVerlust_->setVisible(alle);
    // Each document is one bit of the status, so the three buttons are independent of each other.
    btAntrag_->setChecked(fBearbeitungsStatus & dbAntrag);
    btPass_->setChecked(fBearbeitungsStatus & dbPass);
    btVerlust_->setChecked(fBearbeitungsStatus & dbVerlust);
    btAltGegenNeu_->setVisible(alle && typ != 6);
}

// Switches one document bit of the current application and stores the new status. A process
// without an application has no status to change.
void TfrImportPool::dokumentKnopf(DokumentBit bit) {
    const ImportPoolVorgang* v = vorgang();
    if (!v || !v->hatPass())
        return;
    ausfuehren([&] {
        const int neu = DokumentUmschalten(fBearbeitungsStatus, bit);
        DokumentStatusSpeichern(dm_.FDConnection1(), *v, neu);
    });
    // Qt has already flipped the button by now. Reading the status back puts it right again if
    // saving failed.
    dokumenteZeigen();
    aktionenZeigen();
}

// Reads the second-club entries for the current pair of records, including the memberships planned
// in ZVAnlegeListe_. Grid rows and zv_ keep the same order.
void TfrImportPool::zvLesen() {
    const ImportPoolVorgang* v = vorgang();
    zv_ = v ? ZVVergleichen(dm_, imp_, *v, eigenePersonID(), ZVAnlegeListe_)
            : std::vector<ZVVergleich>{};
    zvGrid_->setRowCount(static_cast<int>(zv_.size()));
    for (size_t r = 0; r < zv_.size(); ++r) {
        const auto& z = zv_[r];
        zeile(zvGrid_, static_cast<int>(r),
              {QString::number(z.LoeschStatus), q(z.DisziplinNr),
               z.VereinNrAntrag ? QString::number(z.VereinNrAntrag) : QString(),
               QString::number(z.Status),
               z.VereinNrPass ? QString::number(z.VereinNrPass) : QString(), q(z.Disziplin),
               q(z.VereinnameAntrag), q(z.VereinnamePass)});
        // States 1 and 2 are explained in a tooltip on the first column; other states get an empty
        // one, which shows nothing.
        const char* hinweis =
            z.LoeschStatus == 1   ? "Es existiert keine aktive Mitgliedschaft zum ausgewählten "
                                    "Zweitvereinseintrag."
            : z.LoeschStatus == 2 ? "Zweitvereinseintrag wurde zum löschen markiert."
                                  : "";
        zvGrid_->item(static_cast<int>(r), 0)->setToolTip(QString::fromUtf8(hinweis));
    }
    if (!zv_.empty())
        zvGrid_->setCurrentCell(0, 0);
    lbZvLeer_->setVisible(zv_.empty());
}

// Switches the deletion mark of the chosen entry. Only entries in state 1 or 2 can be switched.
void TfrImportPool::zvLoeschen() {
    const int r = zvGrid_->currentRow();
    if (r < 0 || r >= static_cast<int>(zv_.size()))
        return;
    // A reference into zv_, so it must not be used after zvLesen() has replaced the list.
    const auto& z = zv_[static_cast<size_t>(r)];
    if (z.LoeschStatus != 1 && z.LoeschStatus != 2)
        return;
    ausfuehren([&] { ZVLoeschenUmschalten(dm_.FDConnection1(), z.IpPassdatenZVID); });
    zvLesen();
    // zvLesen() puts the cursor on the first row; this returns it to the entry just worked on.
    zvGrid_->setCurrentCell(r, 0);
}

// Notes a second membership for the club of the chosen entry. Nothing is written yet: the club ID
// goes into ZVAnlegeListe_, which auswahlStand() hands to the next action, and it is lost if
// another process is chosen before that.
void TfrImportPool::zweitmitgliedschaftAnlegen() {
    const int r = zvGrid_->currentRow();
    const ImportPoolVorgang* v = vorgang();
    if (!v || r < 0 || r >= static_cast<int>(zv_.size()) ||
        zv_[static_cast<size_t>(r)].VereinIDAntrag <= 0)
        return;
    const auto& z = zv_[static_cast<size_t>(r)];
    // An existing membership ends the request before the user is asked to confirm it.
    if (dm_.existsMitgliedschaft(v->PersonID, z.VereinIDAntrag)) {
        aktionen_->meldung("Es existiert bereits eine Mitgliedschaft im ausgewählten Verein.");
        return;
    }
    if (!aktionen_->frage("Sind sie sicher, dass Sie eine Zweitmitgliedschaft für " +
                          std::to_string(z.VereinNrAntrag) + " anlegen wollen?"))
        return;
    ZVAnlegeListe_.push_back(z.VereinIDAntrag);
    zvLesen();
}

// Fills the list of possible doubles. It applies to the two membership kinds only and is hidden
// for the others.
void TfrImportPool::doublettenLesen() {
    doubletten_.clear();
    const ImportPoolVorgang* v = vorgang();
    const bool zeigen =
        v && (fImportPoolTyp == iptErstmitglied || fImportPoolTyp == iptZweitmitglied);
    gbDoubletten_->setVisible(zeigen);
    // Emptied before the early return, so that no rows of the previous process remain without
    // their IDs in doubletten_.
    doublettenGrid_->setRowCount(0);
    if (!zeigen)
        return;
    db::Statement st(dm_.FDConnection1(),
                     "SELECT PERSONID, NAMEN, VORNAME, GEBURTSDATUM, VEREINNR, VEREINNAME, PLZ, "
                     "ORT FROM DOUBLETTEN_DLG_ERW2(:N, :V, :G, :S, :P)");
    st.set("N", v->Namen);
    st.set("V", v->Vorname);
    // An unknown birth date is passed to the procedure as NULL.
    st.set("G", v->Geburtsdatum ? db::Value(*v->Geburtsdatum) : db::Value());
    st.set("S", v->Geschlecht == 1 ? 1 : 0);
    st.set("P", v->PLZ);
    st.execute();
    while (st.fetch()) {
        const int r = doublettenGrid_->rowCount();
        doublettenGrid_->insertRow(r);
        // Appended in step with the grid rows; the buttons and doubletteZeigen() rely on row r
        // belonging to entry r.
        doubletten_.push_back(st.value(0).asInt64());
        auto geb = st.value(3);
        zeile(doublettenGrid_, r,
              {q(st.value(1).asStringOr("")), q(st.value(2).asStringOr("")),
               geb.isNull() ? QString() : q(geb.asDate().toGerman()),
               QString::number(st.value(4).asInt64Or(0)), q(st.value(5).asStringOr("")),
               q(st.value(6).asStringOr("")), q(st.value(7).asStringOr(""))});
    }
    st.close();
    if (!doubletten_.empty())
        doublettenGrid_->setCurrentCell(0, 0);
    // Called directly as well, because an empty result selects no cell.
    doubletteZeigen();
}

// Describes the chosen double below the list, with its first club and active pass. With no valid
// row the line is cleared.
void TfrImportPool::doubletteZeigen() {
    const int r = doublettenGrid_->currentRow();
    if (r < 0 || r >= static_cast<int>(doubletten_.size())) {
        lbDoublette_->clear();
        return;
    }
    // The left join keeps persons without a first club in the result. Of several passes with
    // PASSSTATUS 1, the one with the highest PASSDATENID is taken.
    db::Statement st(dm_.FDConnection1(),
                     "SELECT P.NAMEN, P.VORNAME, V.VEREINNR, V.VEREINNAME, (SELECT FIRST 1 "
                     "D.PASSNUMMER FROM PASSDATEN D WHERE D.PERSONID = P.PERSONID AND "
                     "D.PASSSTATUS = 1 ORDER BY D.PASSDATENID DESC) FROM PERSONEN P LEFT JOIN "
                     "VEREINE V ON V.VEREINID = P.ERSTVEREINID WHERE P.PERSONID = :P");
    st.set("P", static_cast<long long>(doubletten_[static_cast<size_t>(r)]));
    st.execute();
    QString text = QStringLiteral("ausgewählte Doublette: ");
    if (st.fetch()) {
        text +=
            q(st.value(0).asStringOr("")) + QStringLiteral(", ") + q(st.value(1).asStringOr(""));
        // Without a club the join delivers NULL, and this part of the text is left out.
        if (!st.value(2).isNull())
            text += QStringLiteral("  Erstverein: %1 %2")
                        .arg(st.value(2).asInt64())
                        .arg(q(st.value(3).asStringOr("")));
        const std::string pass = st.value(4).asStringOr("");
        text += QStringLiteral("  aktiver Pass: ") +
                (pass.empty() ? QStringLiteral("keiner") : q(pass));
    }
    st.close();
    lbDoublette_->setText(text);
}

// ---- messages ------------------------------------------------------------------------------

void TfrImportPool::nachrichtenZaehlen() {
    const auto n = dm_.FDConnection1().scalar("SELECT COUNT(*) FROM NACHRICHTEN").asInt64Or(0);
    lbNachrichten_->setText(QStringLiteral("Nachrichten: %1").arg(n));
}

// Sends the template whose number was typed to the sender of the current process. Text that is not
// a positive number, or a number without a template, sends nothing; the field is emptied in each
// case.
void TfrImportPool::kurzwahlEingabe() {
    bool ok = false;
    const int nr = edKurzwahl_->text().trimmed().toInt(&ok);
    const ImportPoolVorgang* v = vorgang();
    if (ok && nr > 0 && v) {
        // If several templates share a number, the one with the lowest ID is used.
        auto text = dm_.FDConnection1().scalar(
            "SELECT FIRST 1 TEXT FROM NACHRICHTENVORLAGEN WHERE KURZWAHL = :K ORDER BY "
            "NACHRICHTENVORLAGEID",
            {{"K", nr}});
        // Queued as the template stands: the record text above it names the member,
        // and the message window still lets the user edit it before it is sent.
        if (!text.isNull())
            ausfuehren([&] {
                dm_.sendeNachricht(v->RecordText() + "\r\n\r\n" + text.asString(), v->AbsenderNr);
            });
    }
    edKurzwahl_->clear();
    nachrichtenZaehlen();
}

// Lets the user choose a template text and sends it. No choice sends nothing, and a text that
// counts as empty is answered with a notice.
void TfrImportPool::vorlage() {
    const ImportPoolVorgang* v = vorgang();
    if (!v)
        return;
    if (auto text = aktionen_->vorlageWaehlen(*v)) {
        if (NachrichtLeer(*text))
            ui::showInformation(QString::fromUtf8(ImportPoolAktionen::kNachrichtLeer), this);
        else
            ausfuehren([&] { dm_.sendeNachricht(*text, v->AbsenderNr); });
    }
    nachrichtenZaehlen();
}

// ---- actions -------------------------------------------------------------------------------

template <class F>
void TfrImportPool::ausfuehren(F&& f) {
    // Runs a step and shows a std::exception through fehler instead of letting it escape into Qt's
    // event loop. The rest of the step is skipped but the caller goes on, so results have to be
    // kept in variables outside the lambda.
    try {
        f();
    } catch (const std::exception& e) {
        fehler(e.what());
    }
}

// Carries out the action whose caption was clicked, for the current process. The caption alone is
// not enough for some of them, as the same text leads to different methods depending on the kind.
void TfrImportPool::aktion(const QString& text) {
    const ImportPoolVorgang* cur = vorgang();
    if (!cur)
        return;
    // Worked on as a copy, so that the data stays valid even if the list is read again while an
    // action has a dialog open.
    const ImportPoolVorgang v = *cur;
    auto& a = *aktionen_;
    // Stays false if the action declines or throws; the packages are then not reloaded.
    bool geschrieben = false;
    ausfuehren([&] {
        // Inside the guarded step because an invalid birth date throws here. The user sees the
        // message and no action is started.
        const auto sel = auswahlStand();
        if (text == "Datensatz übernehmen")
            geschrieben = a.DatensatzUebernehmen(v, sel);
        else if (text == "Als neues Erstmitglied übernehmen")
            geschrieben = a.AlsNeuesErstmitglied(v, sel);
        else if (text == "Aktuellen Vorgang verwerfen")
            geschrieben = a.VorgangVerwerfen(v);
        else if (text == "Passantrag übernehmen")
            geschrieben = a.PassantragUebernehmen(v, sel);
        else if (text == "Passantrag ablehnen")
            geschrieben = fImportPoolTyp == iptErstmitglied ? a.ErstmitgliedAblehnen(v, sel)
                                                            : a.PassantragAblehnen(v, sel);
        else if (text == "Als Erstmitglied übernehmen")
            geschrieben = fImportPoolTyp == iptErstmitglied
                              ? a.ErstmitgliedAlsErstmitglied(v, sel)
                              : a.ZweitmitgliedAlsErstmitglied(v, sel);
        else if (text == "Als Zweitmitglied übernehmen")
            geschrieben = fImportPoolTyp == iptErstmitglied
                              ? a.ErstmitgliedAlsZweitmitglied(v, sel)
                              : a.ZweitmitgliedAlsZweitmitglied(v, sel);
        else if (text == "Austritt übernehmen")
            geschrieben = a.AustrittUebernehmen(v);
        else if (text == "Verein über Austritt informieren") {
            // The notice goes to the club chosen in the exit tab; without a chosen row nothing is
            // sent.
            const int r = weitereGrid_->currentRow();
            if (r >= 0 && r < static_cast<int>(weitere_.size()))
                geschrieben =
                    a.VereinUeberAustrittInformieren(v, weitere_[static_cast<size_t>(r)].VereinNr);
        } else if (text == "DORV soll entscheiden")
            geschrieben = a.DorvSollEntscheiden(v);
        else if (text == "Vorgang zurückstellen")
            geschrieben = a.VorgangZurueckstellen(v);
    });
    // Counted again in either case, as an action may have queued a message.
    nachrichtenZaehlen();
    // Reloading only after a change keeps the user's edits in the panels when an action was
    // cancelled or failed. The finished process drops out of the list and the next one moves into
    // its place.
    if (geschrieben)
        pakete();
}

// ---- test and probe access -----------------------------------------------------------------

QString TfrImportPool::detailTab() const {
    return details_->tabText(details_->currentIndex());
}

// The caption has to match exactly, blanks included. An unknown caption counts as not visible.
bool TfrImportPool::detailTabSichtbar(const QString& caption) const {
    for (int i = 0; i < details_->count(); ++i)
        if (details_->tabText(i) == caption)
            return details_->isTabVisible(i);
    return false;
}

QString TfrImportPool::hauptTab() const {
    return tabs_->tabText(tabs_->currentIndex());
}

// Asks for the dot's own hidden flag, so the answer is right even if the window or the tab is not
// on screen. The received panel is searched first.
bool TfrImportPool::markerSichtbar(const QString& feld) const {
    for (auto* p : {gemeldet_.get(), eigenPanel_.get()})
        if (auto it = p->marker.find(feld); it != p->marker.end())
            return !it->second->isHidden();
    return false;
}

// Finds a button by its caption among those not hidden themselves, and returns null if there is
// none. A disabled button is found too.
QPushButton* TfrImportPool::knopf(const QString& text) const {
    for (auto* b : findChildren<QPushButton*>())
        if (b->text() == text && !b->isHidden())
            return b;
    return nullptr;
}

// Any number other than 1 gives the own panel.
QGroupBox* TfrImportPool::panelBox(int panel) const {
    return panel == 1 ? gemeldet_->box : eigenPanel_->box;
}

// Fields are known by their label text, such as "Nachname" or "PLZ"; an unknown name gives null.
QLineEdit* TfrImportPool::gemeldetFeld(const QString& feld) const {
    for (auto* e : gemeldet_->box->findChildren<QLineEdit*>())
        if (e->objectName() == feld)
            return e;
    return nullptr;
}

QToolButton* TfrImportPool::gemeldetBearbeiten() const {
    return gemeldet_->bearbeiten;
}

// Saves a changed note and always lets the window close. A failed save is reported and does not
// hold the window open.
bool TfrImportPool::canClose() {
    // The note to the receivers is kept when the window closes.
    if (mitteilungGeaendert_)
        ausfuehren([&] {
            // The statement has no condition, so the note is written to each row of EINSTELLUNGEN;
            // Aktualisieren() reads it back from the first.
            dm_.FDConnection1().execute("UPDATE EINSTELLUNGEN SET MVMITTEILUNG = :M",
                                        {{"M", s(edMitteilung_->toPlainText())}});
            // Reached only if the update did not throw, so a note that could not be saved still
            // counts as changed.
            mitteilungGeaendert_ = false;
        });
    return true;
}

}  // namespace ymo::client::importpool
