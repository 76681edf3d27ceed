#pragma once
// "Auswertungen": the evaluations of the member data; one of them, the birthday
// list, as preview, PDF and CSV. The list itself is built by GeburtstagsListe.

#include <QDialog>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/evaluations/GeburtstagsListe.h"
#include "client/core/Tdm1.h"

class QAction;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QStackedWidget;
class QToolButton;

namespace ymo::client {
class TdmFRPrint;
}

namespace ymo::client::auswertung {

class TfrAuswertungen : public QDialog {
    Q_OBJECT
  public:
    struct Services {
        std::function<void(const std::string&)> showMessage;
        // Shows the folder in the desktop's file manager.
        std::function<void(const std::filesystem::path&)> openFolder;
        // The club picker: the chosen club's number, nothing when cancelled. Empty
        // while this program version has no club list.
        std::function<std::optional<int>(QWidget* owner)> vereinAuswahl;
        // The print service; null: preview and PDF are not available.
        TdmFRPrint* print = nullptr;
        // The workstation whose printer definition preview and PDF need.
        std::string clientName;
        std::function<db::Date()> heute;
    };

    TfrAuswertungen(Tdm1& dm, Services services, QWidget* parent = nullptr);
    ~TfrAuswertungen() override;

    static constexpr const char* kVereinsauswahlFehlt =
        "Vereinsauswahl ist in dieser Programmversion noch nicht enthalten.";
    static constexpr const char* kDruckFehlt =
        "Vorschau und PDF Export sind in dieser Programmversion noch nicht enthalten.";

    // The three outputs as their buttons run them; false when nothing was produced.
    bool vorschau();
    bool pdfExport();
    bool csvExport();
    void vereinSuchen();

    MitgliederStatus status() const;
    QLineEdit* geburtstage() const { return teGeburtstage_; }
    QLineEdit* vereinNr() const { return teVereinNr_; }
    QRadioButton* statusKnopf(MitgliederStatus s) const;
    QToolButton* vereinSucheKnopf() const { return btnVereinSuche_; }
    QListWidget* auswertungen() const { return lbAuswertungen_; }
    QAction* acVorschau() const { return acVorschau_; }
    QAction* acPdf() const { return acPdf_; }
    QAction* acCsv() const { return acCsv_; }
    QAction* acBeenden() const { return acBeenden_; }
    GeburtstagsListe& liste() { return *liste_; }

  protected:
    void done(int result) override;

  private:
    // Reads the list for an output; false (after the message) on bad ages.
    bool listeErstellen();
    // Preview and PDF need this workstation's printer definition of the form.
    bool druckerdefinitionVorhanden();
    bool drucken(bool pdf);
    void melde(const std::string& text);
    std::filesystem::path programDir() const;

    Tdm1& dm_;
    Services services_;
    std::unique_ptr<GeburtstagsListe> liste_;
    QListWidget* lbAuswertungen_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QRadioButton* rb_[3] = {};
    QLineEdit* teGeburtstage_ = nullptr;
    QLineEdit* teVereinNr_ = nullptr;
    QToolButton* btnVereinSuche_ = nullptr;
    QAction *acVorschau_, *acPdf_, *acCsv_, *acBeenden_;
};

}  // namespace ymo::client::auswertung
