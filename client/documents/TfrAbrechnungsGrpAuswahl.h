#pragma once
// The dialog that starts a club billing run: member types to bill, the year, the
// price lists these types use, and a warning list of members no price list covers.

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "client/documents/AbrechnungsGrpAuswahl.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace ymo::client {
class Tdm1;
}

namespace ymo::client::belege {

class TfrAbrechnungsGrpAuswahl : public QDialog {
    Q_OBJECT
  public:
    TfrAbrechnungsGrpAuswahl(Tdm1& dm, QWidget* parent = nullptr);
    ~TfrAbrechnungsGrpAuswahl() override;

    // Results after OK.
    int fAbrechnungsJahr = 0;
    std::string fBezeichnung;
    std::string GetMitgliedsTypen() const;

    QListWidget* typen() const { return typen_; }
    QLineEdit* jahrFeld() const { return jahr_; }
    QListWidget* preislisten() const { return preislisten_; }
    QTableWidget* ohneZuordnung() const { return ohne_; }
    QStackedWidget* seiten() const { return seiten_; }
    QPushButton* btnUebernehmen() const { return uebernehmen_; }
    QPushButton* btnUebernehmen2() const { return uebernehmen2_; }
    QPushButton* btnDrucken() const { return drucken_; }

    // "Übernehmen" on page one; nothing while no price list is shown.
    void acUebernehmen();
    void UpdatePreislisten();

  private:
    std::vector<int> angehakt() const;
    void drucken();

    Tdm1& dm_;
    AbrechnungsGrpAuswahl daten_;
    std::string letzteListe_ = "?";
    std::vector<AbrechnungsGrpAuswahl::Mitglied> ohneListe_;
    QStackedWidget* seiten_;
    QListWidget *typen_, *preislisten_;
    QLineEdit* jahr_;
    QTableWidget* ohne_;
    QPushButton *uebernehmen_, *uebernehmen2_, *drucken_;
};

}  // namespace ymo::client::belege
