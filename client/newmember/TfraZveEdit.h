#pragma once
// The second-club entries frame: clubs and disciplines to choose from, the entry list
// and the pass card that shows it live. Embedded in the new-member wizard (no save of
// its own) or in the window "Zweitvereinseinträge bearbeiten" of the member editor.

#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>

#include "client/newmember/ZveListe.h"
#include "platform/db/Dataset.h"

class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace ymo::client::members {
class TfraSchuetzenausweis;
}

namespace ymo::client::neumitglied {

class TfraZveEdit : public QWidget {
    Q_OBJECT
  public:
    TfraZveEdit(Tdm1& dm, QWidget* owner = nullptr);
    ~TfraZveEdit() override;

    TZveListe& liste() { return liste_; }
    void setPassdaten(const QString& Vorname, const QString& Nachname, const db::Date& Geburtsdatum,
                      const QString& Passnummer, std::int64_t PersonID, int VereinID);
    void loadmtblZVE_LV(int VereinID);
    void fillmtblZVE(TAntragsTyp antragsTyp, std::int64_t PassdatenID);
    void fillmtblZVEeditMode(std::int64_t PassdatenID);
    std::int64_t PassdatenID() const { return liste_.PassdatenID(); }
    // The club search field, set and run (the wizard sets the district number).
    void vereinSuche(const QString& text);

    // The bottom panel with "Speichern" / "Abbrechen" (hidden in the wizard).
    void setSpeichernSichtbar(bool on);
    // Messages to the user; a message box unless a test listens.
    std::function<void(const QString&)> melde;
    // "Passantrag drucken" after the save; empty: nothing printed.
    std::function<void(std::int64_t PassdatenID)> druckeAntrag;
    // Today for the reminder; the local date unless a test pins it.
    std::function<db::Date()> heute;

    QLineEdit* teVereinSuche() const { return teVerein_; }
    QLineEdit* teDisziplinSuche() const { return teDisziplin_; }
    QTableWidget* gridVereine() const { return gridVereine_; }
    QTableWidget* gridDisziplinen() const { return gridDisziplinen_; }
    QTableWidget* gridZve() const { return gridZve_; }
    QPushButton* btUebernehmen() const { return btUebernehmen_; }
    QPushButton* btEntfernen() const { return btEntfernen_; }
    QPushButton* btAlleEntfernen() const { return btAlleEntfernen_; }
    QPushButton* btSpeichern() const { return btSpeichern_; }
    QPushButton* btAbbrechen() const { return btAbbrechen_; }
    members::TfraSchuetzenausweis* karte() const { return karte_; }

    void uebernehmen();

  signals:
    void schliessen(bool ok);

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void vereineLesen();
    void disziplinenLesen();
    void zeigeListe();
    void speichern();
    void freigaben();
    db::Date heuteDatum() const;

    Tdm1& dm_;
    TZveListe liste_;
    std::vector<TZveVerein> vereine_;
    std::vector<TZveDisziplin> disziplinen_;
    db::Dataset kartenZve_;
    QLineEdit *teVerein_, *teDisziplin_;
    QTableWidget *gridVereine_, *gridDisziplinen_, *gridZve_;
    QPushButton *btUebernehmen_, *btEntfernen_, *btAlleEntfernen_, *btSpeichern_, *btAbbrechen_;
    QWidget* unten_;
    members::TfraSchuetzenausweis* karte_;
    bool gespeichert_ = false;
};

// "Zweitvereinseinträge bearbeiten": the frame in a window of its own, 1000 x 590.
class TfrZveEditFenster : public QDialog {
    Q_OBJECT
  public:
    TfrZveEditFenster(Tdm1& dm, QWidget* owner);
    TfraZveEdit* frame() const { return frame_; }

  private:
    TfraZveEdit* frame_;
};

}  // namespace ymo::client::neumitglied
