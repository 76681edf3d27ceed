#pragma once
// The list of message templates with its record tool bar, as the template window and
// the pass release dialog both show it: the grid "Kurzwahl" / "Nachrichtentext", the
// editors of the current template below it, "Einfügen", "Löschen" (after the
// question), "Bearbeiten", "Übernehmen", "Abbrechen" and "Aktualisieren".

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "client/exchange/Nachrichten.h"

class QAction;
class QLabel;
class QToolBar;

namespace ymo::ui {
class DataSource;
class DbEdit;
class DbMemo;
class Grid;
class Navigator;
}  // namespace ymo::ui

namespace ymo::exchange {

class NachrichtenVorlagenListe : public QWidget {
    Q_OBJECT
  public:
    // `askYesNo` asks the delete question; true for "Ja".
    NachrichtenVorlagenListe(ymo::db::Connection& conn,
                             std::function<bool(const std::string&)> askYesNo,
                             QWidget* parent = nullptr);
    ~NachrichtenVorlagenListe() override;

    NachrichtenVorlagen& vorlagen() { return vorlagen_; }
    ymo::db::Dataset& qrVorlagen() { return vorlagen_.qrVorlagen(); }
    ui::DataSource* quelle() const { return src_.get(); }
    ui::Navigator* navigator() const { return nav_; }
    ui::Grid* grid() const { return grid_; }
    QToolBar* leiste() const { return leiste_; }
    QLabel* keineVorlagen() const { return leer_; }
    QAction* acLoeschen() const { return acLoeschen_; }
    ui::DbEdit* kurzwahlEditor() const { return edKurzwahl_; }
    ui::DbMemo* textEditor() const { return meText_; }

    // Opens the list or reads it again; `ersteZeile` goes to the first template.
    // An error is shown, not raised.
    void oeffnen(bool ersteZeile = false);
    void schliessen();
    bool bearbeitet() const { return vorlagen_.bearbeitet(); }
    // The text of the current template ("" without one).
    std::string vorlagenText() const;

  signals:
    // Another template became current, the list was read again, or editing began or
    // ended.
    void vorlageGewechselt();

  private:
    void zustand();

    NachrichtenVorlagen vorlagen_;
    std::function<bool(const std::string&)> askYesNo_;
    std::unique_ptr<ui::DataSource> src_;
    ui::Navigator* nav_;
    ui::Grid* grid_;
    QLabel* leer_;
    QToolBar* leiste_;
    QAction* acLoeschen_;
    ui::DbEdit* edKurzwahl_;
    ui::DbMemo* meText_;
};

// Memo texts are shown with plain line breaks and stored with CR LF, as the queue and
// the templates keep them.
QString AlsMemoText(const std::string& text);
std::string AusMemoText(const QString& text);

}  // namespace ymo::exchange
