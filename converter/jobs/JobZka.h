#pragma once
// Job ZKA: the banks' IBAN-hin / IBAN-rück procedure. A customer's file of
// accounts (IBAN-hin: lines of 145 fixed characters, or CSV lines) comes back with
// BIC, IBAN and a result code filled in (IBAN-rück), as fixed columns, as CSV, or
// in the flavour SAP systems import. Every account also gets a line in the
// conversion protocol.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/core/IbanDerivation.h"

namespace ymo::converter {

struct RunContext;
struct JobRoutines;

inline constexpr int kZkaUnusable = -1;
inline constexpr int kZkaCsv = 0;
inline constexpr int kZkaFixed = 1;
// The conversion is called with the kind plus one.
inline constexpr int kZkaConvertCsv = 1;
inline constexpr int kZkaConvertFixed = 2;

// Fields 1..14 of one record (slot 0 unused); up to 100 as the table is shaped.
using ZkaFieldTable = std::array<std::string, 101>;

// Classifies the input from its first 20 non-empty lines. nextLine gives the raw
// lines (false at the end); log receives the ANSI log lines.
int DetectZkaLines(const std::function<bool(std::string&)>& nextLine, uint8_t sap,
                   const std::function<void(const std::string&)>& log);

struct ZkaSettings {
    char separator = ';';
    char quote = 0;  // 0: none
    uint8_t sap = 0;
    bool bankNames = false;  // KONVERT-BANK-NAME
};

class ZkaConverter {
  public:
    using ProtocolLine =
        std::function<void(std::string_view bankCode, std::string_view account,
                           std::string_view bic, std::string_view iban, std::string_view code)>;
    ZkaConverter(BankDataSource& bank, const ZkaSettings& settings, ProtocolLine protocol);

    // kind: kZkaConvertCsv or kZkaConvertFixed. Returns 14.
    int SplitZkaLine(int kind, ZkaFieldTable& fields, std::string_view line) const;
    void ConvertZkaFields(int kind, ZkaFieldTable& fields);
    std::string BuildZkaLine(int kind, const ZkaFieldTable& fields) const;
    // The output line of one input line (printable characters only).
    std::string ConvertLine(int kind, std::string_view line);

  private:
    BankDataSource& bank_;
    IbanDeriver deriver_;
    ZkaSettings settings_;
    ProtocolLine protocol_;
};

ZkaSettings ZkaSettingsOf(const RunContext& ctx);
int DetectZkaFileKind(RunContext& ctx);
bool RunZkaConversion(RunContext& ctx, int kind, const std::string& inputFile,
                      const std::string& outputFile);

void RegisterZkaJob(JobRoutines& routines);

}  // namespace ymo::converter
