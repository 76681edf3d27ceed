#pragma once
// The federation's fee classes (TfrDORVBeitragsKlassen: edited at federation level,
// only viewed elsewhere) and the pending fee corrections (TfrBeitragsKorrektur).

#include <QLabel>
#include <QString>
#include <functional>
#include <vector>

#include <QMdiSubWindow>  // Form::subWindow() needs the complete type
#include "client/annualbilling/Listen.h"
#include "client/members/PersonPicker.h"

#include "platform/ui/Form.h"

class QAction;
class QTableWidget;
class QToolBar;

namespace ymo::client {
class Tdm1;
}

namespace ymo::client::hauptmeldung {

class TfrDORVBeitragsKlassen : public ui::Form {
    Q_OBJECT
  public:
    TfrDORVBeitragsKlassen(Tdm1& dm, QWidget* parent = nullptr);

    std::function<bool(const QString&)> frage;
    std::function<void(const QString&)> fehler;
    QTableWidget* tabelle() const { return tab_; }
    QToolBar* leiste() const { return leiste_; }
    QAction* aktion(const char* name) const;
    bool bearbeitet() const { return zeile_ >= 0; }
    void laden();

  protected:
    bool canClose() override { return zeile_ < 0; }

  private:
    void zeigen();
    void bearbeiten(int row);
    void uebernehmen();
    Tdm1& dm_;
    bool dorv_;
    std::vector<KlassenZeile> zeilen_;
    int zeile_ = -1;  // the row in edit
    QTableWidget* tab_;
    QLabel* leerText_;  // "<keine Beitragsklassen>" while the list is empty
    QToolBar* leiste_;
};

class TfrBeitragsKorrektur : public ui::Form, public members::TMitgliedschaftIDEmpfaenger {
    Q_OBJECT
  public:
    TfrBeitragsKorrektur(Tdm1& dm, QWidget* parent = nullptr);

    // Appends a correction of the membership dated today.
    void setMitgliedschaftID(std::int64_t mitgliedschaftId) override;
    // Opens the member list of the whole federation as the picker.
    std::function<void(TfrBeitragsKorrektur&)> mitgliedWaehlen;
    std::function<bool(const QString&)> frage;
    std::function<void(const QString&)> fehler;

    QTableWidget* tabelle() const { return tab_; }
    QAction* aktion(const char* name) const;
    const std::vector<KorrekturZeile>& zeilen() const { return zeilen_; }
    void laden();

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void zeigen();
    void uebernehmen();
    Tdm1& dm_;
    std::vector<KorrekturZeile> zeilen_;
    QTableWidget* tab_;
    QToolBar* leiste_;
};

}  // namespace ymo::client::hauptmeldung
