#pragma once
// "DORV Funktionäre": the officials of the federation office with address, contacts
// and photo. Every installation looks them up; only the federation changes them.

#include <QLabel>
#include <functional>

#include "client/orgs/OrgForm.h"

class QAction;

namespace ymo::client {
class Tdm1;
}

namespace ymo::client::orgs {

class FunktionaerSeite;

class TfrDORVFunktionaere : public OrgForm {
    Q_OBJECT
  public:
    TfrDORVFunktionaere(Tdm1& dm, QWidget* aOwner);

    FunktionaerSeite* seite() const { return seite_; }
    QLabel* bild() const { return bild_; }
    QAction* acBildEinfuegen() const { return acBildEinfuegen_; }
    QAction* acBildLoeschen() const { return acBildLoeschen_; }
    // The file chosen for "Bild einfügen" (tests give one; by default the file dialog).
    void setDateiWahl(std::function<QString()> w) { dateiWahl_ = std::move(w); }

    void bildEinfuegen();
    void bildLoeschen();

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void bildZeigen();
    Tdm1& dm_;
    FunktionaerSeite* seite_ = nullptr;
    QLabel* bild_ = nullptr;
    QAction *acBildEinfuegen_ = nullptr, *acBildLoeschen_ = nullptr;
    std::function<QString()> dateiWahl_;
};

}  // namespace ymo::client::orgs
