#pragma once
// The assignment dialog: a new holder for an office of a club, district, region or the
// federation office, or the replacement of the current one. Modal; closing it by the
// window's button counts as "Abbrechen".

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>

#include "client/members/PersonPicker.h"
#include "client/orgs/Funktionaere.h"
#include "client/orgs/OrgForm.h"

class QLabel;

namespace ymo::client {
class Tdm1;
}

namespace ymo::client::orgs {

class TfrFunktionaer : public OrgForm, public members::TPersonIDEmpfaenger {
    Q_OBJECT
  public:
    TfrFunktionaer(Tdm1& dm, QWidget* Owner, int ID, TLizenzTyp lTyp);
    ~TfrFunktionaer() override;

    void setFunktTyp(std::int64_t aFunktTypID);
    void setPersonID(std::int64_t PersonID) override;
    void setPersonIDalt(std::int64_t PersonID) { z_.setPersonIDalt(PersonID); }

    // How "Suchen" and "Eingeben" get their person; by default the member list as
    // picker and the person entry dialog (tests hand a person in directly).
    using PersonQuelle = std::function<std::int64_t()>;
    void setSuche(PersonQuelle s) { suche_ = std::move(s); }
    void setEingabe(PersonQuelle e) { eingabe_ = std::move(e); }

    FunktionaerZuweisung& zuweisung() { return z_; }
    QComboBox* cbFunktion() const { return cbFunktion_; }
    QLineEdit* teVon() const { return teVon_; }
    QLineEdit* teBis() const { return teBis_; }
    QPushButton* btnSuchen() const { return btnSuchen_; }
    QPushButton* btnEingeben() const { return btnEingeben_; }
    QPushButton* btnUebernehmen() const { return btnUebernehmen_; }
    QPushButton* btnAbbrechen() const { return btnAbbrechen_; }
    QLabel* lbNachname() const { return lbNachname_; }

    void uebernehmen();
    void abbrechen();

  protected:
    void showEvent(QShowEvent* e) override;
    bool canClose() override;

  private:
    void typGewaehlt(int index);
    void personZeigen();
    Tdm1& dm_;
    int fID;
    TLizenzTyp flTyp;
    FunktionaerZuweisung z_;
    bool gezeigt_ = false;
    PersonQuelle suche_, eingabe_;
    QComboBox* cbFunktion_ = nullptr;
    QLineEdit *teVon_ = nullptr, *teBis_ = nullptr;
    QLabel *lbNachname_ = nullptr, *lbVorname_ = nullptr, *lbGeburtsdatum_ = nullptr,
           *lbGeschlecht_ = nullptr, *lbStrasse_ = nullptr, *lbPlzOrt_ = nullptr,
           *lbErstverein_ = nullptr;
    QPushButton *btnSuchen_ = nullptr, *btnEingeben_ = nullptr, *btnUebernehmen_ = nullptr,
                *btnAbbrechen_ = nullptr;
};

}  // namespace ymo::client::orgs
