/*
 * Shows the PASSVERWALTUNG table in a read-only grid with a single button to close the window. The
 * constructor only sets the query and binds the grid through source_; the rows are read in
 * showEvent(), so creating the window does not yet run the query.
 */
#include "client/passes/TfrPassVerwaltung.h"

#include <QAction>
#include <QShowEvent>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/ui/DataSource.h"
#include "platform/ui/Grid.h"

namespace ymo::client::passprod {

TfrPassVerwaltung::TfrPassVerwaltung(db::Connection& conn,
                                     std::function<void(const std::string&)> showError,
                                     QWidget* parent, ui::FormStyle style)
    : ui::Form(style, parent), liste_(conn), showError_(std::move(showError)) {
    setObjectName("frPassVerwaltung");
    setWindowTitle(QStringLiteral("Passverwaltung"));
    // Rows with the same EINGANG are ordered by PASSNUMMER, which keeps their order stable between
    // two reads.
    liste_.setSql("SELECT * FROM PASSVERWALTUNG ORDER BY EINGANG DESC, PASSNUMMER");
    source_ = std::make_unique<ui::DataSource>(liste_);
    source_->setReadOnly(true);

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName("dxBarManager1Bar1");
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    acBeenden_ = bar->addAction(QStringLiteral("Beenden"));
    acBeenden_->setObjectName("acBeenden");
    connect(acBeenden_, &QAction::triggered, this, [this] { close(); });
    layout->addWidget(bar);

    grid_ = new ui::Grid("cxGridPassverwaltung", this);
    grid_->setColumns({{"PASSNUMMER", "Passnummer", {}, false},
                       {"PRODUKTIONSDATUM", "Produktionsdatum", {}, false},
                       {"EINGANG", "Eingangsdatum", {}, false},
                       {"AUSGANG", "Ausgangsdatum", {}, false},
                       {"HERKUNFT", "Herkunft", {}, false},
                       {"EMAILDATUM", "E-Maildatum", {}, false}});
    grid_->setFilterRowVisible(false);
    grid_->setDataSource(source_.get());
    layout->addWidget(grid_, 1);
    resize(760, 480);
}

TfrPassVerwaltung::~TfrPassVerwaltung() = default;

// Reads the log again each time the program shows the window. An error goes to showError_ if one
// was given, and the window stays open.
void TfrPassVerwaltung::showEvent(QShowEvent* event) {
    ui::Form::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; they need no new query.
    if (event->spontaneous())
        return;
    try {
        // The dataset is closed first so that open() runs the query again, and sync(true) then
        // brings the grid in line with the new rows.
        liste_.close();
        liste_.open();
        source_->sync(true);
    } catch (const std::exception& e) {
        if (showError_)
            showError_(e.what());
    }
}

}  // namespace ymo::client::passprod
