#pragma once
// The report data of printed documents, by the names the templates use, and the
// print requests of the documents window: preview and the archived PDF.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/print/TdmFRPrint.h"
#include "platform/report/DataSources.h"

namespace ymo::client {
class Tdm1;
}

namespace ymo::client::belege {

class BelegDruck {
  public:
    explicit BelegDruck(Tdm1& dm);

    // The datasets of these documents: "frxBelege", "frxBelegeGrpPos",
    // "frxBelegeMwSt", "frxAbsenderBank", "frxPassAbr", "frxBelegMitglReport2",
    // "frxBelegeMitgl".
    struct Daten {
        std::vector<std::unique_ptr<report::ListSource>> quellen;
        TdmFRPrint::Datasets datasets;
    };
    std::unique_ptr<Daten> daten(const std::vector<std::int64_t>& belegIds);

    // rfBeleg, or rfRechnungMitglDORV for the federation's member invoices; the job
    // names the documents window gives.
    static TReportFormular formular(int belegTyp);
    static std::string jobVorschau(int belegTyp);
    static std::string jobDruck(int belegTyp);

    bool vorschau(TdmFRPrint& druck, int belegTyp, const std::vector<std::int64_t>& belegIds);
    bool pdf(TdmFRPrint& druck, int belegTyp, std::int64_t belegId, const std::string& datei);

  private:
    Tdm1& dm_;
};

}  // namespace ymo::client::belege
