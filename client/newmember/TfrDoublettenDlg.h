#pragma once
// The persons already in the local database who may be the person being entered,
// beside the entered data; the user continues with one of them or confirms that the
// entered person is a different one.

#include <QDialog>
#include <cstdint>
#include <vector>

#include "client/newmember/Doubletten.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace ymo::client::neumitglied {

class TfrDoublettenDlg : public QDialog {
    Q_OBJECT
  public:
    TfrDoublettenDlg(db::Connection& conn, TLizenzTyp ebene, QWidget* owner = nullptr);

    void setVereinID(int vereinID) { suche_.setVereinID(vereinID); }
    void setDblRec(const TDoublettenRec& dblrec);
    int DblCount() const { return static_cast<int>(treffer_.size()); }
    std::int64_t PersonID() const { return fPersonID; }
    QString VereinNr() const { return fVereinNr > 0 ? QString::number(fVereinNr) : QString(); }

    // Refreshes markers and the status line for the current hit (before showing).
    void vorbereiten();

    QTableWidget* grid() const { return grid_; }
    QTableWidget* gridMitgliedschaften() const { return gridMitgl_; }
    QRadioButton* rbEigeneDaten() const { return rbEigene_; }
    QRadioButton* rbGefundenePerson() const { return rbGefunden_; }
    QPushButton* btUebernehmen() const { return btUebernehmen_; }
    QPushButton* btAbbrechen() const { return btAbbrechen_; }
    QLabel* statusBar() const { return status_; }
    // The marker of a field ("Vorname", "Nachname", "Geburtsdatum", "Geschlecht",
    // "Strasse", "PLZOrt").
    QLabel* marker(const QString& feld) const;

  private:
    void trefferGewaehlt();
    void uebernehmen();

    TDoublettenSuche suche_;
    TDoublettenRec eingabe_;
    std::vector<TDoublette> treffer_;
    std::int64_t fPersonID = -1;
    int fVereinNr = 0;
    QLabel* lbAnzahl_;
    QLineEdit *tfVorname_, *tfNamen_, *tfGeburtsdatum_, *tfPLZ_, *tfOrt_, *tfStrasse_,
        *tfGeschlecht_;
    QLineEdit *teVorname_, *teNamen_, *teGeburtsdatum_, *teGeschlecht_, *teStrasse_, *tePLZ_,
        *teOrt_;
    QLabel *mkVorname_, *mkNamen_, *mkGeburtsdatum_, *mkGeschlecht_, *mkStrasse_, *mkPLZOrt_;
    QTableWidget *grid_, *gridMitgl_;
    QRadioButton *rbEigene_, *rbGefunden_;
    QPushButton *btUebernehmen_, *btAbbrechen_;
    QLabel* status_;
};

}  // namespace ymo::client::neumitglied
