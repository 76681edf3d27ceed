#pragma once
// The converter's own record of SEPA direct-debit mandates, keyed by customer
// number: the mandate store (a keyed record file named by the control-file key
// DATENBANK), the list of the mandates created in a run (MANDATE-CSV) and their
// printed forms (MANDATE-TXT), ready to be sent to the debtors for signature.
// The direct-debit jobs resolve each debit that carries a customer number
// through ResolveMandate; the main routine's ending closes the store.
//
// A mandate belongs to one customer number: the whole number as the debit
// gives it, trimmed, umlauts written as two letters and upper-cased, so "k300"
// and "K300" are one customer. The number is never cut: two customers whose
// numbers only begin alike never share a mandate.
// A store that was asked for but cannot be opened or created is reported in the
// log, and the run's debits go out without mandate resolution. A store that
// fails later in the run, and a debit the store must not take (a generated
// reference that is another customer's, a number longer than the key holds, a
// mandate another live run is still sending), refuses that debit with a text
// for the error protocol.

#include <cstdint>
#include <string>
#include <string_view>

namespace ymo::converter {

struct RunContext;
struct JobRoutines;

// Layout of a mandate record (kind 1), the same in memory and on disk.
namespace mandate {
inline constexpr size_t kChain = 0;      // 4 bytes, 0 for a live record
inline constexpr size_t kMarker = 4;     // fixed 99
inline constexpr size_t kScrambled = 5;  // 1 on disk, 0 in memory
inline constexpr size_t kKind = 6;       // 1 = mandate
inline constexpr size_t kVersion = 7;    // fixed 143, 16-bit
// In the classic record's unused bytes 9 to 14: a mandate whose first debit has
// not yet gone out in a written document, and the process that created it.
inline constexpr size_t kPending = 9;         // 1 until the first debit's document is written
inline constexpr size_t kPendingPid = 10;     // 32-bit process id of the run that holds it
inline constexpr size_t kCustomer = 15;       // string[10]: first 10 characters
inline constexpr size_t kHolder = 26;         // string[27]
inline constexpr size_t kIban = 54;           // string[35]
inline constexpr size_t kBic = 90;            // string[11]
inline constexpr size_t kSequence = 102;      // 1 FRST, 2 OOFF, 3 FNAL, 0 otherwise
inline constexpr size_t kReference = 103;     // string[35]
inline constexpr size_t kDate = 139;          // day number, 32-bit
inline constexpr size_t kBankName = 143;      // string[35]
inline constexpr size_t kCustomerFull = 179;  // string[30]: the whole customer number
inline constexpr size_t kCustomerLen = 10, kHolderLen = 27, kIbanLen = 35, kBicLen = 11,
                        kReferenceLen = 35, kBankNameLen = 35, kCustomerFullLen = 30;
inline constexpr uint8_t kMarkerValue = 99;
inline constexpr uint16_t kVersionValue = 143;
inline constexpr uint8_t kKindMandate = 1;
// A mandate record carries the whole customer number behind the classic 179
// bytes; the key is built from it.
inline constexpr size_t kMandateRecordLength = 210;
inline constexpr int kKeyLength = 64;
}  // namespace mandate

// The decoded fields of one mandate.
struct MandateData {
    std::string customerNumber;  // whole number, at most 30 characters
    std::string accountHolder, iban, bic;
    uint8_t sequenceCode = 0;
    std::string reference;
    int32_t mandateDate = 0;
    std::string bankName;
};

// ---- records ----
void InitMandateRecord(int kind, std::string& record);
// By kind: 1 a mandate, 0 25 bytes, any other kind 15 bytes.
size_t MandateRecordLength(std::string_view record);
// Key 1: the kind character and the whole customer number, trimmed, umlauts
// replaced and upper-cased; keys 2 and 3 are empty for every record.
std::string MakeMandateKey(std::string_view record, int keyNr);
std::string EncodeMandate(const MandateData& data);
MandateData DecodeMandate(std::string_view record);
// Only A-Z, a-z, 0-9 and "+-./:?" are kept, at most 35 characters.
std::string MandateReferenceText(std::string_view text);

// A debit as the mandate resolution sees it. The job fills it from the debit
// and takes back reference, date and sequence type.
struct MandateDebit {
    std::string customerNumber;  // column 17 of job CSV, "//NR" of job DTA
    std::string reference;       // the debit's own reference; out: the mandate's
    int32_t mandateDate = 0;     // day number; out: the mandate's
    std::string sequenceType;    // "FRST", "RCUR", ... or empty; out: adjusted
    std::string debtorName, iban, bic, bankCode;
    // The job made the reference from MANDAT-ID and its counter: a new
    // customer's mandate then gets MANDAT-ID and the customer number instead.
    bool generated = false;
    int64_t recordRef = 0;  // out: the store's record of a Created mandate
    std::string refusal;    // out: why a Refused debit is refused (ANSI)
};

// Result code of a debit the mandate store refused; the protocol prints the
// debit's own refusal text.
inline constexpr int64_t kMandateRefused = -186;

enum class MandateOutcome {
    NotUsed,      // no store asked for, or no customer number: nothing changed
    Found,        // the customer's stored mandate: reference and date taken from it
    Created,      // a new mandate was stored, listed and printed
    NoReference,  // a new customer without a mandate reference: nothing stored
    Refused,      // the debit must not go out; debit.refusal says why
};

// How a new mandate changes the debit's sequence type: job CSV always makes it
// "FRST", job DTA only when the debit has none.
enum class FirstDebitRule { Always, WhenEmpty };

// ---- the store of a run ----
// Opens (or creates) the store named by DATENBANK; true when it is open, also
// when it already was. false without a log line when DATENBANK is empty; a
// store that cannot be opened or created is logged once, and the run goes on
// without it.
bool OpenMandateStore(RunContext& ctx);
bool MandateStoreIsOpen(RunContext& ctx);
// Creates the mandate list and the mandate forms empty (only while the store is
// open); a file that cannot be created is logged.
void CreateMandateFiles(RunContext& ctx);
// Closes the store and the two files; called by the main routine's ending.
// Mandates not settled with a document stay pending: the next run lists,
// prints and sends them as first debits again.
void CloseMandateStore(RunContext& ctx);

// The direct-debit document and the new mandates it sends are settled together.
// While a settlement lives, a signal does not end the run; before the document
// is renamed into place the list and the forms are completed and the store
// notes which file the document becomes, so that even a run killed right after
// the rename leaves its mandates sent (the next run finds the document in
// place); once the document is in place the mandates stop being pending.
class MandateSettlement {
  public:
    MandateSettlement(RunContext& ctx, std::string documentPath);
    ~MandateSettlement();
    MandateSettlement(const MandateSettlement&) = delete;
    MandateSettlement& operator=(const MandateSettlement&) = delete;
    // The document is complete under its temporary name.
    void beforeRename(const std::string& temporaryPath);
    // The document is in place under its final name.
    void documentInPlace();

  private:
    RunContext& ctx_;
    std::string document_;
    bool holding_ = false;  // a signal waits until the settlement ends
    bool noted_ = false;
};

// The signal thread waits here before it ends the process, so a settlement
// under way is finished first.
void WaitForMandateSettlement();
// The debit of a mandate created in this run was refused after all: the
// mandate stays pending for the next run.
void MandateDebitRefused(RunContext& ctx, int64_t recordRef);

// Stores a new record with its keys; all or nothing.
bool AddMandate(RunContext& ctx, std::string& record, int64_t& ref);
// Removes the record found by key 1 with its keys.
bool DeleteMandate(RunContext& ctx, std::string& record);
// Reads and unscrambles a record.
bool ReadMandate(RunContext& ctx, std::string& record, int64_t ref);
// The record stored for a customer number; false when there is none.
bool FindMandate(RunContext& ctx, std::string_view customerNumber, std::string& record);

// One line of the mandate list, one form of the mandate forms.
void WriteMandateCsvLine(RunContext& ctx, std::string_view record);
void WriteMandateForm(RunContext& ctx, std::string_view record);

// Makes the mandates added so far lasting and lets other runs at the store.
// A run adds its new mandates in batches under one lock; the job calls this
// before its document is written, so no document names a mandate the store
// could still lose.
void CommitMandates(RunContext& ctx);

// The reference a job generates for a debit without one: MANDAT-ID, and the
// running number when the debtor's bank takes part (counter then advances).
std::string GeneratedMandateReference(RunContext& ctx, bool withNumber, int32_t& counter);

// The mandate of one debit with a customer number (see MandateOutcome).
MandateOutcome ResolveMandate(RunContext& ctx, MandateDebit& debit, FirstDebitRule rule);

// Registers the routine of the ending.
void RegisterMandateStore(JobRoutines& routines);

}  // namespace ymo::converter
