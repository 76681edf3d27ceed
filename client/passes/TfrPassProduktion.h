#pragma once
// "Passproduktion": the passes waiting for production, produced one by one or all at
// once, packaged for the upload and printed as cards with or without QR code. The
// work is PassProduktion's; the window shows the list and asks before closing when
// produced passes are not packaged yet.

#include <functional>
#include <memory>
#include <string>

#include <QMdiSubWindow>  // Form::subWindow() needs the complete type
#include "client/core/Tdm1.h"
#include "client/passes/PassProduktion.h"
#include "client/print/TdmFRPrint.h"
#include "platform/ui/Form.h"

class QAction;
class QLineEdit;

namespace ymo::ui {
class DataSource;
class Grid;
}  // namespace ymo::ui

namespace ymo::client::passprod {

class TfrPassProduktion : public ui::Form {
    Q_OBJECT
  public:
    // What the window needs of the outside world: message boxes, the upload dialog's
    // two runs (hidden) and the print service.
    struct Services {
        std::function<bool(const std::string&)> askYesNo;
        std::function<void(const std::string&)> showMessage;
        std::function<void(const std::string&)> showError;
        // The federation's packaging alone ("Alle Pässe produzieren").
        std::function<void()> paketieren;
        // The whole upload action ("DORV paketieren"); true when it packaged.
        std::function<bool()> uploadAusfuehren;
        TdmFRPrint* print = nullptr;
        std::function<db::Date()> heute;
    };
    TfrPassProduktion(Tdm1& dm, Services services, QWidget* parent = nullptr,
                      ui::FormStyle style = ui::FormStyle::MdiChild);
    ~TfrPassProduktion() override;

    PassProduktion& produktion() { return *produktion_; }
    ui::Grid* grid() const { return grid_; }
    QLineEdit* produktionsDatum() const { return edDatum_; }
    bool passProduziert() const { return fPassProduziert; }
    QAction* acBeenden() const { return acBeenden_; }
    QAction* acEinzeln() const { return acEinzeln_; }
    QAction* acAlle() const { return acAlle_; }
    QAction* acDrucken() const { return acDrucken_; }
    QAction* acDruckenQR() const { return acDruckenQR_; }
    QAction* acPaketieren() const { return acPaketieren_; }

  protected:
    bool canClose() override;

  private:
    // The date of "Produktionsdatum:"; none (and the user told why) when it is empty
    // or no date.
    std::optional<db::Date> datum();
    void datumGeaendert();
    void einzeln();
    void alle();
    void paketieren();
    void drucken(TReportFormular formular);
    void neuLesen();
    void fehler(const std::exception& e);

    Tdm1& dm_;
    Services services_;
    std::unique_ptr<PassProduktion> produktion_;
    std::unique_ptr<ui::DataSource> source_;
    bool fPassProduziert = false;
    ui::Grid* grid_ = nullptr;
    QLineEdit* edDatum_ = nullptr;
    QAction *acBeenden_, *acEinzeln_, *acAlle_, *acDrucken_, *acDruckenQR_, *acPaketieren_;
};

}  // namespace ymo::client::passprod
