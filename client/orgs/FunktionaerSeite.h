#pragma once
// The officials page of the club, district and region editors and the body of the
// federation officials window: the grid of terms (current or all, grouped by office),
// its toolbar, and the holder's contacts and address. Adding and replacing go through
// the assignment dialog; "Entfernen" ends the term yesterday.

#include <QWidget>
#include <functional>
#include <memory>

#include "client/orgs/Funktionaere.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace ymo::client {
class Tdm1;
}
namespace ymo::ui {
class DataSource;
class Grid;
}  // namespace ymo::ui

namespace ymo::client::orgs {

class OrgForm;

class FunktionaerSeite : public QWidget {
    Q_OBJECT
  public:
    struct Optionen {
        bool amtEmail = false;  // the group "E-Mail (Funktionärsamt)"
        const char* ersetzen = "Ersetzen";
        const char* bearbeiten = "Funktionär bearbeiten";
    };
    FunktionaerSeite(Tdm1& dm, OrgForm& form, TLizenzTyp ebene, int orgID, bool bearbeitbar,
                     Optionen opt);
    ~FunktionaerSeite() override;

    FunktionaerListe& liste() { return *liste_; }
    ui::Grid* grid() const { return grid_; }
    ui::Grid* kontakte() const { return kontakte_; }
    QAction* acHinzufuegen() const { return acHinzufuegen_; }
    QAction* acErsetzen() const { return acErsetzen_; }
    QAction* acEntfernen() const { return acEntfernen_; }
    QAction* acBearbeiten() const { return acBearbeiten_; }
    QAction* acHistorie() const { return acHistorie_; }
    QLineEdit* teAmtEmail() const { return teEmail_; }
    QAction* acEmailSpeichern() const { return acEmailPost_; }
    QLabel* anschrift() const { return anschrift_; }
    QWidget* leiste() const { return leiste_; }

    void lesen();
    void hinzufuegen();
    void ersetzen();
    void entfernen();

  signals:
    // The current official changed (or the list was read again).
    void zeileGewechselt();

  private:
    void zuweisen(bool ersetzen);
    void zeileGeaendert();
    Tdm1& dm_;
    OrgForm& form_;
    TLizenzTyp ebene_;
    int orgID_;
    bool bearbeitbar_;
    std::unique_ptr<FunktionaerListe> liste_;
    std::unique_ptr<ui::DataSource> src_, srcKontakte_;
    ui::Grid* grid_ = nullptr;
    ui::Grid* kontakte_ = nullptr;
    QWidget* leiste_ = nullptr;
    QAction *acHinzufuegen_ = nullptr, *acErsetzen_ = nullptr, *acEntfernen_ = nullptr,
            *acBearbeiten_ = nullptr, *acHistorie_ = nullptr;
    QLineEdit* teEmail_ = nullptr;
    QAction *acEmailEdit_ = nullptr, *acEmailPost_ = nullptr, *acEmailCancel_ = nullptr,
            *acEmailRefresh_ = nullptr;
    QLabel* anschrift_ = nullptr;
};

}  // namespace ymo::client::orgs
