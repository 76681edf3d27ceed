#pragma once
// The to-do list: every TODO row, added, edited and deleted here, and the jump from
// an entry to the member it concerns. The rows and their checks live in ToDoListe,
// the reference's resolution in ToDoReferenz.

#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include <QMdiSubWindow>  // Form::subWindow() needs the complete type
#include "client/evaluations/ToDoListe.h"
#include "client/core/Tdm1.h"
#include "platform/ui/Form.h"

class QAction;
class QDateEdit;
class QLabel;

namespace ymo::ui {
class DataSource;
class DbDateEdit;
class DbMemo;
class Grid;
}  // namespace ymo::ui

namespace ymo::client::auswertung {

class TfrToDoListe : public ui::Form {
    Q_OBJECT
  public:
    // What the window needs of the outside world; the program gives message boxes
    // and the main window's member editor.
    struct Services {
        std::function<bool(const std::string&)> askYesNo;
        std::function<void(const std::string&)> showError;
        std::function<void(const MitgliedZiel&)> mitgliedBearbeiten;
        std::function<db::Date()> heute;
    };
    TfrToDoListe(Tdm1& dm, Services services, QWidget* parent = nullptr,
                 ui::FormStyle style = ui::FormStyle::MdiChild);
    ~TfrToDoListe() override;

    static constexpr const char* kLoeschenFrage = "Wollen Sie wirklich löschen?";

    ToDoListe& liste() { return *liste_; }
    ui::Grid* grid() const { return grid_; }
    ui::DbMemo* textEditor() const { return meText_; }
    ui::DbDateEdit* wiedervorlageEditor() const { return deWiedervorlage_; }
    QLabel* keineEintraege() const { return lbKeine_; }
    QAction* acBeenden() const { return acBeenden_; }
    QAction* acEinfuegen() const { return acEinfuegen_; }
    QAction* acBearbeiten() const { return acBearbeiten_; }
    QAction* acUebernehmen() const { return acUebernehmen_; }
    QAction* acAbbrechen() const { return acAbbrechen_; }
    QAction* acLoeschen() const { return acLoeschen_; }
    QAction* acAktualisieren() const { return acAktualisieren_; }
    QAction* acZumMitglied() const { return acZumMitglied_; }

  protected:
    void showEvent(QShowEvent* event) override;
    bool canClose() override;

  private:
    void einfuegen();
    void bearbeiten();
    bool uebernehmen();
    void abbrechen();
    void loeschen();
    void aktualisieren();
    void zumMitglied();
    void zustand();
    void zeigeFehler(const std::exception& e);

    Tdm1& dm_;
    Services services_;
    std::unique_ptr<ToDoListe> liste_;
    std::unique_ptr<ui::DataSource> source_;
    ToDoReferenz referenz_;
    ui::Grid* grid_ = nullptr;
    ui::DbMemo* meText_ = nullptr;
    ui::DbDateEdit* deWiedervorlage_ = nullptr;
    QLabel* lbKeine_ = nullptr;
    QAction *acBeenden_, *acEinfuegen_, *acBearbeiten_, *acUebernehmen_, *acAbbrechen_,
        *acLoeschen_, *acAktualisieren_, *acZumMitglied_;
};

}  // namespace ymo::client::auswertung
