#pragma once
// Job CSV: a CSV file of payments becomes one SEPA document, credit transfers
// (pain.001, LASTSCHRIFT=0) or direct debits (pain.008, LASTSCHRIFT=1). The
// columns of the ordering party and the counterparty are named by the CSVPOS-
// keys or one of the CSV-STANDARD layouts; missing IBAN and BIC are derived from
// bank code and account; every line is checked, gets one block in the result or
// the error protocol and goes, faulty ones included, as a payment record into
// "xml.tmp", which is sorted and handed to the pain writer entry.
//
// Two checks are stricter than the converter always was:
// - a direct debit without a mandate reference of its own (nor one stored for
//   its customer number) is refused; no reference is ever made up, because a
//   debit under a reference the debtor never signed is a debit without mandate;
// - an IBAN that is given but fails its check digits is refused, whatever BIC
//   comes with it, instead of being passed on or silently replaced by one
//   derived from bank code and account.

#include <cstdint>
#include <string>
#include <string_view>

namespace ymo::converter {

struct RunContext;
struct JobRoutines;

// The value indexes of the CSVPOS- keys (BatchParams::columns) this job reads.
namespace csv {
inline constexpr int kOrderingName = 1, kOrderingBankCode = 2, kOrderingAccount = 3,
                     kOrderingBic = 4, kOrderingIban = 5, kCounterName = 6, kCounterBankCode = 7,
                     kCounterAccount = 8, kCounterBic = 9, kCounterIban = 10, kAmount = 11,
                     kRemittance = 12, kCreditorId = 13, kSequenceType = 14, kMandateId = 15,
                     kMandateDate = 16, kCustomerNumber = 17, kOrgnlMandateId = 18,
                     kOrgnlCreditorName = 19, kOrgnlCreditorId = 20, kOrgnlDebtorIban = 21,
                     kOrgnlSmnda = 22, kUltimateOrderingName = 23, kUltimateCounterName = 24,
                     kPurposeCode = 25, kExecutionDate = 26, kEndToEndId = 27;
inline constexpr int kLastIndex = 27;
}  // namespace csv

// Result codes this job gives beyond the converter's usual ones for CSV lines.
inline constexpr int64_t kCsvCounterIbanInvalid = -103;   // counterparty IBAN fails its check
inline constexpr int64_t kCsvOrderingIbanInvalid = -153;  // ordering IBAN fails its check
inline constexpr int64_t kCsvNoMandate = -160;
inline constexpr int64_t kCsvNoOrderingName = -151;
// A line is refused rather than put into a document that fails its schema or
// that the log would count wrong:
inline constexpr int64_t kCsvAmountTooHigh = -180;    // above 999.999.999,99
inline constexpr int64_t kCsvDocumentFull = -181;     // beyond the document limit
inline constexpr int64_t kCsvBadSequenceType = -182;  // not FRST, RCUR, OOFF or FNAL
inline constexpr int64_t kCsvBadAmendment = -183;     // amendment value with no valid character
inline constexpr int64_t kCsvBadPurposeCode = -184;   // not four letters or digits
inline constexpr int64_t kCsvLineTooLong = -185;      // longer than the line reader keeps

// An amount of the file in cents: thousands characters removed (thousands 'K':
// none), the decimal character read as the decimal point, rounded to whole
// cents with halves to even, exactly (no binary floating point). Anything that
// is not one plain number gives 0.
int64_t CsvAmountToCents(std::string_view text, char thousands, char decimal);

// Converts INPUT-FILE into "xml.tmp" in the run's temporary folder, writes the
// protocol blocks and totals and sorts the file; true when at least one
// non-empty line was converted (faulty ones count), false when the temporary
// file could not be created or the input could not be read or held no line.
bool RunCsvConversion(RunContext& ctx);

// Registers the job's routine.
void RegisterCsvJob(JobRoutines& routines);

}  // namespace ymo::converter
