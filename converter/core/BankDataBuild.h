#pragma once
// Building the installed bank data files from their published sources:
//  - BLZ.DAT/BLZ.IDX from the Deutsche Bundesbank's bank-code file (fixed-width
//    records of 168 characters, or 174 with the IBAN-rule column) and, for the
//    Austrian part, the OeNB's bank list (";"-separated, with a heading line);
//  - Sepa.dat/Sepa.idx from plain ";"-separated lists: banks with their SEPA
//    reachability, SEPA countries, IBAN rule records, plus the data version.
// All inputs are read as Windows-1252 / ISO-8859-1 bytes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "converter/core/BankData.h"

namespace ymo::converter {

// One entry of the bank-code file with its key parts.
struct BlzEntry {
    uint8_t country = 0;  // 0 Germany, 1 Austria
    int suffix = 1;       // 1 main record, 2 further record of the same bank code
    BlzRecord record;
};

// Check-digit method code ("00".."99", "A0".."Z9") to its number; -1 when malformed.
int MethodNumberOf(std::string_view code);

// One line of the Bundesbank file; false (with a reason) when it is not a record.
bool ParseBundesbankLine(std::string_view line, BlzEntry& entry, std::string& error);
// Every record of a Bundesbank file; throws std::runtime_error (German text) on a bad line.
std::vector<BlzEntry> LoadBundesbankFile(const std::filesystem::path& path);
// The OeNB list; the first row of a bank code is its main record.
std::vector<BlzEntry> LoadOenbFile(const std::filesystem::path& path);

struct SepaBankEntry {
    std::string bic, name, country, street, place;
    uint8_t reach = 0;  // bit 1 credit transfers, bit 2 direct debits
};
struct SepaCountryEntry {
    std::string code, name;
    bool sepa = false;
};
struct IbanRuleEntry {
    std::string methodCode;
    int32_t bankCode = 0, targetBankCode = 0;
    std::string bic;
    int64_t accountFrom = 0, accountTo = 0;
    uint64_t flags = 0;
    uint8_t minLength = 0, maxLength = 0, significantLength = 0;
    std::string bankPattern, accountPattern, replacementAccount;
    int16_t ruleNumber = 0;
};

// "BIC;Name;Erreichbarkeit[;Land;Strasse;Ort]" (Erreichbarkeit 0..3).
std::vector<SepaBankEntry> LoadSepaBanksCsv(const std::filesystem::path& path);
// "Land;SEPA[;Name]" (SEPA 0 or 1).
std::vector<SepaCountryEntry> LoadSepaCountriesCsv(const std::filesystem::path& path);
// "Pruefmethode;BLZ;ZielBLZ;BIC;KontoVon;KontoBis;Flags;MinLaenge;MaxLaenge;SigLaenge;
//  BLZMuster;KontoMuster;ErsatzKonto;Regel".
std::vector<IbanRuleEntry> LoadIbanRulesCsv(const std::filesystem::path& path);
// SEPA bank entries for every main record with a BIC (German banks are reachable
// for both SEPA credit transfers and direct debits).
std::vector<SepaBankEntry> SepaBanksFromBlz(const std::vector<BlzEntry>& entries, uint8_t reach);

// Write the files into the folder (which must exist); existing files are replaced.
// A negative data version writes no version record.
// Throws std::runtime_error with a German text on failure.
void WriteBlzDat(const std::filesystem::path& folder, const std::vector<BlzEntry>& entries);
void WriteSepaDat(const std::filesystem::path& folder, const std::vector<SepaBankEntry>& banks,
                  const std::vector<SepaCountryEntry>& countries,
                  const std::vector<IbanRuleEntry>& rules, int dataVersion);

// The unpacked 185-byte record of one entry (as ReadSepaDatRecord gives it back).
std::string SepaBankBuffer(const SepaBankEntry& bank);
std::string SepaCountryBuffer(const SepaCountryEntry& country);
std::string IbanRuleBuffer(const IbanRuleEntry& rule);

}  // namespace ymo::converter
