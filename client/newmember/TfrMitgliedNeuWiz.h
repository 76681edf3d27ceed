#pragma once
// "Mitglied anlegen mit Dialog": the wizard in which a club's user enters a new member
// or a new membership of an existing person. Each page is checked before the user may
// go on; "Mitglied anlegen" checks again and writes everything in one transaction.

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "client/newmember/FeldMarken.h"
#include "client/newmember/Neuanlage.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QTextEdit;
class QTimer;
class QWidget;
class QGroupBox;

namespace ymo::client::neumitglied {

class TdmValVer1;
class TfrDoublettenDlg;
class TfraZveEdit;

class TfrMitgliedNeuWiz : public QDialog {
    Q_OBJECT
  public:
    enum Seite { pgPerson = 0, pgKontakt, pgBank, pgArt, pgZve, pgUebersicht };

    TfrMitgliedNeuWiz(Tdm1& dm, TdmValVer1& val, QWidget* owner = nullptr);
    ~TfrMitgliedNeuWiz() override;

    void setVereinID(int VereinID);
    void setPersonID(std::int64_t PersonID);
    void setSchwarzesMitglied(bool on);
    std::int64_t PersonID() const { return fPersonID; }
    int MitgliedsTypID() const;
    bool DatensatzAngelegt() const { return fDatensatzAngelegt; }
    std::int64_t PassdatenID() const { return fPassdatenID; }

    // What the user would see in a modal box; a message box unless a test listens.
    std::function<void(const QString&)> melde;
    // Shows a modal dialog (duplicates, club search); true when it ended with OK.
    std::function<bool(QDialog&)> zeigeDialog;
    // The question of "&Abbrechen".
    std::function<bool(const QString&)> frage;
    // Today; the local date unless a test pins it.
    std::function<db::Date()> heute;
    // Printing the pass application after the save; empty: not offered.
    std::function<void(std::int64_t PassdatenID)> druckeAntrag;
    // Printing the summary after the save, one formatted line per entry so that a long
    // summary runs on over pages; empty: not offered.
    std::function<void(const QStringList& Zeilen)> druckeProtokoll;
    // The summary as printed: its lines in the markup the report's text objects take.
    QStringList protokollZeilen() const;

    // "&Weiter" with or without Ctrl held.
    void weiter(bool strg = false);
    void zurueck();
    void anlegen();
    int aktuelleSeite() const;
    QString statusText() const;

    // Widgets for tests and the real-program probe.
    QLineEdit* teVorname() const { return teVorname_; }
    QLineEdit* teNachname() const { return teNachname_; }
    QLineEdit* teGeburtsdatum() const { return teGeburtsdatum_; }
    QComboBox* cbGeschlecht() const { return cbGeschlecht_; }
    QComboBox* cbTitel() const { return cbTitel_; }
    QLineEdit* teStrasse() const { return teStrasse_; }
    QLineEdit* teLand() const { return teLand_; }
    QLineEdit* tePLZ() const { return tePLZ_; }
    QComboBox* cbOrt() const { return cbOrt_; }
    QComboBox* cbMitgliedsTyp() const { return cbMitgliedsTyp_; }
    QListWidget* clbAktivitaeten() const { return clbAktivitaeten_; }
    QTableWidget* gridKontakte() const { return gridKontakte_; }
    QPushButton* btKontaktEinfuegen() const { return btKontaktNeu_; }
    QLineEdit* teIBAN() const { return teIBAN_; }
    QLineEdit* teBIC() const { return teBIC_; }
    QLineEdit* teKontoinhaber() const { return teKontoinhaber_; }
    QListWidget* lbPreislisten() const { return lbPreislisten_; }
    QListWidget* lbGewaehlt() const { return lbGewaehlt_; }
    QRadioButton* rbErstmitglied() const { return rbErst_; }
    QRadioButton* rbErstvereinswechsel() const { return rbWechsel_; }
    QRadioButton* rbZweitmitglied() const { return rbZweit_; }
    QRadioButton* rbErstJa() const { return rbErstJa_; }
    QRadioButton* rbErstNein() const { return rbErstNein_; }
    QRadioButton* rbWechselJa() const { return rbWechselJa_; }
    QRadioButton* rbWechselNein() const { return rbWechselNein_; }
    QLineEdit* teErstvereinsNr() const { return teErstvereinsNr_; }
    QLineEdit* teErstverein() const { return teErstverein_; }
    QLineEdit* teEintritt() const { return teEintritt_; }
    QLineEdit* tePassnummer() const { return tePassnummer_; }
    QLineEdit* teBankname() const { return teBankname_; }
    // The error mark a field shows (empty: none).
    static QString marke(const QWidget* feld);
    QPushButton* btNaechstesJahr() const { return btNaechstesJahr_; }
    QPushButton* btWeiter() const { return btWeiter_; }
    QPushButton* btZurueck() const { return btZurueck_; }
    QPushButton* btAbbrechen() const { return btAbbrechen_; }
    QPushButton* btAnlegen() const { return btAnlegen_; }
    QTextEdit* reUebersicht() const { return reUebersicht_; }
    QLabel* lbMitglied() const { return lbMitglied_; }
    QLabel* lbVerein() const { return lbVerein_; }
    QLabel* lbHilfe() const { return lbHilfe_; }
    QWidget* pnDrucken() const { return pnDrucken_; }
    QPushButton* btProtokoll() const { return btProtokoll_; }
    TfraZveEdit* fraZveEdit() const { return ffraZveEdit; }
    TfrDoublettenDlg* doublettenDlg() const { return ffrDoublettenDlg.get(); }
    // The context help as the timer shows it, run at once.
    void kontextHilfe();

  protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    QWidget* seitePerson();
    QWidget* seiteKontakt();
    QWidget* seiteBank();
    QWidget* seiteArt();
    QWidget* seiteUebersicht();
    void zeigeSeite(int seite);
    bool pruefe(int seite);
    bool pruefePerson();
    void kontakteLaden(std::int64_t personID);
    void personLaden(std::int64_t personID);
    void artGewaehlt();
    void erstvereinSuchen(const QString& text);
    void preislistenLesen();
    void uebersicht();
    void fehler(const TPruefFehler& f);
    void status(const QString& t);
    void ibanPruefen();
    // The field's error mark for its text now; the first-club and pass numbers are
    // marked only while "Zweitmitglied anlegen" is chosen.
    void pruefeMarke(QLineEdit* e);
    void markiere(QLineEdit* e, const QString& text);
    std::vector<std::pair<QLineEdit*, TMarkenFeld>> markenFelder_;
    TNeuanlage daten();
    db::Date heuteDatum() const;
    std::string personSchluessel();

    Tdm1& dm_;
    TdmValVer1& val_;
    int fVereinID = -1;
    int fErstvereinID = -1;
    int fGauNr = 0;
    std::int64_t fPersonID = 0;
    bool fPersonSet = false;
    std::int64_t fPassdatenID = 0;
    bool fSchwarzesM = false;
    bool fLVzve = false;
    bool fDatensatzAngelegt = false;
    int fKontaktID = 0;
    int fHelpContext = 0;
    std::string fVereinText;
    // The page-1 data for which the duplicate search was last answered.
    std::optional<std::string> fDoublettenGeklaert;
    std::unique_ptr<TfrDoublettenDlg> ffrDoublettenDlg;
    TfraZveEdit* ffraZveEdit = nullptr;

    QStackedWidget* seiten_;
    QLabel *lbTitel_, *lbBeschreibung_, *lbStatus_, *lbMitglied_, *lbVerein_, *lbHilfe_;
    QLineEdit *teVorname_, *teNachname_, *teGeburtsdatum_, *teStrasse_, *teLand_, *tePLZ_;
    QComboBox *cbTitel_, *cbGeschlecht_, *cbOrt_, *cbMitgliedsTyp_;
    QGroupBox *gbMitgliedschaft_, *gbAktivitaeten_, *gbKontakte_;
    QListWidget* clbAktivitaeten_;
    QTableWidget* gridKontakte_;
    QPushButton *btKontaktNeu_, *btKontaktLoeschen_;
    QLineEdit *teIBAN_, *teBIC_, *teKontoinhaber_, *teBankname_;
    QLabel* lbAbweichend_;
    QListWidget *lbPreislisten_, *lbGewaehlt_;
    QRadioButton *rbErst_, *rbWechsel_, *rbZweit_, *rbErstJa_, *rbErstNein_, *rbWechselJa_,
        *rbWechselNein_;
    QWidget *pnErst_, *pnWechsel_, *pnZweit_, *pnEintritt_, *pnZve_;
    QLineEdit *teErstvereinsNr_, *teErstverein_, *tePassnummer_, *teEintritt_;
    QPushButton *btNaechstesJahr_, *btWeiter_, *btZurueck_, *btAbbrechen_, *btAnlegen_;
    QTextEdit* reUebersicht_;
    QString uebersichtHtml_;
    QPushButton* btProtokoll_;
    QWidget *pnDrucken_, *pnPassantrag_;
    QTimer* hilfeTimer_;
};

}  // namespace ymo::client::neumitglied
