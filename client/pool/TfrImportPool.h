#pragma once
// The work list of what the automatic import left in the pool: the received
// packages, their processes, the received record beside the own one with markers
// where they differ, duplicate candidates and the person picker, the documents of a
// pass application, messages to the sender, and the actions of the process's kind.
// The window only gathers selection and answers; ImportPoolAktionen does the work.

#include <QMdiSubWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/pool/ImportPoolAktionen.h"
#include "client/pool/ImportPoolDaten.h"
#include "client/members/PersonPicker.h"
#include "platform/ui/Form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;

namespace ymo::client::importpool {

class TfrImportPool : public ui::Form, public members::TPersonIDEmpfaenger {
    Q_OBJECT
  public:
    TfrImportPool(Tdm1& dm, TdmImport1& imp, QWidget* parent = nullptr,
                  ui::FormStyle style = ui::FormStyle::MdiChild);
    ~TfrImportPool() override;

    // The member list hands a picked person back: it becomes the own record.
    void setPersonID(std::int64_t PersonID) override;

    // ---- what the window asks outside itself (the application's dialogs by default) -----
    ImportPoolAktionen& aktionen() { return *aktionen_; }
    std::function<void(const std::string&)> fehler;  // a failed action's text
    // "Suchen": the member list as picker with this window as receiver.
    std::function<void(TfrImportPool&)> personSuchen;
    // The own panel's search button: the member list filtered by the surname.
    std::function<void(const std::string& namen)> personAnzeigen;
    // "Übersicht": the message list.
    std::function<void()> nachrichtenUebersicht;

    // Re-reads the note, the packages and the processes.
    void Aktualisieren();

    // ---- state, for tests and the probe ----------------------------------------------------
    int paketAnzahl() const { return static_cast<int>(pakete_.size()); }
    int vorgangAnzahl() const { return static_cast<int>(vorgaenge_.size()); }
    void paketWaehlen(int index);
    void vorgangWaehlen(int index);
    const ImportPoolVorgang* vorgang() const;
    TImportPoolTyp importPoolTyp() const { return fImportPoolTyp; }
    int Auswahl() const { return auswahl_; }
    void auswaehlen(int panel);  // a click on the received (1) or own (2) panel
    std::int64_t eigenePersonID() const { return eigen_ ? eigen_->PersonID : 0; }
    int BearbeitungsStatus() const { return fBearbeitungsStatus; }
    QString detailTab() const;  // caption of the current detail tab
    bool detailTabSichtbar(const QString& caption) const;
    QString hauptTab() const;                        // caption of the current main tab
    bool markerSichtbar(const QString& feld) const;  // "Vorname", "Nachname", ...
    QCheckBox* verborgeneAnzeigen() const { return cbVerborgene_; }
    QLineEdit* kurzwahl() const { return edKurzwahl_; }
    QLabel* nachrichtenZaehler() const { return lbNachrichten_; }
    QPushButton* knopf(const QString& text) const;  // a visible button of that caption
    QTableWidget* zvGrid() const { return zvGrid_; }
    QLineEdit* gemeldetFeld(const QString& feld) const;
    QToolButton* gemeldetBearbeiten() const;
    const std::vector<int>& ZVAnlegeListe() const { return ZVAnlegeListe_; }
    QPlainTextEdit* mitteilung() const { return edMitteilung_; }
    QPlainTextEdit* absenderNachricht() const { return edAbsenderNachricht_; }
    QGroupBox* panelBox(int panel) const;  // the received (1) or own (2) record panel

  protected:
    bool canClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Panel;
    void bauen();
    Panel* bauePanel(const QString& titel, bool eigen);
    void pakete();
    void vorgaengeLesen();
    void vorgangGeaendert();
    void eigenerDatensatz();
    void vergleichen();
    void aktionenZeigen();
    void dokumenteZeigen();
    void dokumentKnopf(DokumentBit bit);
    void zvLesen();
    void zweitmitgliedschaftAnlegen();
    void zvLoeschen();
    void historieZeigen();
    void doublettenLesen();
    void doubletteZeigen();
    void nachrichtenZaehlen();
    void kurzwahlEingabe();
    void vorlage();
    void aktion(const QString& text);
    template <class F>
    void ausfuehren(F&& f);
    PanelWerte werte(const Panel& p) const;
    ImportPoolAuswahl auswahlStand() const;
    void panelSperren(Panel& p, bool gesperrt);

    Tdm1& dm_;
    TdmImport1& imp_;
    std::unique_ptr<ImportPoolAktionen> aktionen_;
    std::vector<PoolPaket> pakete_;
    std::vector<ImportPoolVorgang> vorgaenge_;
    int paket_ = -1, vorgang_ = -1;
    TImportPoolTyp fImportPoolTyp = iptKritischeAenderung;
    int auswahl_ = 0;
    int fBearbeitungsStatus = 0;
    std::vector<int> ZVAnlegeListe_;
    std::optional<EigenerDatensatz> eigen_;
    std::vector<ZVVergleich> zv_;
    std::vector<std::int64_t> doubletten_;
    std::vector<WeitereMitgliedschaft> weitere_;
    bool laedt_ = false;
    bool mitteilungGeaendert_ = false;

    QTabWidget* tabs_ = nullptr;
    QTabWidget* details_ = nullptr;
    QTableWidget* paketGrid_ = nullptr;
    QTableWidget* vorgangGrid_ = nullptr;
    QLabel* lbPaketLeer_ = nullptr;
    QLabel* lbVorgangLeer_ = nullptr;
    QPlainTextEdit* edAbsenderNachricht_ = nullptr;
    QPlainTextEdit* edMitteilung_ = nullptr;
    QCheckBox* cbVerborgene_ = nullptr;
    QLineEdit* edKurzwahl_ = nullptr;
    QLabel* lbNachrichten_ = nullptr;
    QLabel* lbWeitere_ = nullptr;
    QLabel* lbCaption_ = nullptr;
    QLabel* lbAntragsTyp_ = nullptr;
    QLabel* lbGemeldetVon_ = nullptr;
    QLabel* lbAenderungsgrund_ = nullptr;
    QLabel* lbBis_ = nullptr;
    std::unique_ptr<Panel> gemeldet_;
    std::unique_ptr<Panel> eigenPanel_;
    QGroupBox* gbAktionen_ = nullptr;
    std::map<QString, QPushButton*> aktionsKnoepfe_;
    QPushButton* btAntrag_ = nullptr;
    QPushButton* btPass_ = nullptr;
    QPushButton* btVerlust_ = nullptr;
    QPushButton* btAltGegenNeu_ = nullptr;
    QTableWidget* zvGrid_ = nullptr;
    QWidget* passPanel_ = nullptr;  // documents and second-club entries
    QTableWidget* doublettenGrid_ = nullptr;
    QLabel* lbDoublette_ = nullptr;  // the selected candidate: first club, active pass
    QLabel* lbZvLeer_ = nullptr;
    QGroupBox* gbDoubletten_ = nullptr;
    QTableWidget* historieGrid_ = nullptr;
    QTableWidget* weitereGrid_ = nullptr;
};

// The one import pool window of the program, created on first use.
extern QPointer<TfrImportPool> frImportPool;

}  // namespace ymo::client::importpool
