/*
 * Edits the office types of one level at a time, with a tab bar choosing the level. Toolbar
 * actions and form fields work on the same source, src_, which sits on the dataset of typen_. A
 * tab change runs through ebeneGewaehlt: it posts a pending edit, opens the new level, rebuilds
 * the columns and then syncs the source. If the post is refused, the old tab comes back and the
 * level stays open.
 */
#include "client/orgs/TfrStammdatenFunktionaere.h"

#include <QAction>
#include <QFormLayout>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/core/Tdm1.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/DbEditors.h"
#include "platform/ui/Grid.h"

namespace ymo::client::orgs {

namespace {
constexpr const char* kLoeschenFrage = "Wollen Sie wirklich löschen?";
}

TfrStammdatenFunktionaere::TfrStammdatenFunktionaere(Tdm1& dm, QWidget* aOwner)
    : OrgForm(ui::FormStyle::MdiChild, aOwner), dm_(dm), typen_(std::make_unique<FunktTypen>(dm)) {
    setWindowTitle(QStringLiteral("Funktionärsämter"));
    src_ = std::make_unique<ui::DataSource>(typen_->qr());
    auto* l = new QVBoxLayout(this);
    auto* tb = FesteLeiste(l);
    auto* beenden = tb->addAction(QStringLiteral("Beenden"));
    connect(beenden, &QAction::triggered, this, [this] { close(); });
    // Each action added here runs inside melde and is kept in aktionen_, where aktion finds it by
    // its caption. "Beenden" is added directly and is therefore not found there.
    auto add = [&](const char* caption, std::function<void()> f) {
        QAction* a = tb->addAction(QString::fromUtf8(caption));
        connect(a, &QAction::triggered, this, [this, f] { melde(f); });
        aktionen_ << a;
    };
    ui::DataSource* s = src_.get();
    add("Erster", [s] { s->first(); });
    add("Vorheriger", [s] { s->prior(); });
    add("Weiter", [s] { s->next(); });
    add("Letzter", [s] { s->last(); });
    add("Einfügen", [s] { s->append(); });
    // The question comes last in the condition, so the user is asked only when there is a row and
    // no edit is under way.
    add("Löschen", [this, s] {
        if (!s->dataset().isEmpty() && !s->isEditing() && frage(kLoeschenFrage))
            s->remove();
    });
    add("Bearbeiten", [s] {
        if (!s->dataset().isEmpty())
            s->edit();
    });
    add("Übernehmen", [s] { s->post(); });
    add("Abbrechen", [s] { s->cancel(); });
    // Does nothing during an edit, so the row being typed is not read over.
    add("Aktualisieren", [s] {
        if (!s->isEditing())
            s->refresh();
    });
    tabs_ = new QTabBar;
    // The order of the tabs has to match the values of TLizenzTyp, because ebeneGewaehlt casts the
    // tab index to that type.
    for (const char* t : {" Verein ", "  Gau  ", " Bezirk ", " DORV "})
        tabs_->addTab(QString::fromLatin1(t));
    l->addWidget(tabs_);
    grid_ = new ui::Grid(QStringLiteral("TfrStammdatenFunktionaere.Typen"));
    grid_->setDataSource(src_.get());
    l->addWidget(grid_, 1);
    // The row being edited, field by field.
    auto* f = new QFormLayout;
    auto* name = new ui::DbEdit;
    name->setObjectName(QStringLiteral("teFUNKTNAME"));
    name->bind(src_.get(), QStringLiteral("FUNKTNAME"));
    f->addRow(QStringLiteral("Funktionärsbezeichnung:"), name);
    auto* nameW = new ui::DbEdit;
    nameW->setObjectName(QStringLiteral("teFUNKTNAMEW"));
    nameW->bind(src_.get(), QStringLiteral("FUNKTNAMEW"));
    f->addRow(QStringLiteral("Funktionärsbezeichnung(weiblich):"), nameW);
    mehrere_ = new ui::DbCheckBox(QStringLiteral("Mehrere"));
    mehrere_->bind(src_.get(), QStringLiteral("MEHRERE"));
    f->addRow(QString(), mehrere_);
    typ_ = new ui::DbEdit;
    typ_->bind(src_.get(), QStringLiteral("TYP"));
    f->addRow(QStringLiteral("Typ:"), typ_);
    l->addLayout(f);
    auto* leer = new QLabel(QStringLiteral("<keine Funktionäre erfasst>"));
    l->addWidget(leer);
    connect(src_.get(), &ui::DataSource::reset, leer,
            [this, leer] { leer->setVisible(typen_->qr().isOpen() && typen_->qr().isEmpty()); });
    // Connected only now because a QTabBar already emits currentChanged when its first tab is
    // added, at which point the grid and the editors did not exist yet. The first level therefore
    // has to be opened by the explicit call below.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int i) { ebeneGewaehlt(i); });
    ebeneGewaehlt(0);
    resize(800, 500);
}

// Needs the full type of ui::DataSource, which the header only forward-declares.
TfrStammdatenFunktionaere::~TfrStammdatenFunktionaere() = default;

// Compares the whole caption, case included; the result is null when no action matches.
QAction* TfrStammdatenFunktionaere::aktion(const QString& caption) const {
    for (QAction* a : aktionen_)
        if (a->text() == caption)
            return a;
    return nullptr;
}

// A tab bar reports -1 when it has no current tab, and that is ignored.
void TfrStammdatenFunktionaere::ebeneGewaehlt(int index) {
    if (index < 0)
        return;
    // A row being edited is posted before the level changes; a refused post stays.
    if (src_->isEditing() && !melde([this] { src_->post(); })) {
        // Without the blocker, setting the tab back would emit currentChanged and call this method
        // again in the middle of the refused change. typen_ still names the old level because
        // oeffnen has not run.
        QSignalBlocker b(tabs_);
        tabs_->setCurrentIndex(static_cast<int>(typen_->ebene()));
        return;
    }
    const auto ebene = static_cast<TLizenzTyp>(index);
    melde([&] { typen_->oeffnen(ebene); });
    std::vector<ui::GridColumn> spalten = {
        {"FUNKTNAME", "Funktionärsbezeichnung", {}, false},
        {"FUNKTNAMEW", "Funktionärsbezeichnung(weiblich)", {}, false}};
    // The column and its editor follow the same condition: "Mehrere" on the club level, "Typ"
    // there too but only under a DORV licence. Change both places together, or a field shows in
    // the grid without its editor.
    if (ebene == ltVerein) {
        spalten.push_back({"MEHRERE", "Mehrere", {}, true});
        if (dm_.LizenzTyp() == ltDORV)
            spalten.push_back({"TYP", "Typ", {}, false});
    }
    grid_->setColumns(std::move(spalten));
    mehrere_->setVisible(ebene == ltVerein);
    typ_->setVisible(ebene == ltVerein && dm_.LizenzTyp() == ltDORV);
    src_->sync(true);
}

}  // namespace ymo::client::orgs
