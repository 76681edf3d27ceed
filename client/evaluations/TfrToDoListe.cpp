/*
 * Shows the to-do entries in a grid with two editors below it and lets the user add, change,
 * delete and follow them to a member. Grid and editors hang on one data source over the rows of
 * liste_, so they share the current row and its edit state. Showing the window opens the list;
 * from then on each action works on the source or the list, reports a failure through zeigeFehler
 * and lets zustand set the buttons anew. A successful save or delete is also passed on to dm_.
 */
#include "client/evaluations/TfrToDoListe.h"

#include <QAction>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QShowEvent>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "platform/ui/DataSource.h"
#include "platform/ui/DbEditors.h"
#include "platform/ui/Grid.h"

namespace ymo::client::auswertung {

namespace {
constexpr const char* kSpeichernZuerst = "Bitte Änderungen zuerst speichern.";
}

// The clock is taken from services_ and not from the parameter, which has been moved from by then.
// So services_ must be declared before liste_ in the class, as members are initialised in the
// order of their declaration. dm is kept by reference and must outlive the window.
TfrToDoListe::TfrToDoListe(Tdm1& dm, Services services, QWidget* parent, ui::FormStyle style)
    : ui::Form(style, parent),
      dm_(dm),
      services_(std::move(services)),
      liste_(std::make_unique<ToDoListe>(
          dm.FDConnection1(), services_.heute ? services_.heute : [&dm] { return dm.now().date; })),
      referenz_(dm.FDConnection1(), dm.LizenzTyp(), dm.LizenzVereinID()) {
    setObjectName("frToDoListe");
    setWindowTitle(QStringLiteral("ToDo Liste"));
    source_ = std::make_unique<ui::DataSource>(liste_->rows());
    // Typing into the list starts no edit: "Bearbeiten" or "Einfügen" does.
    source_->setAutoEdit(false);

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName("dxBarManager1Bar1");
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Takes methods without parameters that return void. uebernehmen returns a bool and close() is
    // inherited, so those two actions are connected by hand.
    auto add = [&](const char* name, const char* text, void (TfrToDoListe::*run)()) {
        QAction* a = bar->addAction(QString::fromUtf8(text));
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
        return a;
    };
    acBeenden_ = bar->addAction(QStringLiteral("Beenden"));
    acBeenden_->setObjectName("acBeenden");
    connect(acBeenden_, &QAction::triggered, this, [this] { close(); });
    acEinfuegen_ = add("DatasetInsert1", "Einfügen", &TfrToDoListe::einfuegen);
    acBearbeiten_ = add("DatasetEdit1", "Bearbeiten", &TfrToDoListe::bearbeiten);
    acUebernehmen_ = bar->addAction(QStringLiteral("Übernehmen"));
    acUebernehmen_->setObjectName("DatasetPost1");
    connect(acUebernehmen_, &QAction::triggered, this, [this] { uebernehmen(); });
    acAbbrechen_ = add("DatasetCancel1", "Abbrechen", &TfrToDoListe::abbrechen);
    acLoeschen_ = add("DatasetDelete1", "Löschen", &TfrToDoListe::loeschen);
    acAktualisieren_ = add("DatasetRefresh1", "Aktualisieren", &TfrToDoListe::aktualisieren);
    acZumMitglied_ = add("acZumMitglied", "zum Mitglied wechseln", &TfrToDoListe::zumMitglied);
    layout->addWidget(bar);

    grid_ = new ui::Grid("cxGridToDo", this);
    grid_->setColumns({{"TODOTEXT", "Text", {}, false},
                       {"ERSTELLTAM", "ErstelltAm", {}, false},
                       {"WIEDERVORLAGEAM", "WiedervorlageAm", {}, false}});
    grid_->setFilterRowVisible(false);
    grid_->setColumnWidth("TODOTEXT", 480);
    grid_->setColumnWidth("ERSTELLTAM", 110);
    grid_->setColumnWidth("WIEDERVORLAGEAM", 130);
    // Multi-line texts show whole: every row as high as its text.
    grid_->view()->setUniformRowHeights(false);
    grid_->view()->setWordWrap(true);
    grid_->view()->setTextElideMode(Qt::ElideRight);
    grid_->view()->header()->setSectionsMovable(false);
    grid_->setDataSource(source_.get());
    layout->addWidget(grid_, 1);

    // A child of the viewport, so it lies over the area of the rows and needs no place in the
    // layout; zustand decides when it is seen.
    lbKeine_ = new QLabel(QStringLiteral("<keine Einträge>"), grid_->view()->viewport());
    lbKeine_->setObjectName("lbKeineEintraege");
    // Plain text makes sure the angle brackets are shown and not read as a tag.
    lbKeine_->setTextFormat(Qt::PlainText);
    lbKeine_->move(12, 12);
    lbKeine_->adjustSize();

    auto* form = new QFormLayout;
    meText_ = new ui::DbMemo(this);
    meText_->setObjectName("meTodoText");
    meText_->setMaximumHeight(90);
    meText_->bind(source_.get(), "TODOTEXT");
    deWiedervorlage_ = new ui::DbDateEdit(this);
    deWiedervorlage_->setObjectName("deWiedervorlageAm");
    deWiedervorlage_->bind(source_.get(), "WIEDERVORLAGEAM");
    form->addRow(QStringLiteral("Text:"), meText_);
    form->addRow(QStringLiteral("Wiedervorlage am:"), deWiedervorlage_);
    layout->addLayout(form);

    // Moving to another row, starting or ending an edit and changing a value can each alter which
    // actions are allowed, so all four signals lead to the same recalculation.
    connect(source_.get(), &ui::DataSource::reset, this, [this] { zustand(); });
    connect(source_.get(), &ui::DataSource::currentChanged, this, [this] { zustand(); });
    connect(source_.get(), &ui::DataSource::stateChanged, this, [this] { zustand(); });
    connect(source_.get(), &ui::DataSource::rowChanged, this, [this] { zustand(); });
    resize(760, 520);
    // No signal has come yet, so the first state is set by hand; while the list is closed, this
    // disables inserting, editing, deleting and refreshing.
    zustand();
}

TfrToDoListe::~TfrToDoListe() = default;

// Reads the list again whenever the program shows the window. A spontaneous event comes from the
// window system, for example after minimising, and causes no reload; neither does a running edit,
// whose typed text must stay.
void TfrToDoListe::showEvent(QShowEvent* event) {
    ui::Form::showEvent(event);
    if (event->spontaneous() || source_->isEditing())
        return;
    try {
        liste_->oeffnen();
        source_->sync(true);
    } catch (const std::exception& e) {
        zeigeFehler(e);
    }
    zustand();
}

bool TfrToDoListe::canClose() {
    // Typed text is not lost silently: it is saved, or the window stays open.
    return !source_->isEditing() || uebernehmen();
}

// Derives every button from three facts: list open, row present, edit running. An open, empty list
// outside an edit leaves only "Einfügen" and "Aktualisieren" of the data actions enabled and shows
// the label. The test for open comes first, so a closed dataset is not asked whether it is empty.
void TfrToDoListe::zustand() {
    db::Dataset& ds = liste_->rows();
    const bool offen = ds.isOpen();
    const bool edit = source_->isEditing();
    const bool zeile = offen && !ds.isEmpty();
    acEinfuegen_->setEnabled(offen && !edit);
    acBearbeiten_->setEnabled(zeile && !edit);
    acUebernehmen_->setEnabled(edit);
    acAbbrechen_->setEnabled(edit);
    acLoeschen_->setEnabled(zeile && !edit);
    acAktualisieren_->setEnabled(offen && !edit);
    // Stays enabled during an edit, so that zumMitglied can tell the user to save first. Entries
    // without a reference have no member to go to.
    acZumMitglied_->setEnabled((zeile || edit) && !ds.value("REFERENZTYP").isNull());
    lbKeine_->setVisible(offen && ds.isEmpty() && !edit);
}

void TfrToDoListe::zeigeFehler(const std::exception& e) {
    if (services_.showError)
        services_.showError(e.what());
}

// A running edit is saved first; if that fails, its row stays in edit and no new one is started.
// The new row is made by liste_ and not by the source, so the source has to be synchronised
// afterwards for grid and editors to follow.
void TfrToDoListe::einfuegen() {
    if (source_->isEditing() && !uebernehmen())
        return;
    try {
        liste_->einfuegen();
        source_->sync();
    } catch (const std::exception& e) {
        zeigeFehler(e);
    }
    zustand();
    meText_->setFocus();
}

// The explicit way into an edit, needed because the source does not start one on typing.
void TfrToDoListe::bearbeiten() {
    try {
        source_->edit();
    } catch (const std::exception& e) {
        zeigeFehler(e);
    }
    zustand();
    meText_->setFocus();
}

// True means that no edit is pending any more, which includes the case that there was none;
// einfuegen and canClose rely on this to go on.
bool TfrToDoListe::uebernehmen() {
    if (!source_->isEditing())
        return true;
    try {
        source_->post();
    } catch (const std::exception& e) {
        // The row stays in edit, nothing is written.
        zeigeFehler(e);
        zustand();
        return false;
    }
    zustand();
    // Reached only after a successful save, so a refused one announces no change.
    dm_.ToDoGeaendert();
    return true;
}

// Nothing stored has changed, so dm_ is not notified as it is after a save or delete.
void TfrToDoListe::abbrechen() {
    try {
        source_->cancel();
    } catch (const std::exception& e) {
        zeigeFehler(e);
    }
    zustand();
}

// Checks the state itself and not just through the disabled button, as it can also be called
// directly. The question comes after these checks, and without a service to ask it nothing is
// deleted.
void TfrToDoListe::loeschen() {
    db::Dataset& ds = liste_->rows();
    if (!ds.isOpen() || ds.isEmpty() || source_->isEditing())
        return;
    if (!services_.askYesNo || !services_.askYesNo(kLoeschenFrage))
        return;
    try {
        source_->remove();
    } catch (const std::exception& e) {
        zeigeFehler(e);
        zustand();
        // Leaves before the notification below, since the entry was not removed.
        return;
    }
    zustand();
    dm_.ToDoGeaendert();
}

// Does the same reload as showing the window, and likewise leaves a running edit alone.
void TfrToDoListe::aktualisieren() {
    if (source_->isEditing())
        return;
    try {
        liste_->oeffnen();
        source_->sync(true);
    } catch (const std::exception& e) {
        zeigeFehler(e);
    }
    zustand();
}

// The missing reference is checked before the edit state, so an entry without one gives no message
// even while it is being edited.
void TfrToDoListe::zumMitglied() {
    db::Dataset& ds = liste_->rows();
    if (!ds.isOpen() || ds.value("REFERENZTYP").isNull())
        return;
    if (source_->isEditing()) {
        if (services_.showError)
            services_.showError(kSpeichernZuerst);
        return;
    }
    try {
        // Type and ID together name the target. Without a positive PersonID the member window is
        // not called, and the user gets no message.
        const MitgliedZiel z = referenz_.aufloesen(ds.value("REFERENZTYP"), ds.value("REFERENZID"));
        if (z.PersonID > 0 && services_.mitgliedBearbeiten)
            services_.mitgliedBearbeiten(z);
    } catch (const std::exception& e) {
        zeigeFehler(e);
    }
}

}  // namespace ymo::client::auswertung
