#pragma once
// The pain writer entry of jobs DTA and CSV: a sorted file of payment records
// (as the jobs leave it in the run's temporary folder, "xml.tmp") becomes one
// pain.001 or pain.008 document, by the records' kind. Records with a negative
// result code are skipped and counted as faulty; consecutive records with the
// same grouping key share one payment-information block.
//
// A document that is not written completely counts as a failure: the reason is
// logged (numbered lines below), no payment of the file counts as converted, and
// at least one counts as faulty, so the log summary never reports a faultless run
// without its file.

#include <cstdint>
#include <string>

#include "converter/core/PainWriter.h"
#include "converter/jobs/JobRoutines.h"

namespace ymo::converter {

struct RunContext;
struct PainSettings;

// Most transactions one document holds; what follows in the file is not written
// and is counted as faulty.
inline constexpr int64_t kMaxPainTransactions = 100001;

// Log line numbers of the writer entry.
inline constexpr int kPainErrorNotSaved = 40;          // the document could not be saved
inline constexpr int kPainErrorOverLimit = 41;         // payments beyond the document limit
inline constexpr int kPainErrorNotBuilt = 42;          // an element could not be made
inline constexpr int kPainErrorPaymentFile = 43;       // payment file unreadable or empty
inline constexpr int kPainErrorAmountOutOfRange = 44;  // amount outside the SEPA range

// Largest amount of one SEPA payment: 999.999.999,99 EUR.
inline constexpr int64_t kMaxSepaAmountCents = 99999999999;

PainWriterSettings PainWriterSettingsFrom(const PainSettings& settings);

// paymentFile and xmlFile are ANSI paths as the run keeps them. Returns true when
// the document was written. result: records read (delivered), transactions
// written (converted), records counted as faulty.
bool WritePainFromPaymentFile(RunContext& ctx, const std::string& paymentFile,
                              const std::string& xmlFile, PainWriteResult& result);
// The same with another document limit (tests).
bool WritePainFromPaymentFile(RunContext& ctx, const std::string& paymentFile,
                              const std::string& xmlFile, PainWriteResult& result,
                              int64_t maxTransactions);

void RegisterPainWriterEntry(JobRoutines& routines);

}  // namespace ymo::converter
