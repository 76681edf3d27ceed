#pragma once
// Reading DTAUS files, the German banks' old exchange format for domestic credit
// transfers and direct debits. The reader works in passes over temporary files:
//  1. NormalizeDtaFile turns the input (with or without line breaks) into a file of
//     clean 128-byte blocks whose names hold only the DTA character set;
//  2. CheckDtaFile (optional) checks every field, writes numbers with leading zeros,
//     compares each logical file's E record with its C records and lists every
//     fault in a DtaErrorList; field faults never stop it;
//  3. DtaHeaderReader returns per logical file (A record ... E record) the data of
//     its A record and the totals of its E record;
//  4. DtaPaymentReader returns the C records one by one as DtaPayment.
// A payment is converted only when the error list holds no entry for its logical
// file and record number. Every routine returns 0 or a negative code whose text
// DtaCheckText gives; nothing throws.

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "converter/core/ConverterTexts.h"
#include "converter/core/PaymentFields.h"

namespace ymo::converter {

inline constexpr int kDtaBlockSize = 128;

// Codes of the passes.
namespace dta {
inline constexpr int kInputNotOpened = -1;
inline constexpr int kDamagedBlock = -2;
inline constexpr int kNotDta = -3;
inline constexpr int kFolderMissing = -4;
inline constexpr int kOutputNotCreated = -5;
inline constexpr int kWriteError = -6;
inline constexpr int kCheckInputNotOpened = -7;
inline constexpr int kCheckReadError = -8;
inline constexpr int kERecordBeforeA = -14;
inline constexpr int kERecordBeforeC = -15;
// Error list codes.
inline constexpr int kFieldOfA = -11;
inline constexpr int kFieldOfC = -12;
inline constexpr int kWrongCount = -21;
inline constexpr int kWrongAmountSum = -22;
inline constexpr int kWrongAccountSum = -23;
inline constexpr int kWrongBankCodeSum = -24;
// Header reader.
inline constexpr int kNoFurtherFile = -2;
inline constexpr int kHeaderNotOpened = -1;
inline constexpr int kFileMissing = -3;
inline constexpr int kReadError = -4;
inline constexpr int kStructureError = -6;
// Payment reader.
inline constexpr int kEndOfFile = -31;
}  // namespace dta

// The parameter block of a pass: input, output (a file, or a folder in which the
// pass writes "DTATMP01.$$$" or "DTATMP02.$$$"); on failure the field name, the
// message and the record number. ANSI paths.
struct DtaPassParams {
    std::string inputFile;
    std::string outputFile;
    std::string fieldName;
    std::string message;
    int32_t recordNumber = 0;
    // Filled by the check: number of logical files, and whether there was more than one.
    int32_t logicalFiles = 0;
    bool severalFiles = false;
    // The output file the pass wrote (the folder form resolved).
    std::string writtenFile;
};

// One fault found by the check.
struct DtaErrorEntry {
    int32_t code = 0;
    int32_t recordNumber = 0;  // A, C and E records counted from 1 across the file
    int32_t logicalFile = 0;   // from 1
    std::string fieldName;     // at most 5
    std::string message;       // at most 50, ANSI
    std::string name;          // at most 27: payee/debtor, "A-Satz" or "E-Satz"
    uint8_t direction = 0;     // 1 direct debits
    int64_t amount = 0;        // cents, C12 of the C record
};

class DtaErrorList {
  public:
    void AddDtaError(DtaErrorEntry entry);
    bool DtaErrorExists(int32_t logicalFile, int32_t recordNumber) const;
    // True when the E record of that logical file did not match its C records, so
    // the caller can refuse the file instead of converting it silently.
    bool TotalsWrong(int32_t logicalFile) const;
    void FreeDtaErrorList() { entries_.clear(); }
    const std::vector<DtaErrorEntry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

  private:
    std::vector<DtaErrorEntry> entries_;
};

// A logical file: its A record and the totals of its E record.
struct DtaHeader {
    int direction = 0;  // 0 credit transfers, 1 direct debits
    int32_t logicalFile = 0;
    std::string bankCode;       // A4
    std::string account;        // A9, 10 digits
    std::string name;           // A6, trimmed
    std::string creationDate;   // DDMMYYYY from A7
    std::string reference;      // A10
    std::string executionDate;  // A11b, trimmed
    std::string currency;       // "EUR" or "DEM"
    std::string count;          // E4
    std::string amountSum;      // E8 (euro) or E5 (DM)
    std::string accountSum;     // E6
    std::string bankCodeSum;    // E7
};

// One C record as the conversion uses it.
struct DtaPayment {
    std::string orderingBankCode;            // C10
    std::string orderingAccount;             // C11
    std::string counterBankCode;             // C4
    std::string counterAccount;              // C5
    std::vector<std::string> counterNames;   // C14a, then type-01 parts; at most 2
    std::vector<std::string> orderingNames;  // C15, then type-03 parts; at most 2
    std::vector<std::string> purposeLines;   // C16, then type-02 parts; at most 14
    std::string textKey;                     // C7a
    std::string textKeyExtension;            // C7b
    std::string amountText;                  // 12 digits, C12 (euro) or C9 (DM)
    int64_t amount = 0;                      // cents of amountText
    std::string currency;                    // "EUR" or "DEM", from C17a
    std::string customerNumber;              // 11 digits of C6
    int direction = 0;                       // 0 credit transfers, 1 direct debits
    int32_t logicalFile = 0;
    int32_t recordNumber = 0;   // as the check counts records
    int32_t paymentNumber = 0;  // within its logical file, from 1

    // The fields the DTA blocks of the protocols print.
    DtaBlockFields blockFields() const;
    // The texts examined for extension tags: 14 purpose lines, second payee name,
    // second ordering-party name.
    DtaTagTexts tagTexts() const;
};

int NormalizeDtaFile(DtaPassParams& params);
int CheckDtaFile(DtaPassParams& params, DtaErrorList& errors);

// The block-level checks of CheckDtaFile on blocks in memory (the normalised
// content); output receives the accepted blocks.
int CheckDtaRecords(const std::string& blocks, std::string& output, DtaPassParams& params,
                    DtaErrorList& errors);
// The text normaliser of one 27-character DTA text.
std::string NormalizeDtaText(std::string_view text);

class DtaHeaderReader {
  public:
    // first: start at the beginning of the file.
    int ReadDtaHeader(const std::string& fileName, DtaHeader& header, bool first);
    void close();

  private:
    std::ifstream in_;
    bool open_ = false;
    int32_t logicalFile_ = 0;
};

struct DtaReaderIndexEntry {
    int64_t filePosition = 0;
    int32_t logicalFile = 0;
    std::string currency;
    int direction = 0;
    int32_t paymentNumber = 0;
};

class DtaPaymentReader {
  public:
    int ReadFirstDtaPayment(const std::string& fileName, DtaPayment& payment);
    int ReadNextDtaPayment(DtaPayment& payment);
    void CloseDtaReader();
    const std::vector<DtaReaderIndexEntry>& index() const { return index_; }

  private:
    std::ifstream in_;
    bool open_ = false;
    int direction_ = 0;
    bool euro_ = true;
    int32_t logicalFile_ = 0;
    int32_t recordNumber_ = 0;
    int32_t paymentNumber_ = 0;
    std::vector<DtaReaderIndexEntry> index_;
};

// Number of extension parts a C record's length field announces (187 + 29 k), or
// -1 when the block does not begin a C record.
int DtaExtensionPartsOf(std::string_view block);
// Segments (128-byte blocks) a C record occupies for its length field.
int DtaSegmentsOfLength(int length);

}  // namespace ymo::converter
