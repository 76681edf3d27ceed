#pragma once
// The two read-only fileblocks installed with the converter: the bank-code file
// BLZ.DAT/BLZ.IDX (German and Austrian bank codes) and the SEPA reference data
// Sepa.dat/Sepa.idx (banks by BIC with their reachability, the data version,
// the SEPA countries and the IBAN rule records).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "converter/core/RecordStore.h"

namespace ymo::converter {

inline constexpr size_t kBlzRecordSize = 132;
inline constexpr size_t kSepaBufferSize = 185;
inline constexpr int kRequiredSepaDataVersion = 3;
inline constexpr size_t kSepaCountryCount = 80;
inline constexpr size_t kSepaCountrySize = 113;

// One record of the bank-code file, decoded.
struct BlzRecord {
    int32_t bankCode = 0;
    std::string shortName;  // at most 27
    std::string place;      // at most 35
    int16_t methodNumber = 0;
    std::string methodCode;  // 2 characters
    std::string bic;         // at most 11
    uint8_t deletionMark = 0;
    int32_t successor = 0;
    char changeCode = 0;
    int16_t ibanRule = 0;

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
    std::unordered_map<uint64_t, std::string> bankNames_;
};

}  // namespace ymo::converter
