#pragma once
// Job AZV: a DTAZV file of foreign payments becomes one pain.001 document for
// every payment in euro to a SEPA country with a valid IBAN; every payment that
// cannot go the SEPA way is written back, with the file's Q record, its own V
// and W records and a new Z record, as a DTAZV file for the conventional route,
// and listed in the return list.
//
// A T record may name an ordering account other than the Q record's. Its
// payments are debited from that account: they get a payment-information block
// of their own, and the next payment starts again from the Q record's account.

#include <cstdint>
#include <string>

#include "converter/jobs/JobRoutines.h"

namespace ymo::converter {

struct RunContext;

// Log numbers of the job (log lines only, no message box).
inline constexpr int kAzvErrorInput = 9;
inline constexpr int kAzvErrorQRecord = 10;
inline constexpr int kAzvErrorWrite = 11;

void ClearAzvCounters(RunContext& ctx);
// True when at least one T record was stored in "azvtemp.tmp".
bool ReadDtazvInput(RunContext& ctx, const std::string& inputFile);
int64_t CountConvertibleAzvRecords(RunContext& ctx);
// True when the document was saved.
bool WriteAzvPain(RunContext& ctx, const std::string& xmlFile);
int64_t AzvRecordsWrittenBack(RunContext& ctx);
// Copies the written-back DTAZV text to the file; true when something was copied.
bool WriteDtazvReturnFile(RunContext& ctx, const std::string& azvFile);
// T records read, transactions written, T records not converted (written back, or
// lost with a document that could not be written).
PainWriteResult AzvCounts(RunContext& ctx);

void RegisterAzvJob(JobRoutines& routines);

}  // namespace ymo::converter
