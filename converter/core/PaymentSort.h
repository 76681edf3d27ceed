#pragma once
// Order of the payment records of a SEPA job: the records that belong into one
// payment-information block must lie next to each other when the writer reads
// the file, in the order of their running numbers.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "converter/core/PaymentRecord.h"

namespace ymo::converter {

// The sort key: ordering name (umlauts replaced, upper-cased, 70), BIC (11),
// IBAN (35), sequence type (4; RCUR for credit transfers), date JJJJMMTT, local
// instrument (1; 0 for credit transfers), creditor identifier (35; blank for
// credit transfers), ultimate ordering party (70), category purpose (4), and with
// the number flag the running number (right-aligned, 9). Without the number it is
// the grouping key of the pain writer: records with equal keys share one block,
// so no payment goes out under another block's creditor identifier or ultimate
// party.
std::string MakePaymentSortKey(const PaymentRecord& record, bool withNumber);
// The same into a buffer the caller keeps from record to record.
void MakePaymentSortKey(const PaymentRecord& record, bool withNumber, std::string& key);

// The fields a grouping key is made of, as a record had them: records that
// match them have that record's grouping key, so their key need not be made
// again (records that do not match may still have an equal key).
class GroupingFields {
  public:
    void take(const PaymentRecord& r);
    bool matches(const PaymentRecord& r) const;

  private:
    bool taken_ = false;
    uint8_t kind_ = 0, localInstrument_ = 0;
    int32_t reqdDate_ = 0;
    std::string seqTp_, orderingIban_, orderingBic_, creditorId_, orderingName_, ultimateName_,
        ctgyPurp_;
};

// Where a record keeps the fields of its grouping key apart from the kind (its
// first byte): from the sequence type to the creditor identifier. The running
// number lies outside.
inline constexpr size_t kGroupingBytesBegin = 1111;
inline constexpr size_t kGroupingBytesEnd = 1790;
inline constexpr size_t kSeqNoOffset = 1873;
// True when two records (their bytes) have the same grouping key for certain.
bool SameGroupingBytes(std::string_view a, std::string_view b);

// What the sort may keep of keys in memory at once; above it the keys are sorted
// in runs that are merged from a private temporary folder next to the file.
inline constexpr size_t kPaymentSortMemory = 20000000;

// Sorts a file of payment records by the key with the running number; records
// with equal keys keep their order. The first record of the sorted file carries
// the document part of the first record of the unsorted file. An incomplete
// record at the end is dropped. The file is replaced only when the sorted copy
// was written completely; false (file unchanged) when that failed.
bool SortPaymentFile(const std::filesystem::path& path, size_t memoryLimit = kPaymentSortMemory);

}  // namespace ymo::converter
