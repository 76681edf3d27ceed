#pragma once
// Everything one run of the converter holds: its settings, counters, open files
// and data files. One instance per run, handed to every job routine.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "converter/core/AnsiText.h"
#include "converter/core/BankData.h"
#include "converter/core/ConverterSettings.h"
#include "converter/core/ConverterTexts.h"
#include "converter/core/PartyFiles.h"
#include "converter/core/RecordStore.h"
#include "converter/jobs/BatchParams.h"
#include "converter/jobs/JobRoutines.h"
#include "converter/jobs/RunLog.h"

namespace ymo::converter {

struct RunContext {
    RunContext() : bank(store), parties(store, prog), log(control.params, totals, counters) {}
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    BatchParams& params() { return control.params; }

    std::vector<std::string> args;  // ANSI; args[0] is the program
    std::filesystem::path executableFolder;
    std::filesystem::path startFolder;

    ControlSettings control;
    ProgSettings prog;
    bool networkMode = false;
    RunTotals totals;
    BatchCounters counters;

    RecordStore store;
    BankDataFiles bank;
    PartyFiles parties;
    SepaCountryTable sepaCountries{};
    bool sepaCountriesLoaded = false;

    RunLog log;
    KonvertFile konvertFile;
    AnsiTextFile csvOutput;     // XML_LESEN, CAMT, mandate list
    AnsiTextFile mandateForms;  // mandate forms
    AnsiTextFile processFile;   // Process.txt

    // Payments one document takes; job CSV refuses every line beyond it, so the
    // protocols list what the document holds. Tests lower it.
    int64_t maxPainTransactions = 100001;

    // A direct-debit document was written completely in this run.
    bool debitDocumentWritten = false;

    int32_t seqNo = 0;  // running payment number of the direction being converted
    std::array<int32_t, 2> dtaExecutionDate{};  // requested dates per direction (job DTA)

    // The run's own folder for temporary files (inside TEMPPFAD), removed at the end.
    std::filesystem::path privateTempFolder;

    // Folders in which the converter may delete files by mask.
    std::vector<std::filesystem::path> workFolders() const;

    const JobRoutines* jobs = nullptr;
};

}  // namespace ymo::converter
