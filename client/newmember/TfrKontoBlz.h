#pragma once
// The account-number dialog: a German account number and bank code become IBAN, BIC
// and bank name through the converter program.

#include <QDialog>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

namespace ymo::client::neumitglied {

class TfrKontoBlz : public QDialog {
    Q_OBJECT
  public:
    TfrKontoBlz(std::string programmOrdner, QWidget* owner = nullptr);

    QString fIBAN, fBIC, fBankname;

    QLineEdit* teKonto() const { return teKonto_; }
    QLineEdit* teBlz() const { return teBlz_; }
    QPushButton* btUebernehmen() const { return btUebernehmen_; }
    // Messages to the user; a message box unless a test listens.
    std::function<void(const QString&)> melde;

  private:
    void uebernehmen();

    std::string programmOrdner_;
    QLineEdit *teKonto_, *teBlz_;
    QPushButton *btUebernehmen_, *btAbbrechen_;
};

}  // namespace ymo::client::neumitglied
