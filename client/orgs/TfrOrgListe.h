#pragma once
// The lists of clubs ("Vereine"), districts ("Gaue") and regions ("Bezirke"): one
// window class with the search boxes of its kind. The club list also serves as the
// club picker: a plain modal window that hands back the chosen club.

#include <QLineEdit>
#include <functional>
#include <memory>

#include "client/orgs/OrgForm.h"
#include "client/orgs/OrgListe.h"

class QAction;

namespace ymo::client {
class Tdm1;
}
namespace ymo::ui {
class DataSource;
class Grid;
}  // namespace ymo::ui

namespace ymo::client::orgs {

class TfrOrgListe : public OrgForm {
    Q_OBJECT
  public:
    TfrOrgListe(Tdm1& dm, OrgArt art, bool Auswahl, QWidget* aOwner);
    ~TfrOrgListe() override;

    OrgArt art() const { return liste_->art(); }
    bool auswahl() const { return auswahl_; }

    // Opens the editor for a row's key (set by whoever shows the list; without it a
    // double-click only takes the row in the picker).
    using Oeffner = std::function<QWidget*(int id)>;
    void setOeffner(Oeffner o) { oeffner_ = std::move(o); }

    // Runs the search with the boxes as they stand; false when nothing was read again.
    bool filtern();
    // "Auswahl übernehmen" in the picker.
    void auswahlUebernehmen();

    OrgListe& liste() { return *liste_; }
    ui::Grid* grid() const { return grid_; }
    QLineEdit* teBezirk() const { return teBezirk_; }
    QLineEdit* teGau() const { return teGau_; }
    QLineEdit* teVerein() const { return teVerein_; }
    QAction* acAuswahlUebernehmen() const { return acAuswahl_; }
    QAction* acBeenden() const { return acBeenden_; }

    // The taken row (picker): -1 until a row was taken.
    int ID() const { return fID; }
    std::string feld(const char* name) const;

  protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void zeileGewaehlt();
    Tdm1& dm_;
    std::unique_ptr<OrgListe> liste_;
    std::unique_ptr<ui::DataSource> src_;
    bool auswahl_;
    bool gezeigt_ = false;
    int fID = -1;
    Oeffner oeffner_;
    ui::Grid* grid_ = nullptr;
    QLineEdit* teBezirk_ = nullptr;
    QLineEdit* teGau_ = nullptr;
    QLineEdit* teVerein_ = nullptr;
    QAction* acAuswahl_ = nullptr;
    QAction* acBeenden_ = nullptr;
};

// Club list and club picker.
class TfrVereine : public TfrOrgListe {
    Q_OBJECT
  public:
    TfrVereine(Tdm1& dm, QWidget* aOwner, bool Auswahl);
    int VereinID() const { return ID(); }
    std::string Verein() const { return feld("VEREINNAME"); }
    std::string Strasse() const { return feld("STRASSE"); }
    std::string PLZ() const { return feld("PLZ"); }
    std::string Ort() const { return feld("ORT"); }
};

class TfrGaue : public TfrOrgListe {
    Q_OBJECT
  public:
    TfrGaue(Tdm1& dm, QWidget* aOwner);
};

class TfrBezirke : public TfrOrgListe {
    Q_OBJECT
  public:
    TfrBezirke(Tdm1& dm, QWidget* aOwner);
};

}  // namespace ymo::client::orgs
