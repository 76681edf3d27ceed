#pragma once
// Asks for the year of the club's annual report before it is built: the current
// year is offered, any year from the first one with fee classes up to next year
// may be chosen.

#include <QDialog>

class QSpinBox;

namespace ymo::client::jahresmeldung {

class TfrMeldejahr : public QDialog {
    Q_OBJECT
  public:
    TfrMeldejahr(int aktuellesJahr, QWidget* parent = nullptr);
    int Meldejahr() const;
    QSpinBox* sbMeldejahr() const { return jahr_; }

  private:
    QSpinBox* jahr_ = nullptr;
};

}  // namespace ymo::client::jahresmeldung
