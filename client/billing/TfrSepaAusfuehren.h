#pragma once
// The direct-debit dialog of the documents window: the creditor account, the earliest
// execution date, and "XML erzeugen" for the open invoices of one document kind.

#include <QMdiSubWindow>
#include <memory>

#include "client/billing/SepaLastschrift.h"
#include "platform/ui/Form.h"

class QAction;
class QCalendarWidget;
class QLabel;

namespace ymo::ui {
class DataSource;
class Grid;
}  // namespace ymo::ui

namespace ymo::client::billing {

class TfrSepaAusfuehren : public ui::Form {
    Q_OBJECT
  public:
    TfrSepaAusfuehren(Tdm1& dm, TdmSEPALastschrift& sepa, QWidget* parent = nullptr);
    ~TfrSepaAusfuehren() override;

    TBelegTyp BelegTyp() const { return sepa_.BelegTyp(); }
    void setBelegTyp(TBelegTyp t) { sepa_.setBelegTyp(t); }

    QLabel* lbSepaDatum() const { return lbSepaDatum_; }
    QCalendarWidget* dnTargetDay() const { return dnTargetDay_; }
    QAction* acXmlErzeugen() const { return acXml_; }
    ui::Grid* grBanken() const { return grid_; }

    // "Banktage berechnen": the earliest execution date into label and navigator.
    void BanktageBerechnen();
    // "XML erzeugen" with the date selected in the navigator.
    void XmlErzeugen();
    // Whether a run of this dialog was confirmed and completed.
    bool ausgefuehrt() const { return ausgefuehrt_; }

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    Tdm1& dm_;
    TdmSEPALastschrift& sepa_;
    std::unique_ptr<ui::DataSource> src_;
    ui::Grid* grid_;
    QLabel* lbSepaDatum_;
    QCalendarWidget* dnTargetDay_;
    QAction* acXml_;
    bool ausgefuehrt_ = false;
};

// Opens the dialog for the document kind modally, with its own run module for the
// length of the dialog. Returns whether a run was confirmed and completed.
bool ShowSepaAusfuehren(Tdm1& dm, TBelegTyp BelegTyp, QWidget* owner = nullptr);

}  // namespace ymo::client::billing
