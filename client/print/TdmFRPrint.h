#pragma once
// The one print service of the client: every form is printed, previewed, exported
// or designed through PrintFormular. It loads the form's template from "frReports",
// applies the workstation's printer settings, fills the letterhead and hands the
// prepared pages to the user interface (preview, printer, designer).

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/core/Tdm1.h"
#include "platform/db/Dataset.h"
#include "platform/report/Report.h"

namespace ymo::client {

enum TReportFormular {
    rfStandarddrucker,
    rfRTFPrint,
    rfPassantrag,
    rfVerlustmeldung,
    rfAbrechnungGauVerein,
    rfAbrechnungGau,
    rfAbrechnungGau2,
    rfDORVMitglAbrechnung,
    rfBeleg,
    rfRgVorschau,
    rfMitglListeOhneGrp,
    rfSepaMandat,
    rfPass,
    rfPassQR,
    rfRechnungMitglDORV,
    rfGeburtstagsListe,
    rfSEPALastschriftProtokoll,
};
constexpr int kReportFormularCount = 17;
// The member's name: template base name and FORMULAR key of the printer settings.
const char* ReportFormularName(TReportFormular f);

enum TReportSetup {
    rsPrintDialog,
    rsPrint,
    rsPreview,
    rsDesign,
    rsFax,
    rsPDF,
    rsHTML,
    rsExcel,
    rsPDFEmail,
    rsHTMLEmail,
};

struct TPrinterInfo {
    std::string piDruckername;
    std::string piStartPapierfach;
    std::string piFolgePapierfach;
    std::string piPapierformat;
    int piDuplikate = 0;
    int piStartPapierfachIndex = -1;
    int piFolgePapierfachIndex = -1;
    int piPaperIndex = -1;
    int piDuplex = -1;
};

// What printing needs of the user interface; the program gives Qt windows and CUPS,
// tests give recorders.
class PrintUi {
  public:
    virtual ~PrintUi() = default;
    virtual void message(const std::string& text) = 0;
    virtual bool ctrlDown() = 0;
    virtual void setBusy(bool busy) = 0;
    // Shows the printer dialog and prints; true only when the dialog was accepted
    // and the job submitted.
    virtual bool printWithDialog(const report::Document& doc, const std::string& jobName) = 0;
    // Prints on the document's printer (empty: the default); true when submitted.
    virtual bool print(const report::Document& doc, const std::string& jobName) = 0;
    // Modal preview; printing from it shows the printer dialog.
    virtual void preview(const report::Document& doc, const std::string& jobName) = 0;
    // Modal template workbench on the request. `variant` is where a changed template
    // is saved; the shipped file is never written.
    virtual void design(report::Report& report, const std::filesystem::path& variant) = 0;
    virtual void openFile(const std::filesystem::path& file) = 0;
};

class TdmFRPrint {
  public:
    // The datasets a caller hands with its request, by the names its template uses.
    using Datasets = std::map<std::string, report::DataSource*>;

    TdmFRPrint(Tdm1& dm, PrintUi& ui, std::string clientName);
    ~TdmFRPrint();

    bool PrintFormular(TReportFormular Formular, TReportSetup Setup,
                       const std::string& PrintJobName, const std::string& PdfFileName = "",
                       bool OpenAfterExport = false, const Datasets& datasets = {});
    // The pages of a form laid out as for a preview, handed back instead of shown:
    // a run of many documents lays each out on its own and shows them together.
    // False when the template is missing (told) or Ctrl asked for the designer.
    bool PrepareFormular(TReportFormular Formular, const std::string& PrintJobName,
                         const Datasets& datasets, report::Document& pages);
    // The modal preview of pages laid out before.
    void ShowPreview(const report::Document& pages, const std::string& PrintJobName);
    void printPassdatenantrag(std::int64_t PassdatenID);
    void printVerlustmeldung(std::int64_t PersonID);
    // A formatted text through rfRTFPrint: one record of "frxRTFPrint" per line, its
    // field "RTFText" in the markup of the report's formatted-text object.
    bool printRTFText(const std::vector<std::string>& Zeilen, const std::string& PrintJobName,
                      TReportSetup Setup = rsPreview, const std::string& PdfFileName = "");

    // Sender and addressee printed by the forms that have them; they keep their values
    // from one request to the next until a caller writes them.
    std::string Absenderzeile;
    std::string AnschriftName, AnschriftZusatz, AnschriftStr, AnschriftPLZOrt;

    // The package number of the running direct-debit run, for its protocol.
    void setSepaPaketNr(std::function<int()> f) { sepaPaketNr_ = std::move(f); }

    // State of the last request.
    TReportFormular Formular() const { return formular_; }
    TReportSetup Setup() const { return setup_; }
    const std::string& PrintJobName() const { return jobName_; }
    const TPrinterInfo& PrinterInfo() const { return printerInfo_; }

    // The template file of a form: "<form><LizenzNr>.xml" when there is one, else
    // "<form>.xml" (names compared case-insensitively), in "frReports".
    std::filesystem::path templatePath(TReportFormular f);
    // The file an installation's own variant of the form is saved as.
    std::filesystem::path variantPath(TReportFormular f);
    // Reads the workstation's printer row of the form into PrinterInfo.
    void ReadPrinterInfo(const std::string& formular);
    void SetAnschrift(TLizenzTyp typ, int ID, std::int64_t FunktTypID);
    // The sender line as built at creation.
    const std::string& defaultAbsenderzeile() const { return absender_; }

    static constexpr const char* kNichtGefunden = "Formular nicht gefunden:";

  private:
    std::string buildAbsenderzeile();
    std::filesystem::path reportsDir() const;
    bool run(report::Report& report, const std::string& pdf, bool openAfter);

    Tdm1& dm_;
    PrintUi& ui_;
    std::string clientName_;
    std::string absender_;
    TReportFormular formular_ = rfStandarddrucker;
    TReportSetup setup_ = rsPreview;
    std::string jobName_;
    TPrinterInfo printerInfo_;
    std::function<int()> sepaPaketNr_;
    std::set<std::string> gemeldet_;
    // Set while PrepareFormular runs: where the laid-out pages go.
    report::Document* laidOut_ = nullptr;
};

// The service's one instance, created at start-up after dmImport1.
extern TdmFRPrint* dmFRPrint;

}  // namespace ymo::client
