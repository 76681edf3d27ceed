#pragma once
// The modal dialog that asks for the reason of a change of first name, surname or
// birth date before the member editor posts it.

#include <QDialog>

#include "client/core/YmoDefs.h"
#include "client/members/KritAenderung.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace ymo::client::members {

class TfrKritAenderungsGrund : public QDialog {
    Q_OBJECT
  public:
    TfrKritAenderungsGrund(TLizenzTyp level, QWidget* owner = nullptr);

    void setData(const TKritAenderungsAnfrage& a);

    // After OK.
    int VornameAenderung() const { return antwort_.VornameAenderung; }
    int NachnameAenderung() const { return antwort_.NachnameAenderung; }
    int GebDatumAenderung() const { return antwort_.GebDatumAenderung; }
    bool Passantrag() const { return antwort_.Passantrag; }
    bool benachrichtigen() const { return antwort_.benachrichtigen; }
    const TKritAenderungsAntwort& Antwort() const { return antwort_; }

    // Shows the dialog for the request; nothing when it was cancelled.
    static std::optional<TKritAenderungsAntwort> frage(const TKritAenderungsAnfrage& a,
                                                       TLizenzTyp level, QWidget* owner);

    QGroupBox* gbVorname() const { return gbVorname_; }
    QGroupBox* gbNachname() const { return gbNachname_; }
    QGroupBox* gbGebDatum() const { return gbGebDatum_; }
    QButtonGroup* rgVorname() const { return rgVorname_; }
    QButtonGroup* rgNachname() const { return rgNachname_; }
    QButtonGroup* rgGebDatum() const { return rgGebDatum_; }
    QCheckBox* cbPassantrag() const { return cbPassantrag_; }
    QCheckBox* cbBenachrichtigen() const { return cbBenachrichtigen_; }
    QPushButton* btnUebernehmen() const { return btnUebernehmen_; }

  private:
    QGroupBox* gruppe(const QString& titel, const std::vector<std::string>& gruende,
                      QLineEdit*& alt, QLineEdit*& neu, QButtonGroup*& rg);
    void uebernehmen();

    TLizenzTyp level_;
    TKritAenderungsAnsicht ansicht_;
    TKritAenderungsAntwort antwort_;
    QGroupBox *gbVorname_, *gbNachname_, *gbGebDatum_;
    QLineEdit *edVornameAlt_, *edVornameNeu_, *edNachnameAlt_, *edNachnameNeu_, *edGebAlt_,
        *edGebNeu_;
    QButtonGroup *rgVorname_, *rgNachname_, *rgGebDatum_;
    QCheckBox *cbPassantrag_, *cbBenachrichtigen_;
    QPushButton* btnUebernehmen_;
};

}  // namespace ymo::client::members
