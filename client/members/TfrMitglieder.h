#pragma once
// The member list ("Mitglieder"): find persons and memberships by name (also
// phonetically), pass number, birth date and organisation unit. As MDI child of the
// main window it leads to the member editor; as a modal picker it hands the chosen
// row back to the form that opened it (CallerForm).

#include <QComboBox>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QMdiSubWindow>  // Form::subWindow() needs the complete type
#include "client/core/Tdm1.h"
#include "client/members/MitgliederSuche.h"
#include "client/members/PersonPicker.h"
#include "platform/db/Dataset.h"

#include "platform/ui/Form.h"

class QAction;
class QActionGroup;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QStackedWidget;

namespace ymo::ui {
class DataSource;
class Grid;
}  // namespace ymo::ui

namespace ymo::client::members {

class TfraSchuetzenausweis;

// An organisation-unit drop-down: typed text is resolved on Enter or when the field
// is left; the list is filled when it opens.
class TUnitCombo : public QComboBox {
    Q_OBJECT
  public:
    explicit TUnitCombo(QWidget* parent = nullptr);
    void showPopup() override;
  signals:
    void aboutToShowPopup();
    void textEntered();

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};

// What the list asks of the new-member wizard (it comes with the wizard's own
// window): the club, an existing person for a further membership, and whether the
// member belongs to another branch. The answer is the saved person and member type.
struct TAssistentAuftrag {
    int VereinID = -1;
    std::int64_t PersonID = 0;
    bool SchwarzesMitglied = false;
};
struct TAssistentErgebnis {
    std::int64_t PersonID = 0;
    int MitgliedsTypID = 0;
};
using TAssistent = std::function<std::optional<TAssistentErgebnis>(const TAssistentAuftrag&)>;

class TfrMitglieder : public ui::Form, public TPersonIDEmpfaenger {
    Q_OBJECT
  public:
    static constexpr const char* kAssistentFehlt =
        "Der Assistent für neue Mitglieder ist in dieser Programmversion noch nicht enthalten.";
    // The form style comes from the opener: MDI child from the main window and the
    // import pool's person search, a plain window for every picker.
    TfrMitglieder(Tdm1& dm, QWidget* aOwner, ui::FormStyle aFormStyle);
    // With the running client's data module.
    TfrMitglieder(QWidget* aOwner, ui::FormStyle aFormStyle);
    ~TfrMitglieder() override;

    // Restricts the list to one unit (club, district or region; the installation's
    // own when ID <= 0). A picker restricted this way offers no editing.
    void setLizenzTyp(TLizenzTyp lTyp, int ID);
    // Searches the surname nn over all clubs (the import pool's person search).
    void setNamen(const QString& nn);
    // The form that receives the pick ("Übernehmen").
    void setCallerForm(QWidget* caller) { fCallerForm = caller; }
    // Re-reads the list and the open details (window activation).
    void refreshDBsNotEditing();
    // Runs the member search with the filter fields as they stand.
    void sucheMitglieder();

    // As the caller of a nested picker ("Neues Zweitmitglied durch Auswahl").
    void setPersonID(std::int64_t personID) override { fNeuPersonID = personID; }
    std::int64_t NeuPersonID() const { return fNeuPersonID; }

    // The new-member wizard; without one its actions stay disabled.
    void setAssistent(TAssistent a);

    // The values the search reads; for tests and the callers' presets.
    TMitgliederFilter Filter() const;
    db::Dataset& qrMitglieder() { return *qrMitglieder_; }
    ui::Grid* grid() const { return grid_; }
    QLineEdit* teNamen() const { return teNamen_; }
    QLineEdit* teVorname() const { return teVorname_; }
    QLineEdit* tePassnummer() const { return tePassnummer_; }
    QLineEdit* teGeburtsdatum() const { return teGeburtsdatum_; }
    QButtonGroup* rgSuchOption() const { return rgOption_; }
    QButtonGroup* rgStatus() const { return rgStatus_; }
    TUnitCombo* cbVerein() const { return cbVerein_; }
    TUnitCombo* cbGau() const { return cbGau_; }
    TUnitCombo* cbBezirk() const { return cbBezirk_; }
    QAction* acMitgliedBearbeiten() const { return acBearbeiten_; }
    QAction* acNeuWiz() const { return acNeuWiz_; }
    QAction* acUebernehmen() const { return acUebernehmen_; }
    QAction* acNeuesZweitmitglied() const { return acNeuZweit_; }
    QAction* ansicht(const QString& caption) const;
    TfraSchuetzenausweis* schuetzenausweis() const { return ffraSchuetzenausweis; }
    int VereinID() const { return fVereinID; }
    int GauID() const { return fGauID; }
    int BezirkID() const { return fBezirkID; }

    // The current row handed back or edited; -1 on an empty list.
    std::int64_t aktuellePersonID() const;

  signals:
    // "Mitglied bearbeiten": the main window opens the member editor.
    void mitgliedBearbeiten(qint64 PersonID, qint64 MitgliedschaftID, int VereinID);

  protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;

  private:
    void bauen();
    void bauenDetails(QStackedWidget* stack);
    void spaltenSichtbarkeit();
    void uebernehmen();
    void bearbeiten();
    void neuesZweitmitglied();
    void assistent(TAssistentAuftrag auftrag, bool spartenfremd);
    void zeileGeaendert();
    void ansichtGewaehlt(int seite);
    void detailsLesen();
    void sortierungGeaendert();
    // Typed unit text and the drop-down lists.
    void vereinEingabe();
    void gauEingabe();
    void bezirkEingabe();
    void vereinListe();
    void gauListe();
    void bezirkListe();
    void vereinGewaehlt(int index);
    void gauGewaehlt(int index);
    void bezirkGewaehlt(int index);
    void fuelle(QComboBox* cb, const TAuswahlAbfrage& q, bool platzhalter);
    void zeigeEinheit(QComboBox* cb, const std::string& text);
    std::string zukunftPassnummer(const db::Value& personID);
    template <class F>
    void melde(F&& f);

    Tdm1& dm_;
    int fVereinID = -1;
    int fGauID = -1;
    int fBezirkID = -1;
    bool fAllowAcNeuWiz = false;
    bool fBezirkInSearchMode = false, fGauInSearchMode = false, fVereineInSearchMode = false;
    TfraSchuetzenausweis* ffraSchuetzenausweis = nullptr;
    QPointer<QWidget> fCallerForm;
    std::int64_t fNeuPersonID = 0;
    std::optional<TMitgliederAbfrage> inKraft_;
    std::map<std::int64_t, std::string> zukunftCache_;
    bool sortiere_ = false;
    TAssistent assistent_;

    std::unique_ptr<db::Dataset> qrMitglieder_, qrPassdaten_, qrPassdatenZV_, qrKontakte_,
        qrAnschrift_, qrWeitereDaten_, qrMitgliedVereine_, qrBankdaten_, qrZusatzFelder_,
        qrEhrenaemter_, qrMitgliedsTypen_;
    std::unique_ptr<ui::DataSource> dsMitglieder_, dsPassdatenZV_, dsKontakte_, dsMitgliedVereine_,
        dsBankdaten_, dsZusatzFelder_, dsEhrenaemter_;

    ui::Grid* grid_;
    QLineEdit *teNamen_, *teVorname_, *tePassnummer_, *teGeburtsdatum_;
    QButtonGroup *rgOption_, *rgStatus_;
    TUnitCombo *cbVerein_, *cbGau_, *cbBezirk_;
    QComboBox* cbMitgliedsTyp_;
    QLabel* lbMitgliedsTyp_;
    QAction *acBearbeiten_, *acNeuWiz_, *acUebernehmen_, *acRefresh_, *acLayoutSpeichern_,
        *acLayoutReset_, *acBeenden_, *acNeuZweit_, *acBankdaten_, *acNeuDORV_, *acSpartenfremd_,
        *acSonstige_;
    QActionGroup* ansichten_;
    QStackedWidget* details_;
    QLabel *lbAnschrift_, *lbWeitereDaten_;
    QListWidget* clbAktivitaeten_;
};

}  // namespace ymo::client::members
