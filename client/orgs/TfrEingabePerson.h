#pragma once
// Entering a person without membership for an office (club office types with TYP 1):
// person, address and contacts, written in one transaction. Surname, first name, sex
// and birth date are required.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <cstdint>

#include "client/orgs/Funktionaere.h"
#include "client/orgs/OrgForm.h"

namespace ymo::client {
class Tdm1;
}

namespace ymo::client::orgs {

class TfrEingabePerson : public OrgForm {
    Q_OBJECT
  public:
    TfrEingabePerson(Tdm1& dm, QWidget* Owner);

    // The new person's key after OK; 0 until saved.
    std::int64_t fPErsonID = 0;

    // What the fields say now.
    EingabePersonDaten daten() const;
    void uebernehmen();
    void kontaktEinfuegen();
    void kontaktLoeschen();

    QLineEdit *teNachname = nullptr, *teVorname = nullptr, *teTitel = nullptr,
              *teGeburtsdatum = nullptr, *teStrasse = nullptr, *tePLZ = nullptr, *teLand = nullptr;
    QComboBox *cbGeschlecht = nullptr, *cbOrt = nullptr;
    QTableWidget* tblKontakte = nullptr;
    QPushButton *btnUebernehmen = nullptr, *btnAbbrechen = nullptr;

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    Tdm1& dm_;
};

}  // namespace ymo::client::orgs
