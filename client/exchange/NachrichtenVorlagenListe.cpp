/*
 * Shows the message templates in a grid with editors below it and lets the user insert, change,
 * delete and re-read them. Grid, editors and navigator all hang on one data source over the
 * template dataset, so they work on the same current row. Signals of that source lead to
 * zustand(), which sets the empty-list label and the delete action and tells listeners. Since
 * opening and closing act on the dataset directly, both then sync the source and update the
 * navigator. Two helpers convert line breaks between stored and displayed text.
 */
#include "client/exchange/NachrichtenVorlagenListe.h"

#include <QAction>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "platform/ui/DataSource.h"
#include "platform/ui/DbEditors.h"
#include "platform/ui/Grid.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Navigator.h"

namespace ymo::exchange {

QString AlsMemoText(const std::string& text) {
    QString t = QString::fromStdString(text);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

std::string AusMemoText(const QString& text) {
    QString t = text;
    // Existing CR LF pairs are reduced first; otherwise the next step would turn "\r\n" into
    // "\r\r\n".
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return t.toStdString();
}

NachrichtenVorlagenListe::NachrichtenVorlagenListe(db::Connection& conn,
                                                   std::function<bool(const std::string&)> ask,
                                                   QWidget* parent)
    : QWidget(parent), vorlagen_(conn), askYesNo_(std::move(ask)) {
    // Refers to the dataset inside vorlagen_, which is declared before src_ and so is destroyed
    // after it.
    src_ = std::make_unique<ui::DataSource>(vorlagen_.qrVorlagen());
    // A template is changed only after "Bearbeiten" or "Einfügen".
    src_->setAutoEdit(false);
    nav_ = new ui::Navigator(this);
    nav_->setDataSource(src_.get());
    // The delete action below asks its own question, so the navigator's is switched off to avoid
    // asking twice.
    nav_->setConfirmDelete(false);

    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    leiste_ = new QToolBar(this);
    leiste_->setObjectName("tbVorlagen");
    leiste_->setMovable(false);
    leiste_->setFloatable(false);
    // The record actions bring icons, the others only their text: all show the text.
    leiste_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    leiste_->addAction(nav_->insert());
    acLoeschen_ = new QAction(QStringLiteral("Löschen"), this);
    acLoeschen_->setObjectName("acLoeschen");
    connect(acLoeschen_, &QAction::triggered, this, [this] {
        // Nothing is deleted from an empty list or during an edit; without an askYesNo_ function
        // the removal goes ahead unasked.
        if (qrVorlagen().isEmpty() || bearbeitet())
            return;
        if (askYesNo_ && !askYesNo_(kVorlageLoeschenFrage))
            return;
        nav_->remove()->trigger();
    });
    leiste_->addAction(acLoeschen_);
    leiste_->addAction(nav_->edit());
    nav_->post()->setText(QStringLiteral("Übernehmen"));
    leiste_->addAction(nav_->post());
    leiste_->addAction(nav_->cancel());
    // "Aktualisieren" keeps the current template and its key from the generator.
    auto* aktualisieren = new QAction(QStringLiteral("Aktualisieren"), this);
    aktualisieren->setObjectName("acAktualisieren");
    connect(aktualisieren, &QAction::triggered, this, [this] {
        if (!ui::refuseWhileEditing({&qrVorlagen()}, this))
            oeffnen();
    });
    leiste_->addAction(aktualisieren);
    l->addWidget(leiste_);

    grid_ = new ui::Grid("TfrNachrichtenVorlagen.grVorlagen", this);
    grid_->setObjectName("grVorlagen");
    grid_->setColumns(
        {{"KURZWAHL", "Kurzwahl", {}, false}, {"TEXT", "Nachrichtentext", {}, false}});
    grid_->setFilterRowVisible(false);
    grid_->setColumnWidth("KURZWAHL", 80);
    grid_->setColumnWidth("TEXT", 520);
    grid_->view()->setUniformRowHeights(false);
    grid_->view()->setWordWrap(true);
    grid_->setDataSource(src_.get());
    l->addWidget(grid_, 1);
    // Child of the viewport and outside any layout, so it lies over the empty grid area and is
    // placed and sized by hand.
    leer_ = new QLabel(QStringLiteral("<keine Nachrichtenvorlagen>"), grid_->view()->viewport());
    leer_->setObjectName("lbKeineVorlagen");
    leer_->setTextFormat(Qt::PlainText);
    leer_->move(12, 12);
    leer_->adjustSize();

    auto* form = new QFormLayout;
    edKurzwahl_ = new ui::DbEdit(this);
    edKurzwahl_->setObjectName("edKURZWAHL");
    edKurzwahl_->bind(src_.get(), "KURZWAHL");
    meText_ = new ui::DbMemo(this);
    meText_->setObjectName("meTEXT");
    meText_->setMaximumHeight(90);
    meText_->bind(src_.get(), "TEXT");
    form->addRow(QStringLiteral("Kurzwahl:"), edKurzwahl_);
    form->addRow(QStringLiteral("Nachrichtentext:"), meText_);
    l->addLayout(form);

    // A new template is read back with its key in its place in the order.
    connect(nav_->post(), &QAction::triggered, this, [this] {
        // Still editing here means the post did not go through; reading the list again would then
        // lose the user's input.
        if (!bearbeitet())
            oeffnen();
    });
    connect(src_.get(), &ui::DataSource::reset, this, [this] { zustand(); });
    connect(src_.get(), &ui::DataSource::stateChanged, this, [this] { zustand(); });
    connect(src_.get(), &ui::DataSource::currentChanged, this, [this] { zustand(); });
    zustand();
}

NachrichtenVorlagenListe::~NachrichtenVorlagenListe() = default;

void NachrichtenVorlagenListe::oeffnen(bool ersteZeile) {
    try {
        vorlagen_.oeffnen();
        if (ersteZeile)
            qrVorlagen().first();
    } catch (const std::exception& e) {
        ui::showError(QString::fromUtf8(e.what()), this);
    }
    // Also runs after an error, so that the controls follow whatever state the dataset was left
    // in.
    src_->sync(true);
    nav_->updateStates();
    zustand();
}

void NachrichtenVorlagenListe::schliessen() {
    // A pending edit is dropped before closing, not stored.
    if (bearbeitet())
        qrVorlagen().cancel();
    qrVorlagen().close();
    src_->sync(true);
    nav_->updateStates();
    zustand();
}

std::string NachrichtenVorlagenListe::vorlagenText() const {
    // The cast is needed because qrVorlagen() is not const; the dataset is only read here.
    auto& qr = const_cast<NachrichtenVorlagen&>(vorlagen_).qrVorlagen();
    if (!qr.isOpen() || qr.isEmpty())
        return {};
    return qr.value("TEXT").asStringOr("");
}

void NachrichtenVorlagenListe::zustand() {
    // The label stands for an open but empty list; it is hidden for a closed one and while the
    // first template is being entered.
    leer_->setVisible(qrVorlagen().isOpen() && qrVorlagen().isEmpty() && !bearbeitet());
    acLoeschen_->setEnabled(qrVorlagen().isOpen() && !qrVorlagen().isEmpty() && !bearbeitet());
    emit vorlageGewechselt();
}

}  // namespace ymo::exchange
