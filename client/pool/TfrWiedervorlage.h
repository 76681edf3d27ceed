#pragma once
// The small modal dialog that asks for how many days an open process of the import
// pool is put aside. Accepted only with a number of days greater than 0.

#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;

namespace ymo::client::importpool {

class TfrWiedervorlage : public QDialog {
    Q_OBJECT
  public:
    explicit TfrWiedervorlage(QWidget* owner = nullptr);

    // The chosen number of days; 0 until a button chose one.
    int Tage() const { return fTage; }

    // How a refusal reaches the user; the information box unless a caller replaces it.
    std::function<void(const QString&)> meldung;

    QLineEdit* edTage() const { return edTage_; }
    QPushButton* knopf(const QString& text) const;

  private:
    void waehle(int tage);
    void inXTagen();

    int fTage = 0;
    QLineEdit* edTage_ = nullptr;
};

}  // namespace ymo::client::importpool
