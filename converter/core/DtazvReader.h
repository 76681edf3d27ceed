#pragma once
// Reading DTAZV files, the German banks' old exchange format for foreign
// payments: 256-byte blocks, a Q record (the ordering party) first, then per
// payment a T record of three blocks with its V and W reporting records, and a
// Z record with the totals. The scanner only cuts the file into records and
// reads their fields; what becomes of them is the AZV job's business. Nothing
// here throws; a file cut short simply ends.

#include <cstdint>
#include <string>
#include <string_view>

namespace ymo::converter {

inline constexpr size_t kDtazvBlockSize = 256;
inline constexpr size_t kDtazvTRecordSize = 768;

enum class DtazvRecordKind { Q, T, V, W, Z, Other };

// The fields of the Q record (texts as they stand, not trimmed).
struct DtazvQRecord {
    std::string bankCode;    // 6-13
    std::string account;     // 14-23
    std::string name1;       // 24-58
    std::string name2;       // 59-93
    std::string address1;    // 94-128
    std::string address2;    // 129-163
    std::string dateYymmdd;  // 172-177
};

// The fields of a T record (texts as they stand, not trimmed).
struct DtazvTRecord {
    std::string bankCode;         // 6-13, bank of the ordering account
    std::string orderingAccount;  // 17-26
    std::string bic;              // 54-64
    std::string country;          // 208-210
    std::string name1;            // 211-245
    std::string name2;            // 246-280
    std::string iban;             // 421-455
    std::string currency;         // 456-458
    std::string units;            // 459-472
    std::string cents;            // 473-474
    std::string remittance[4];    // 476-510, 511-545, 546-580, 581-615
};

// The kind of a record by the block it begins with.
DtazvRecordKind DtazvKindOf(std::string_view block);
// True when the block is a Q record ("0256" and "Q").
bool IsDtazvQRecord(std::string_view block);

DtazvQRecord ParseDtazvQRecord(std::string_view qText);
DtazvTRecord ParseDtazvTRecord(std::string_view tText);

// Cuts a DTAZV file into records: a T record takes its two following blocks, every
// other record one block. An incomplete block or T record at the end is dropped.
class DtazvScanner {
  public:
    explicit DtazvScanner(std::string_view bytes) : bytes_(bytes) {}
    // The next record's kind and text; false at the end.
    bool Next(DtazvRecordKind& kind, std::string_view& text);

  private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

// The Z record of a written-back file: "0256Z", the sum of the whole-unit amounts
// and the number of T records (15 digits each), 221 blanks.
std::string MakeDtazvZRecord(int64_t unitsSum, int64_t count);

}  // namespace ymo::converter
