#pragma once
// The member editor: one person together with one of the person's memberships,
// seen from one club. This window holds the person page, the membership page with
// exit and reactivation, and the history and honours pages; the rules behind them
// are in TMitgliedBearbeitenDaten.

#include <QPointer>
#include <functional>
#include <memory>

#include <QMdiSubWindow>  // Form::subWindow() needs the complete type
#include "client/core/Tdm1.h"
#include "client/members/MemberHooks.h"
#include "client/members/MitgliedAbrechnungsDaten.h"
#include "client/members/MitgliedBearbeitenDaten.h"
#include "client/members/MitgliedKontaktDaten.h"
#include "client/members/MitgliedPassDaten.h"

#include "platform/ui/Form.h"

class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QStackedWidget;
class QMenu;
class QTabWidget;
class QToolBar;

namespace ymo::ui {
class DataSource;
class DbDateEdit;
class DbEdit;
class DbLookupCombo;
class DbMemo;
class Grid;
class Navigator;
class WindowFactory;
}  // namespace ymo::ui

namespace ymo::client {
class PrintUi;
class TdmFRPrint;
}  // namespace ymo::client

namespace ymo::client::members {

class TfrMitgliedBearbeiten : public ui::Form {
    Q_OBJECT
  public:
    explicit TfrMitgliedBearbeiten(Tdm1& dm, QWidget* owner = nullptr);
    ~TfrMitgliedBearbeiten() override;

    // Stores the ids and loads everything; without a membership its page is hidden.
    void setIDs(std::int64_t PersonID, std::int64_t MitgliedschaftID, int VereinID);
    std::int64_t MitgliedschaftID() const { return daten_->MitgliedschaftID(); }

    TMitgliedBearbeitenDaten& daten() { return *daten_; }
    TMitgliedKontaktDaten& kontaktDaten() { return *kontakt_; }
    TMitgliedAbrechnungsDaten& abrechnungsDaten() { return *abrechnung_; }
    TMitgliedPassDaten& passDaten() { return *pass_; }
    // IBAN -> BIC for the bank page (default: the installation's converter).
    void setBicSuche(TMitgliedAbrechnungsDaten::BicSuche f) { bicSuche_ = std::move(f); }
    // Answers the window's questions (default: a message box).
    void setFrage(TFrage f) { frage_ = std::move(f); }
    // Where the window's forms go (default: the preview window); not owned.
    void setDruckUi(PrintUi* ui) { druckUi_ = ui; }
    // The second-club entries window of the pass page's three actions.
    void setZveFenster(TZveFenster f) { zveFenster_ = std::move(f); }
    // Replaces the reason dialog (tests answer it themselves).
    void setKritAenderungsFrage(TKritAenderungsFrage f);

    // The actions and controls a user works with.
    QTabWidget* pcMain() const { return pcMain_; }
    QAction* acPersonBearbeiten() const { return acPersonEdit_; }
    QAction* acPersonUebernehmen() const { return acPersonPost_; }
    QAction* acPersonAbbrechen() const { return acPersonCancel_; }
    QAction* acMitgliedUebernehmen() const { return acMitgliedPost_; }
    QAction* acAustritt() const { return acAustritt_; }
    QAction* acReaktivieren() const { return acReaktivieren_; }
    ui::DbEdit* teVorname() const { return teVorname_; }
    ui::DbEdit* teNamen() const { return teNamen_; }
    ui::DbEdit* teStrasse() const { return teStrasse_; }
    ui::DbDateEdit* teGeburtsdatum() const { return teGeburtsdatum_; }
    ui::DbDateEdit* teEintrittVerein() const { return teEintrittVerein_; }
    QLabel* lbZukuenftigerEV() const { return lbZukunftEV_; }
    // The person header, moved onto whichever page is shown: name and birth date,
    // address and first club; on the billing pages only the first line and whether
    // this club is the person's first club.
    QWidget* pnKopf() const { return pnKopf_; }
    QLabel* lbKopf() const { return lbKopf_; }
    QLabel* lbKopfAdresse() const { return lbKopfAdresse_; }
    QLabel* lbKopfErstverein() const { return lbKopfErstverein_; }
    QLabel* lbKopfMitglied() const { return lbKopfMitglied_; }
    // Contacts, bank data, passes, family, additional fields, remark.
    QAction* acKontaktEinfuegen() const { return acKontaktIns_; }
    QAction* acKontaktUebernehmen() const { return acKontaktPost_; }
    QAction* acKontaktLoeschen() const { return acKontaktDel_; }
    ui::DbLookupCombo* cbKontaktTyp() const { return cbKontaktTyp_; }
    ui::DbEdit* teKontakt() const { return teKontakt_; }
    QAction* acBankEinfuegen() const { return acBankIns_; }
    QAction* acBankUebernehmen() const { return acBankPost_; }
    QAction* acBankKopieren() const { return acBankCopy_; }
    ui::DbEdit* teIBAN() const { return teIBAN_; }
    ui::DbEdit* teBIC() const { return teBIC_; }
    ui::DbEdit* teKontoinhaber() const { return teKontoinhaber_; }
    QAction* acSepaMandat() const { return acSepaMandat_; }
    QAction* acWegenVerlust() const { return acVerlust_; }
    QAction* acAntragDrucken() const { return acAntragDruck_; }
    QAction* acVerlustmeldungDrucken() const { return acVerlustDruck_; }
    QAction* acAntragLoeschen() const { return acAntragDel_; }
    QAction* acAnsichtWechseln() const { return acAnsicht_; }
    QStackedWidget* passAnsicht() const { return passAnsicht_; }
    QAction* acBemerkungBearbeiten() const { return acBemEdit_; }
    QAction* acBemerkungUebernehmen() const { return acBemPost_; }
    ui::DbMemo* meBemerkung() const { return meBemerkung_; }

  protected:
    bool canClose() override;
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    QWidget* personSeite();
    QWidget* mitgliedSeite();
    QWidget* historieSeite();
    QWidget* ehrungenSeite();
    QWidget* hinweis(const QString& kurz, const QString& lang);
    QWidget* kontaktSeite();
    QWidget* abrechnungSeite();
    QWidget* passSeite();
    QWidget* familieSeite();
    QWidget* zusatzfelderSeite();
    QWidget* bemerkungBox();
    void seitenLaden();
    void seitenSync(bool ersetzt = false);
    void kopfZeigen();
    void passAktionenFreigeben();
    void familieVerwalten();
    bool frage(const std::string& text);
    void nichtEnthalten(const char* was);
    // Runs a request of the print service with the window's print interface.
    void drucken(const std::function<void(TdmFRPrint&)>& auftrag);
    using Post = std::function<void()>;
    using Poster = std::function<void(const Post&)>;
    void verbinde(ui::DataSource* src, QAction* edit, QAction* post, QAction* cancel,
                  QAction* refresh, const Poster& poster);
    void postPerson();
    void postMitglied();
    void austritt();
    void reaktivieren();
    void personGeaendert();
    void mitgliedGeaendert();
    void historieGeaendert();
    void faerben();
    void interessenZeigen();
    void interesseGeaendert();
    void aktualisiereCaption();
    // Runs an action and shows a refusal or failure the way the user expects.
    void melde(const std::function<void()>& f);

    Tdm1& dm_;
    std::unique_ptr<TMitgliedBearbeitenDaten> daten_;
    std::unique_ptr<ui::DataSource> personSrc_, mitgliedSrc_, histSrc_, erstSrc_, ehrSrc_;
    QTabWidget *pcMain_, *pcHistorie_, *pcEhrungen_;
    QWidget *tsPerson_, *tsMitglied_;
    QAction *acPersonEdit_, *acPersonPost_, *acPersonCancel_, *acPersonRefresh_;
    QAction *acMitgliedEdit_, *acMitgliedPost_, *acMitgliedCancel_, *acMitgliedRefresh_;
    QAction *acAustritt_, *acReaktivieren_;
    ui::DbEdit *teTitel_, *teVorname_, *teNamen_, *teStrasse_, *teLand_, *tePLZ_;
    ui::DbDateEdit *teGeburtsdatum_, *teVerstorben_, *teEintrittDORV_, *teEintrittDSB_;
    ui::DbLookupCombo* cbGeschlecht_;
    QComboBox* cbOrt_;
    QLabel *lbErstverein_, *lbZukunftEV_, *lbZukunftEVCaption_, *lbKopf_, *lbVerein_,
        *lbEintrittDORV_, *lbKopfAdresse_, *lbKopfErstverein_, *lbKopfMitglied_;
    QWidget* pnKopf_;
    ui::DbDateEdit *teEintrittVerein_, *teAustrittVerein_, *teErfassungGau_, *teStorniert_,
        *teAbgerechnet_;
    ui::DbEdit* teBelegPaket_;
    ui::DbMemo* meAustrittsgrund_;
    QListWidget* clbInteressen_;
    ui::Navigator* navHistorie_;
    QLabel *lbGrundVorname_, *lbGrundNachname_, *lbGrundGebDatum_;
    ui::Grid *grErstvereine_, *grEhrungen_;
    std::vector<QWidget*> personEditoren_, mitgliedEditoren_;
    bool fuelleInteressen_ = false;

    std::unique_ptr<TMitgliedKontaktDaten> kontakt_;
    std::unique_ptr<TMitgliedAbrechnungsDaten> abrechnung_;
    std::unique_ptr<TMitgliedPassDaten> pass_;
    TMitgliedAbrechnungsDaten::BicSuche bicSuche_;
    TFrage frage_;
    std::unique_ptr<ui::DataSource> kontaktSrc_, familieSrc_, zusatzSrc_, bemSrc_, zfTypSrc_,
        bankSrc_, zugewSrc_, verfSrc_, posSrc_, passSrc_, passZVSrc_;
    QWidget *tsAbrechnung_ = nullptr, *tsZusatz_ = nullptr;
    QAction *acKontaktIns_, *acKontaktEdit_, *acKontaktPost_, *acKontaktCancel_, *acKontaktDel_;
    ui::DbLookupCombo* cbKontaktTyp_;
    ui::DbEdit *teKontakt_, *teHinweis_;
    QAction *acBankIns_, *acBankCopy_, *acBankDel_, *acBankEdit_, *acBankPost_, *acBankCancel_,
        *acSepaMandat_;
    PrintUi* druckUi_ = nullptr;
    TZveFenster zveFenster_;
    void zveFenster(TZveAuftrag::Art art, const char* was);
    ui::DbEdit *teIBAN_, *teBIC_, *teKontoinhaber_;
    QAction *acVerlust_, *acBeschaedigung_, *acKritFelder_, *acZweitverein_, *acErstverein_,
        *acAntragDruck_, *acVerlustDruck_, *acAntragEdit_, *acAntragDel_, *acAnsicht_;
    QStackedWidget* passAnsicht_;
    QLabel* lbPassKarte_;
    QAction *acBemEdit_, *acBemPost_, *acBemCancel_;
    ui::DbMemo* meBemerkung_;
};

// Opens the member editor as the main window does: nothing for PersonID <= 0; an
// open editor of that membership is brought to the front unless Ctrl is held;
// otherwise a new editor is made, given the ids and shown in the factory's area.
TfrMitgliedBearbeiten* MitgliedBearbeiten(ui::WindowFactory& factory, Tdm1& dm,
                                          std::int64_t PersonID, std::int64_t MitgliedschaftID,
                                          int VereinID);

}  // namespace ymo::client::members
