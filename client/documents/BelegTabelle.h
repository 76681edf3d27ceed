#pragma once
// The grids of the documents window: a table that says so when it is empty
// ("<keine Belege>" and the like), knows whether a cell is being edited and can
// store or drop that edit; and its tool bar of the usual row actions (first, prior,
// next, last, insert, delete, edit, post, cancel, refresh).

#include <QTableWidget>
#include <QToolBar>
#include <functional>

class QAction;
class QLabel;

namespace ymo::client::belege {

class BelegTabelle : public QTableWidget {
  public:
    BelegTabelle(const char* name, const QStringList& spalten, const QString& leerText);

    QString leerText() const;
    // True while the "empty" line shows.
    bool leerHinweisSichtbar() const;
    // A cell editor is open.
    bool bearbeitet() const { return state() == QAbstractItemView::EditingState; }
    // Opens the editor of the current cell; stores or drops an open edit.
    void bearbeiten();
    void speichern();
    void verwerfen();

  private:
    void hinweisAktualisieren();
    QWidget* editor() const;

    QLabel* leer_;
};

// The row actions of one grid. Moving is done here; what inserting, deleting,
// storing, dropping and reloading mean is the window's business.
class TabellenLeiste : public QToolBar {
  public:
    struct Aktionen {
        std::function<void()> einfuegen, loeschen, bearbeiten, speichern, verwerfen, aktualisieren;
    };
    TabellenLeiste(const char* name, BelegTabelle* tabelle, Aktionen a);

    QAction* aktion(const QString& text) const;
    // Only moving and reloading (a picker changes nothing).
    void nurBlaettern();

  private:
    BelegTabelle* t_;
};

}  // namespace ymo::client::belege
