#pragma once
// Job DTA: a DTAUS file becomes SEPA documents, its credit-transfer logical files
// one pain.001, its direct-debit logical files one pain.008. The file is read
// through the DTA reader (normalising and checking passes); IBAN and BIC are
// derived from bank code and account unless tags in the purpose lines give them;
// every payment becomes a payment record of "xml.tmp", which the pain writer
// entry turns into the document.
//
// What the check finds is never converted silently:
// - a payment whose C record has a faulty field stays out of the document;
// - a logical file whose E record does not match its C records (count, amounts,
//   accounts, bank codes) is refused as a whole: its payments are reported in the
//   log and the error protocol and none of them is converted.
// Both kinds go into "xml.tmp" with a negative result code, so the log summary
// counts them as faulty instead of forgetting them.
//
// A direct debit needs a mandate reference of its own (a "//MID" tag, the
// payment-party file or the mandate store); none is ever made up from the
// MANDAT-ID prefix and a counter.

#include <cstdint>
#include <string>
#include <vector>

#include "converter/core/DtaReader.h"
#include "converter/jobs/JobRoutines.h"

namespace ymo::converter {

struct RunContext;

// Result codes of payments the DTA check kept out of the document.
inline constexpr int64_t kDtaFieldFault = -198;   // a field of its C record is faulty
inline constexpr int64_t kDtaTotalsWrong = -199;  // the E record of its logical file is wrong
// Log numbers of the job.
inline constexpr int kDtaErrorRead = 5;
inline constexpr int kDtaErrorTotals = 46;
inline constexpr int kDtaErrorPaymentFile = 47;

void CreateDtaLists(RunContext& ctx);
bool ReadDtaInput(RunContext& ctx);
// The directions the file holds (0 credit transfers, 1 direct debits), credit
// transfers first.
std::vector<int> DtaDirections(RunContext& ctx);
bool BuildDtaPaymentFile(RunContext& ctx, int kind);
void FreeDtaLists(RunContext& ctx);

// The run's lists (tests read them).
const DtaErrorList* DtaErrorsOf(RunContext& ctx);

void RegisterDtaJob(JobRoutines& routines);

}  // namespace ymo::converter
