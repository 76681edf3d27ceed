#pragma once
// The editors of one club ("TfrVereinBearbeiten"), district ("TfrGauBearbeiten") and
// region ("TfrBezirkBearbeiten"). They share the main toolbar for the organisation row,
// the master-data page, the officials page and (clubs, districts) the bank page; the
// club adds ranges and stands, the district its performance clubs.
//
// Whether the organisation lies in the installation's scope decides which changing
// actions show; the rows refuse writes outside the scope by themselves as well.

#include <QLabel>
#include <QTabWidget>
#include <map>
#include <memory>
#include <optional>

#include "client/orgs/OrgDaten.h"
#include "client/orgs/OrgForm.h"

class QAction;
class QLineEdit;

namespace ymo::client {
class Tdm1;
}
namespace ymo::ui {
class DataSource;
class Grid;
class DbEdit;
}  // namespace ymo::ui

namespace ymo::client::orgs {

class FunktionaerSeite;

// The bank rows of a club or district with their toolbar.
class BankSeite : public QWidget {
    Q_OBJECT
  public:
    BankSeite(Tdm1& dm, OrgForm& form, OrgArt art, bool bicSuche);
    ~BankSeite() override;
    void laden(int orgID);
    OrgBankdaten& daten() { return *daten_; }
    ui::DataSource* quelle() const { return src_.get(); }
    QLineEdit* teIBAN() const { return teIBAN_; }
    QLineEdit* teBIC() const { return teBIC_; }
    QAction* acKopieren() const { return acKopieren_; }
    QAction* acLoeschen() const { return acLoeschen_; }

  private:
    Tdm1& dm_;
    OrgForm& form_;
    std::unique_ptr<OrgBankdaten> daten_;
    std::unique_ptr<ui::DataSource> src_;
    QLineEdit *teIBAN_ = nullptr, *teBIC_ = nullptr;
    QAction *acKopieren_ = nullptr, *acLoeschen_ = nullptr;
    bool bicSuche_;
};

class TfrOrgBearbeiten : public OrgForm {
    Q_OBJECT
  public:
    TfrOrgBearbeiten(Tdm1& dm, OrgArt art, QWidget* aOwner);
    ~TfrOrgBearbeiten() override;

    OrgStammsatz& satz() { return *satz_; }
    ui::DataSource* quelle() const { return src_.get(); }
    bool bearbeitbar() const { return bearbeitbar_; }
    QTabWidget* seiten() const { return seiten_; }
    QLabel* kopf() const { return kopf_; }
    QAction* acBearbeiten() const { return acBearbeiten_; }
    QAction* acUebernehmen() const { return acUebernehmen_; }
    QAction* acAbbrechen() const { return acAbbrechen_; }
    QAction* acAktualisieren() const { return acAktualisieren_; }
    FunktionaerSeite* funktionaere() const { return funkt_; }
    BankSeite* bank() const { return bank_; }
    // The editor of a master-data field by its column name.
    ui::DbEdit* editor(const char* feld) const;

  protected:
    // Loads the organisation; the kinds add their own pages.
    void laden(int id);
    virtual void seitenBauen(int id) = 0;
    void stammSeite(const std::vector<std::pair<const char*, const char*>>& felder,
                    const std::vector<const char*>& nurLesen);
    void funktSeite(TLizenzTyp ebene, int id, bool amtEmail, const char* ersetzen,
                    const char* bearbeiten);
    void bankSeite(int id, bool bicSuche);
    void titelSetzen();

    Tdm1& dm_;
    OrgArt art_;
    std::unique_ptr<OrgStammsatz> satz_;
    std::unique_ptr<ui::DataSource> src_;
    bool bearbeitbar_ = false;
    QTabWidget* seiten_ = nullptr;
    QLabel* kopf_ = nullptr;
    QAction *acBearbeiten_ = nullptr, *acUebernehmen_ = nullptr, *acAbbrechen_ = nullptr,
            *acAktualisieren_ = nullptr;
    FunktionaerSeite* funkt_ = nullptr;
    BankSeite* bank_ = nullptr;
    std::map<std::string, ui::DbEdit*> editoren_;
};

class TfrVereinBearbeiten : public TfrOrgBearbeiten {
    Q_OBJECT
  public:
    TfrVereinBearbeiten(Tdm1& dm, QWidget* aOwner);
    ~TfrVereinBearbeiten() override;
    void setVereinID(int id) { laden(id); }
    int VereinID() const { return satz_->id(); }
    VereinStaende& staende() { return *staende_; }
    ui::DataSource* staendeQuelle() const { return srcStaende_.get(); }
    ui::DataSource* staettenQuelle() const { return srcStaetten_.get(); }
    QAction* acStandLoeschen() const { return acStandLoeschen_; }

  protected:
    void seitenBauen(int id) override;

  private:
    QWidget* staendeSeite();
    std::unique_ptr<VereinStaende> staende_;
    std::unique_ptr<ui::DataSource> srcStaetten_, srcStaende_;
    QAction* acStandLoeschen_ = nullptr;
};

class TfrGauBearbeiten : public TfrOrgBearbeiten {
    Q_OBJECT
  public:
    TfrGauBearbeiten(Tdm1& dm, QWidget* aOwner);
    ~TfrGauBearbeiten() override;
    void setGauID(int id) { laden(id); }
    int GauID() const { return satz_->id(); }
    Leistungsvereine& leistungsvereine() { return *lv_; }
    // The input dialog for a performance club's number (tests answer it).
    void setVereinsNrEingabe(std::function<std::optional<std::string>(int preset)> e) {
        eingabe_ = std::move(e);
    }
    void leistungsvereinHinzufuegen();
    void vorgabeHinzufuegen();
    void vorgabeEntfernen();

  protected:
    void seitenBauen(int id) override;

  private:
    QWidget* leistungsSeite();
    std::unique_ptr<Leistungsvereine> lv_;
    std::unique_ptr<ui::DataSource> srcVereine_, srcVorgaben_, srcDisziplinen_;
    std::function<std::optional<std::string>(int)> eingabe_;
};

class TfrBezirkBearbeiten : public TfrOrgBearbeiten {
    Q_OBJECT
  public:
    TfrBezirkBearbeiten(Tdm1& dm, QWidget* aOwner);
    void setBezirkID(int id) { laden(id); }
    int BezirkID() const { return satz_->id(); }

  protected:
    void seitenBauen(int id) override;
};

}  // namespace ymo::client::orgs
