/*
 * Shows clubs, districts or regions in a grid; the OrgArt given at construction picks the title,
 * key column, search boxes and grid columns. The first show fills the boxes and runs filtern, and
 * Enter in a box runs it again. A search hands the box texts to liste_, and src_ is synced to the
 * grid only when rows were read. Activating a row either stores its key in fID and closes the
 * window, in the picker, or passes the key to the opener.
 */
#include "client/orgs/TfrOrgListe.h"

#include <QAction>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTreeView>
#include <QVBoxLayout>

#include "client/core/Tdm1.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/Grid.h"

namespace ymo::client::orgs {

namespace {
// Besides the window title, this text ends the grid's name, so each kind of list has a grid name
// of its own, such as "TfrOrgListe.Gaue".
const char* titelVon(OrgArt art) {
    switch (art) {
        case OrgArt::Verein:
            return "Vereine";
        case OrgArt::Gau:
            return "Gaue";
        case OrgArt::Bezirk:
            return "Bezirke";
    }
    return "";
}
// Names the key column that auswahlUebernehmen and zeileGewaehlt read from the current row, so the
// list's query has to deliver it for its kind.
const char* schluesselVon(OrgArt art) {
    switch (art) {
        case OrgArt::Verein:
            return "VEREINID";
        case OrgArt::Gau:
            return "GAUID";
        case OrgArt::Bezirk:
            return "BEZIRKID";
    }
    return "";
}
}  // namespace

TfrOrgListe::TfrOrgListe(Tdm1& dm, OrgArt art, bool Auswahl, QWidget* aOwner)
    : OrgForm(Auswahl ? ui::FormStyle::Normal : ui::FormStyle::MdiChild, aOwner),
      dm_(dm),
      liste_(std::make_unique<OrgListe>(dm, art)),
      auswahl_(Auswahl) {
    setWindowTitle(QString::fromUtf8(titelVon(art)));
    // The source works on the dataset inside liste_. The header declares liste_ before src_, so
    // src_ is destroyed first and does not outlive that dataset.
    src_ = std::make_unique<ui::DataSource>(liste_->qrListe());
    src_->setReadOnly(true);
    auto* l = new QVBoxLayout(this);
    auto* tb = FesteLeiste(l);
    acBeenden_ = tb->addAction(QStringLiteral("Beenden"));
    connect(acBeenden_, &QAction::triggered, this, [this] { close(); });
    if (auswahl_) {
        acAuswahl_ = tb->addAction(QStringLiteral("Auswahl übernehmen"));
        connect(acAuswahl_, &QAction::triggered, this, [this] { auswahlUebernehmen(); });
    }
    // The region list gets no boxes: the three pointers stay null, and filtern then passes an
    // empty list of search fields.
    if (art != OrgArt::Bezirk) {
        auto* box = new QGroupBox(QStringLiteral("Suchen nach Namen oder Nr."));
        auto* f = new QFormLayout(box);
        teBezirk_ = new QLineEdit;
        teBezirk_->setObjectName(QStringLiteral("teBezirk"));
        f->addRow(QStringLiteral("Bezirk:"), teBezirk_);
        teGau_ = new QLineEdit;
        teGau_->setObjectName(QStringLiteral("teGau"));
        f->addRow(QStringLiteral("Gau:"), teGau_);
        if (art == OrgArt::Verein) {
            teVerein_ = new QLineEdit;
            teVerein_->setObjectName(QStringLiteral("teVerein"));
            f->addRow(QStringLiteral("Verein:"), teVerein_);
        }
        // In the district list teVerein_ is still null here, hence the check.
        for (QLineEdit* e : {teBezirk_, teGau_, teVerein_})
            if (e)
                e->installEventFilter(this);
        l->addWidget(box);
    }
    grid_ = new ui::Grid(QStringLiteral("TfrOrgListe.") + QString::fromUtf8(titelVon(art)));
    std::vector<ui::GridColumn> spalten;
    auto sp = [&](const char* f, const char* c) {
        spalten.push_back({QString::fromLatin1(f), QString::fromUtf8(c), {}, false});
    };
    switch (art) {
        case OrgArt::Verein:
            sp("VEREINNR", "VereinNr");
            sp("VEREINNAME", "Vereinname");
            sp("VEREINNAMEKURZ", "VereinnameKurz");
            sp("STRASSE", "Strasse");
            sp("PLZ", "PLZ");
            sp("ORT", "Ort");
            sp("HOMEPAGE", "Homepage");
            break;
        case OrgArt::Gau:
            sp("GAUNR", "GauNr");
            sp("GAUNAME", "Gauname");
            sp("STRASSE", "Strasse");
            sp("PLZ", "PLZ");
            sp("ORT", "Ort");
            break;
        case OrgArt::Bezirk:
            sp("BEZIRKNR", "BezirkNr");
            sp("BEZIRKNAME", "Bezirkname");
            sp("STRASSE", "Strasse");
            sp("PLZ", "PLZ");
            sp("ORT", "Ort");
            break;
    }
    grid_->setColumns(std::move(spalten));
    grid_->setDataSource(src_.get());
    l->addWidget(grid_, 1);
    auto* leer = new QLabel(QString::fromUtf8(OrgListe::LeerText(art)));
    leer->setObjectName(QStringLiteral("lbLeer"));
    l->addWidget(leer);
    connect(src_.get(), &ui::DataSource::reset, leer,
            [this, leer] { leer->setVisible(liste_->qrListe().isEmpty()); });
    connect(grid_, &ui::Grid::rowActivated, this, [this](int) { zeileGewaehlt(); });
    resize(900, 600);
}

// Defined here because the header only forward-declares ui::DataSource, and destroying the
// unique_ptr needs the full type.
TfrOrgListe::~TfrOrgListe() = default;

// Reads the row the list stands on now, not the one remembered in fID. A closed or empty list, an
// unknown field and NULL all give an empty string.
std::string TfrOrgListe::feld(const char* name) const {
    auto& q = liste_->qrListe();
    if (!q.isOpen() || q.isEmpty() || !q.hasField(name))
        return {};
    const db::Value& v = q.value(name);
    return v.isNull() ? std::string() : v.asString();
}

// Which boxes exist depends on the kind of list, so only those are passed on, even when their text
// is empty. gelesen starts as false, so a search that breaks off with an exception leaves the
// source unsynced.
bool TfrOrgListe::filtern() {
    std::vector<OrgSuchfeld> felder;
    if (teBezirk_)
        felder.push_back({OrgArt::Bezirk, teBezirk_->text().toStdString()});
    if (teGau_)
        felder.push_back({OrgArt::Gau, teGau_->text().toStdString()});
    if (teVerein_)
        felder.push_back({OrgArt::Verein, teVerein_->text().toStdString()});
    bool gelesen = false;
    melde([&] { gelesen = liste_->filtern(felder); });
    if (gelesen)
        src_->sync(true);
    return gelesen;
}

// The first search waits for the first show so that it already uses the preset texts. gezeigt_
// keeps later shows from overwriting what the user typed.
void TfrOrgListe::showEvent(QShowEvent* e) {
    OrgForm::showEvent(e);
    if (gezeigt_)
        return;
    gezeigt_ = true;
    for (const OrgSuchfeld& f : OrgListe::Vorbelegung(dm_, art())) {
        if (f.art == OrgArt::Gau && teGau_)
            teGau_->setText(QString::fromStdString(f.text));
        if (f.art == OrgArt::Bezirk && teBezirk_)
            teBezirk_->setText(QString::fromStdString(f.text));
    }
    filtern();
}

// Only the search boxes have this filter installed. The search runs before the focus moves because
// the last step needs the new result: in the district list, Enter in the district box finds
// teVerein_ null and goes to the grid, or stays put when no row was found.
bool TfrOrgListe::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            filtern();
            // The Enter chain: region, district, club, grid.
            if (o == teBezirk_ && teGau_)
                teGau_->setFocus();
            else if (o == teGau_ && teVerein_)
                teVerein_->setFocus();
            else if (!liste_->qrListe().isEmpty())
                grid_->view()->setFocus();
            return true;  // the key itself goes nowhere
        }
    }
    return OrgForm::eventFilter(o, e);
}

// The key goes into fID before the window closes, so a caller that sees Ok can read it through
// ID().
void TfrOrgListe::auswahlUebernehmen() {
    auto& q = liste_->qrListe();
    if (!q.isOpen() || q.isEmpty())
        return;  // nothing taken: the picker stays open
    fID = static_cast<int>(q.value(schluesselVon(art())).asInt64());
    closeWithResult(ui::ModalResult::Ok);
}

// Double use of one gesture: the picker takes the row, the plain list calls the opener, and
// without an opener nothing happens.
void TfrOrgListe::zeileGewaehlt() {
    auto& q = liste_->qrListe();
    if (!q.isOpen() || q.isEmpty())
        return;
    if (auswahl_)
        return auswahlUebernehmen();
    if (!oeffner_)
        return;
    int id = static_cast<int>(q.value(schluesselVon(art())).asInt64());
    // The opener may return null, and then there is nothing to tie to this window. The editor is
    // the context object of the connection, so Qt drops the connection when the editor is
    // destroyed first.
    if (QWidget* editor = oeffner_(id))
        // Editors opened from the list close with it.
        connect(this, &ui::Form::closed, editor, [ed = QPointer<QWidget>(editor)] {
            if (ed)
                ed->close();
        });
}

// Only the club list passes Auswahl on; the other two are fixed to false and so are always MDI
// children.
TfrVereine::TfrVereine(Tdm1& dm, QWidget* aOwner, bool Auswahl)
    : TfrOrgListe(dm, OrgArt::Verein, Auswahl, aOwner) {}

TfrGaue::TfrGaue(Tdm1& dm, QWidget* aOwner) : TfrOrgListe(dm, OrgArt::Gau, false, aOwner) {}

TfrBezirke::TfrBezirke(Tdm1& dm, QWidget* aOwner)
    : TfrOrgListe(dm, OrgArt::Bezirk, false, aOwner) {}

}  // namespace ymo::client::orgs
