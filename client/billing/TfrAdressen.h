#pragma once
// The address book of document recipients that are neither persons nor clubs. The
// documents window opens it as its modal picker; `AdresseID` stays -1 until an
// address is taken with "Auswahl übernehmen".

#include <QMdiSubWindow>
#include <memory>
#include <string>

#include "client/billing/AbrechnungStammdaten.h"
#include "platform/ui/Form.h"

class QAction;
class QLineEdit;

namespace ymo::ui {
class DataSource;
class Grid;
class Navigator;
}  // namespace ymo::ui

namespace ymo::client::billing {

class TfrAdressen : public ui::Form {
    Q_OBJECT
  public:
    TfrAdressen(Tdm1& dm, bool Auswahl, QWidget* parent = nullptr);
    ~TfrAdressen() override;

    int AdresseID() const { return adresseId_; }
    // The current row of the list.
    std::string Empfaenger() const;
    std::string Zusatz() const;
    std::string Strasse() const;
    std::string PLZ() const;
    std::string Ort() const;

    TAdressenDaten& daten() { return *daten_; }
    QLineEdit* teSuche() const { return teSuche_; }
    QAction* acAuswahl() const { return acAuswahl_; }
    ui::Grid* grAdressen() const { return grid_; }
    ui::Navigator* navigator() const { return nav_; }

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    std::string feld(const char* name) const;
    void uebernehmen();

    std::unique_ptr<TAdressenDaten> daten_;
    std::unique_ptr<ui::DataSource> src_;
    QLineEdit* teSuche_;
    QAction* acAuswahl_;
    ui::Grid* grid_;
    ui::Navigator* nav_;
    int adresseId_ = -1;
};

}  // namespace ymo::client::billing
