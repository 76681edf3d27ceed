#pragma once
// The two read-only fileblocks installed with the converter: the bank-code file
// BLZ.DAT/BLZ.IDX (German and Austrian bank codes) and the SEPA reference data
// Sepa.dat/Sepa.idx (banks by BIC with their reachability, the data version,
// the SEPA countries and the IBAN rule records).

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "converter/core/RecordStore.h"

namespace ymo::converter {

inline constexpr size_t kBlzRecordSize = 132;
inline constexpr size_t kSepaBufferSize = 185;
inline constexpr int kRequiredSepaDataVersion = 3;
inline constexpr size_t kSepaCountryCount = 80;
inline constexpr size_t kSepaCountrySize = 113;

// One record of the bank-code file, decoded. The members an IBAN derivation
// reads for every account come first, close together.
struct BlzRecord {
    int32_t bankCode = 0;
    int32_t successor = 0;
    int16_t methodNumber = 0;
    int16_t ibanRule = 0;
    uint8_t deletionMark = 0;
    char changeCode = 0;
    std::string methodCode;  // 2 characters
    std::string bic;         // at most 11
    std::string shortName;   // at most 27
    std::string place;       // at most 35

    static BlzRecord decode(std::string_view raw);
    std::string encode() const;
};

// Record offsets of the SEPA reference data (in the 185-byte buffer).
namespace sepa {
inline constexpr size_t kKind = 6;
// kind 1, bank (unpacked)
inline constexpr size_t kReach = 16, kBic = 18, kCountry = 30, kName1 = 33, kName2 = 54,
                        kStreet = 105, kPlace = 156, kFoundMark = 184;
inline constexpr size_t kName1Len = 20, kName2Len = 50, kStreetLen = 50, kPlaceLen = 27;
inline constexpr uint8_t kReachCreditTransfer = 1, kReachDirectDebit = 2;
// kind 2, data version
inline constexpr size_t kVersion = 27;
// kind 3, SEPA country: entry from offset 15
inline constexpr size_t kCountryEntry = 15, kEntryCode = 0, kEntryName = 3, kEntryFlag = 35;
// kind 5, IBAN rule record
inline constexpr size_t kRuleMethodCode = 15, kRuleBankCode = 18, kRuleTarget = 22, kRuleBic = 26,
                        kRuleFrom = 38, kRuleTo = 46, kRuleFlags = 54, kRuleMinLen = 62,
                        kRuleMaxLen = 63, kRuleSigLen = 64, kRuleBankPattern = 65,
                        kRuleAccountPattern = 75, kRuleReplacementAccount = 86, kRuleNumber = 100;
inline constexpr size_t kRuleReplacementAccountLen = 13;
inline constexpr size_t kRuleRecordSize = 102;
}  // namespace sepa

// Values by a 64-bit number, the keys in one open-addressed array: a conversion
// run looks up the same few thousand bank codes millions of times. Values stay
// where they are once inserted.
template <typename T>
class NumberKeyedTable {
  public:
    T* find(uint64_t key) {
        if (slots_.empty())
            return nullptr;
        for (size_t i = home(key);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.index == 0)
                return nullptr;
            if (s.key == key)
                return &values_[s.index - 1];
        }
    }
    // For a key not in the table.
    T& insert(uint64_t key, T value) {
        if ((values_.size() + 1) * 2 > slots_.size())
            grow();
        values_.push_back(std::move(value));
        place(key, static_cast<uint32_t>(values_.size()));
        return values_.back();
    }
    void clear() {
        slots_.clear();
        values_.clear();
        mask_ = 0;
    }

  private:
    struct Slot {
        uint64_t key = 0;
        uint32_t index = 0;  // position in values_ + 1; 0: empty
    };
    size_t home(uint64_t key) const {
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & mask_;
    }
    void place(uint64_t key, uint32_t index) {
        size_t i = home(key);
        while (slots_[i].index != 0)
            i = (i + 1) & mask_;
        slots_[i] = Slot{key, index};
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
        mask_ = slots_.size() - 1;
        for (const Slot& s : old)
            if (s.index != 0)
                place(s.key, s.index);
    }
    std::vector<Slot> slots_;
    std::deque<T> values_;
    size_t mask_ = 0;
};

using SepaCountryTable = std::array<std::string, kSepaCountryCount>;  // raw 113-byte entries

class BankDataFiles {
  public:
    explicit BankDataFiles(RecordStore& store);

    // Folder of the files (control-file key DATAPFAD); empty: the current folder.
    void setDataFolder(std::string ansiFolder);
    const std::string& dataFolder() const { return dataFolder_; }

    bool OpenBlzDat();
    void CloseBlzDat();
    static std::string MakeBlzKey(std::string_view bankCode, int suffix);
    // The number a bank code stands for in the keys of the bank-code file (0 for
    // anything that is no bank code): two texts with the same number find the
    // same record.
    static int32_t BankCodeNumber(std::string_view bankCode);
    // Key 1 of the bank-code file: country mode character + MakeBlzKey.
    static std::string BlzKey(uint8_t countryMode, std::string_view bankCode, int suffix);
    static std::string FormatBankCode(int64_t number);
    std::string GetBankName(std::string_view bankCode);
    // The same, kept by the bank data until it is closed or pointed elsewhere.
    const std::string& BankNameOf(std::string_view bankCode);
    // Counts the times the kept names were dropped: a name BankNameOf gave stays
    // valid while this number stays the same.
    uint64_t BankNamesGeneration() const { return namesGeneration_; }
    // The next BankNameOf of bankCode answers with name, which BankNameOf gave
    // for the same bank code and country mode in this generation: a caller
    // that keeps the names of its banks spares the search.
    void RememberBankName(std::string_view bankCode, const std::string& name);
    bool GetBlzRecord(std::string_view bankCode, BlzRecord& record);

    bool OpenSepaDat();
    void CloseSepaDat();
    static void InitSepaDatRecord(int kind, std::string& buffer);
    static std::string MakeSepaDatKey(const std::string& buffer, int keyNr);
    bool ReadSepaDatRecord(std::string& buffer, int64_t ref);
    bool FindSepaBank(std::string& buffer);
    void LoadSepaCountries(SepaCountryTable& table);
    static bool IsSepaCountry(const SepaCountryTable& table, std::string_view code);
    // The data version of Sepa.dat: -1 when it has no version record.
    int SepaDataVersion();

    // Packs a bank record's four texts behind one another as they are stored.
    static std::string PackSepaBankRecord(const std::string& unpacked);
    static void UnpackSepaBankRecord(std::string& buffer);

    FileBlock* blzBlock() { return blz_.get(); }
    FileBlock* sepaBlock() { return sepa_.get(); }

  private:
    std::string fileBlockName(const char* base) const;

    RecordStore& store_;
    std::string dataFolder_;
    std::unique_ptr<FileBlock> blz_;
    std::unique_ptr<FileBlock> sepa_;
    // Bank names by country mode and bank code. A conversion asks for the same few
    // thousand banks millions of times; the files do not change while they are open.
    // Keyed by country mode and bank-code number.
    NumberKeyedTable<std::string> bankNames_;
    // The bank code text of the last BankNameOf and its name in bankNames_.
    std::string lastNameCode_;
    uint8_t lastNameMode_ = 0;
    const std::string* lastName_ = nullptr;
    uint64_t namesGeneration_ = 1;
    std::string readBankName(std::string_view bankCode);
    void forgetBankNames();
};

}  // namespace ymo::converter
