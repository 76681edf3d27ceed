#pragma once
// The pass release dialog ("PassNachrichtFreigabe") that the import pool asks when it
// accepts a received pass application: at the federation whether the pass is
// produced, from when and at what cost; at every level the message back to the sender
// of the package, from a template. The dialog only collects the answers.
//
// Created once by its caller and reused: before each use the caller sets
// `Passkosten`, `NachrichtAnzeigen` and `RecordText`, shows it modally (showModal)
// when at least one panel is shown, and after OK reads the answers. Every showing
// resets the answers to "Pass produzieren", "Voll" and "Heute".

#include <QMdiSubWindow>  // Form::subWindow() needs the complete type
#include <functional>
#include <string>

#include "client/exchange/NachrichtenVorlagenListe.h"
#include "client/exchange/Passfreigabe.h"
#include "platform/ui/Form.h"

class QCheckBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace ymo::exchange {

class TfrPassFreigabe : public ui::Form {
    Q_OBJECT
  public:
    struct Services {
        std::function<bool(const std::string&)> askYesNo;
        // Today; empty: the machine's date.
        std::function<ymo::db::Date()> heute;
    };
    TfrPassFreigabe(ymo::db::Connection& conn, Services services, QWidget* parent = nullptr);
    ~TfrPassFreigabe() override;

    void setPasskosten(bool on);
    // False hides the message panel and forgets the chosen template; the memo keeps
    // its text.
    void setNachrichtAnzeigen(bool on);
    void setRecordText(const std::string& text) { recordText_ = text; }
    bool PassProduzieren() const { return antwort_.passProduzieren; }
    void setPassProduzieren(bool on);
    int KostenTyp() const { return antwort_.kostenTyp; }
    void setKostenTyp(int typ);
    ymo::db::Date FreigabeDatum() const { return antwort_.freigabeDatum; }
    std::string Nachricht() const;

    QGroupBox* produktion() const { return pnProduktion_; }
    QGroupBox* nachrichtPanel() const { return pnNachricht_; }
    NachrichtenVorlagenListe* liste() const { return liste_; }
    QPlainTextEdit* memo() const { return meNachricht_; }
    QRadioButton* rbHeute() const { return rbHeute_; }
    QRadioButton* rbSportjahr() const { return rbSportjahr_; }
    QRadioButton* rbVoll() const { return rbVoll_; }
    QRadioButton* rbHalb() const { return rbHalb_; }
    QRadioButton* rbOhne() const { return rbOhne_; }
    QCheckBox* cbPassProduzieren() const { return cbProduzieren_; }
    QPushButton* btUebernehmen() const { return btUebernehmen_; }
    QPushButton* btAbbrechen() const { return btAbbrechen_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    ymo::db::Date heute() const;
    void vorlageGewaehlt();
    void uebernehmen();

    Services services_;
    PassFreigabeAntwort antwort_;
    std::string recordText_;
    QGroupBox* pnProduktion_;
    QGroupBox* pnNachricht_;
    NachrichtenVorlagenListe* liste_;
    QPlainTextEdit* meNachricht_;
    QRadioButton *rbHeute_, *rbSportjahr_, *rbVoll_, *rbHalb_, *rbOhne_;
    QCheckBox* cbProduzieren_;
    QPushButton *btUebernehmen_, *btAbbrechen_;
};

}  // namespace ymo::exchange
