#pragma once
// The report data of printed documents, by the names the templates use, and the
// print requests of the documents window: preview and the archived PDF.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/print/TdmFRPrint.h"
#include "platform/report/DataSources.h"
#include "platform/report/Document.h"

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

    // After each document: how many of how many are laid out.
    using Fortschritt = std::function<void(std::size_t fertig, std::size_t gesamt)>;

    // The documents are laid out one at a time and their pages joined in the order
    // given: a run of thousands needs no statement naming them all and no long wait
    // without `fortschritt`. False when nothing was laid out.
    bool vorschau(TdmFRPrint& druck, int belegTyp, const std::vector<std::int64_t>& belegIds,
                  const Fortschritt& fortschritt = {});
    // The archived PDF of one document; its laid-out pages into `seiten` when given.
    bool pdf(TdmFRPrint& druck, int belegTyp, std::int64_t belegId, const std::string& datei,
             report::Document* seiten = nullptr);

  private:
    Tdm1& dm_;
};

// The pages of many documents as one preview. Pictures equal to one already held (the
// letterhead of every document) are kept once.
class Sammelvorschau {
  public:
    void anhaengen(report::Document&& beleg);
    const report::Document& dokument() const { return doc_; }
    bool leer() const { return doc_.pages.empty(); }

  private:
    report::Document doc_;
    std::vector<std::shared_ptr<const QImage>> bilder_;
};

}  // namespace ymo::client::belege
