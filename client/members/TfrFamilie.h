#pragma once
// The family dialog: all families with their members and a search over all
// persons, or (single-family mode, from the member editor) one family and the
// search. The rules are in TFamilieDaten.

#include <QDialog>
#include <memory>

#include "client/core/Tdm1.h"
#include "client/members/FamilieDaten.h"

class QAction;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace ymo::ui {
class DataSource;
class Grid;
}  // namespace ymo::ui

namespace ymo::client::members {

class TfrFamilie : public QDialog {
    Q_OBJECT
  public:
    explicit TfrFamilie(Tdm1& dm, QWidget* parent = nullptr);
    ~TfrFamilie() override;

    TFamilieDaten& daten() { return *daten_; }
    void setFamilienGrp(std::int64_t grp);
    void setNamen(const std::string& namen);
    void setEinFamilienAnzeige(bool on);

    QLineEdit* teSuche() const { return teSuche_; }
    QPushButton* btnHinzufuegen() const { return btnHinzu_; }
    QPushButton* btnEntfernen() const { return btnEntfernen_; }
    QPushButton* btnNeueFamilie() const { return btnNeu_; }
    QPushButton* btnPostempfaenger() const { return btnPost_; }
    ui::Grid* grSuche() const { return grSuche_; }
    ui::Grid* grFamilie() const { return grFamilie_; }
    ui::Grid* grAlleFamilien() const { return grAlle_; }

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void melde(const std::function<void()>& f);
    void syncAlle();

    std::unique_ptr<TFamilieDaten> daten_;
    std::unique_ptr<ui::DataSource> alleSrc_, familieSrc_, sucheSrc_;
    QGroupBox* gbAlle_;
    ui::Grid *grAlle_, *grFamilie_, *grSuche_;
    QLineEdit* teSuche_;
    QPushButton *btnHinzu_, *btnEntfernen_, *btnNeu_, *btnPost_, *btnBeenden_;
    bool fuellt_ = false;
};

}  // namespace ymo::client::members
