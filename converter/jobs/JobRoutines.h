#pragma once
// The job registry: the routines each job of the converter is made of. The main
// routine runs the fixed frame of every job (protocols, fatal errors, summary,
// run flags) and calls these routines at the points the frame names. A job whose
// routines are not registered in this build stops with a logged error instead
// of pretending to have run.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ymo::converter {

struct RunContext;

// Counts of one written SEPA document: records read, transactions written, records
// skipped as faulty.
struct PainWriteResult {
    int64_t delivered = 0;
    int64_t converted = 0;
    int64_t faulty = 0;
};

struct JobRoutines {
    // The pain writer entry shared by DTA and CSV: sorted payment file -> pain document.
    std::function<bool(RunContext&, const std::string& paymentFile, const std::string& xmlFile,
                       PainWriteResult&)>
        WritePainFromPaymentFile;

    // DTA
    std::function<void(RunContext&)> CreateDtaLists;
    std::function<bool(RunContext&)> ReadDtaInput;
    // The directions the DTA file holds, credit transfers (0) first.
    std::function<std::vector<int>(RunContext&)> DtaDirections;
    std::function<bool(RunContext&, int kind)> BuildDtaPaymentFile;
    // Frees DtaErrorList and DtaPaymentList (first step of the ending).
    std::function<void(RunContext&)> FreeDtaLists;

    // AZV
    std::function<void(RunContext&)> ClearAzvCounters;
    std::function<bool(RunContext&, const std::string& inputFile)> ReadDtazvInput;
    std::function<int64_t(RunContext&)> CountConvertibleAzvRecords;
    std::function<bool(RunContext&, const std::string& xmlFile)> WriteAzvPain;
    std::function<int64_t(RunContext&)> AzvRecordsWrittenBack;
    std::function<bool(RunContext&, const std::string& azvFile)> WriteDtazvReturnFile;
    std::function<PainWriteResult(RunContext&)> AzvCounts;

    // ZKA and KONVERT
    std::function<int(RunContext&)> DetectZkaFileKind;
    std::function<bool(RunContext&, int kind, const std::string& in, const std::string& out)>
        RunZkaConversion;
    std::function<int(RunContext&)> DetectKonvertFileKind;
    std::function<bool(RunContext&, int kind, const std::string& in, const std::string& out)>
        RunKonvertConversion;

    // CSV
    std::function<bool(RunContext&)> RunCsvConversion;

    // XML_LESEN
    std::function<int(RunContext&, const std::string& inputFile)> ReadPainFile;
    std::function<int(RunContext&, const std::string& outputFile)> WritePaymentCsv;

    // CAMT
    std::function<int(RunContext&, const std::string& zipFile)> RunCamtZip;
    std::function<int(RunContext&, const std::string& inputFile, int sammler)> ReadCamtFile;

    // Mandate store (ending)
    std::function<void(RunContext&)> CloseMandateStore;
};

// Fills the routines of every job built into this program.
void RegisterBuiltInJobs(JobRoutines& routines);

}  // namespace ymo::converter
