#pragma once
// The settings window of the workstation: billing method and help boxes (stored at
// once), the mail account (stored with "Speichern"), and the document settings of the
// installation (through edit and post).

#include <QMdiSubWindow>
#include <functional>
#include <memory>

#include "client/billing/Einstellungen.h"
#include "platform/ui/Form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolBar;

namespace ymo::ui {
class DataSource;
class Navigator;
}  // namespace ymo::ui

namespace ymo::client::billing {

class TfrEinstellungen : public ui::Form {
    Q_OBJECT
  public:
    // `methodeGeaendert` runs after the billing method changed (the main window then
    // shows or hides its billing action).
    TfrEinstellungen(Tdm1& dm, std::function<void()> methodeGeaendert, QWidget* parent = nullptr);
    ~TfrEinstellungen() override;

    TEinstellungenDaten& daten() { return *daten_; }
    QTabWidget* tabs() const { return tabs_; }
    QComboBox* cbAbrechnungsMethode() const { return cbMethode_; }
    QCheckBox* cbHilfeBox() const { return cbHilfe_; }
    QLineEdit* edHost() const { return edHost_; }
    QLineEdit* edPort() const { return edPort_; }
    QLineEdit* edUser() const { return edUser_; }
    QLineEdit* edPasswort() const { return edPasswort_; }
    QLineEdit* edAbsender() const { return edAbsender_; }
    QCheckBox* cbSSL() const { return cbSSL_; }
    QPushButton* btnSpeichern() const { return btnSpeichern_; }
    QWidget* dorvZaehler() const { return dorvFeld_; }
    ui::Navigator* navigator() const { return nav_; }
    QToolBar* satzLeiste() const { return satzLeiste_; }

  protected:
    void showEvent(QShowEvent* e) override;
    bool canClose() override;

  private:
    Tdm1& dm_;
    std::function<void()> methodeGeaendert_;
    std::unique_ptr<TEinstellungenDaten> daten_;
    std::unique_ptr<ui::DataSource> src_;
    QTabWidget* tabs_;
    QComboBox* cbMethode_;
    QCheckBox *cbHilfe_, *cbSSL_;
    QLineEdit *edHost_, *edPort_, *edUser_, *edPasswort_, *edAbsender_;
    QPushButton* btnSpeichern_;
    QLabel* dorvLabel_;
    QWidget* dorvFeld_;
    ui::Navigator* nav_;
    QToolBar* satzLeiste_;
    bool fuellt_ = false;
};

}  // namespace ymo::client::billing
