#pragma once
// Job XML_LESEN: a SEPA pain document (credit transfers pain.001 or direct
// debits pain.008) back to CSV, one line per transaction, in the column layout of
// the CSVPOS- keys that job CSV reads. The payments pass through "xml.tmp" as
// payment records.
//
// Every text of the document is turned from UTF-8 into the CSV file's ANSI, and
// every field taken from the document is written so that a separator, a quote
// character or a leading "=", "+", "-" or "@" in it can neither shift the columns
// nor become a spreadsheet formula.

#include <functional>
#include <string>
#include <string_view>

#include "converter/core/PaymentRecord.h"
#include "converter/jobs/JobRoutines.h"

namespace ymo::converter {

struct RunContext;
struct BatchParams;

namespace xmllesen {
inline constexpr int kOk = 0;
inline constexpr int kNotLoaded = -1;
inline constexpr int kTempNotCreated = -2;
inline constexpr int kNoPainDocument = -3;
inline constexpr int kNoGroupHeader = -4;
inline constexpr int kNoPaymentInfo = -5;
inline constexpr int kNoTransactions = -6;
inline constexpr int kTempNotWritten = -7;
inline constexpr int kTempNotOpened = -8;
inline constexpr int kCsvNotCreated = -9;
}  // namespace xmllesen

// Reads a pain document; every transaction is handed to the sink as one payment
// record (document, block and transaction part filled). Returns 0 or one of the
// codes -1 and -3..-7 (-7: the sink refused a record).
int ReadPainDocument(std::string_view xmlBytes,
                     const std::function<bool(const PaymentRecord&)>& sink);

// The CSV line of one record with the control file's layout (no line end).
std::string PaymentCsvLine(const PaymentRecord& record, const BatchParams& params);

// The job's two steps on "xml.tmp" in the run's temporary folder.
int ReadPainFile(RunContext& ctx, const std::string& inputFile);
int WritePaymentCsv(RunContext& ctx, const std::string& outputFile);

void RegisterXmlLesenJob(JobRoutines& routines);

}  // namespace ymo::converter
