#pragma once
// Job KONVERT: German (and Austrian) bank codes and account numbers of a list of
// accounts turned into IBAN and BIC. The input is a CSV file or a file with
// fixed columns; every non-empty line comes back in the output file with BIC,
// IBAN and a two-digit result code filled in, one line per account goes to the
// conversion protocol and, when the run opened it, to the conversion file that
// the client reads back (Converted.csv).

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "converter/core/ConverterTexts.h"
#include "converter/core/IbanDerivation.h"

namespace ymo::converter {

struct RunContext;
struct JobRoutines;
struct BatchParams;

inline constexpr int kKonvertKindCsv = 0;
inline constexpr int kKonvertKindFixed = 1;
inline constexpr size_t kCsvFieldCount = 100;
inline constexpr size_t kCsvFieldWidth = 140;

// The input lines of a run, as AnsiLineReader gives them (LF, CR LF or a lone
// CR end a line; a line longer than AnsiLineReader::kMaxInputLine comes back
// empty with tooLong), read in large blocks instead of character by character.
class KonvertLineReader {
  public:
    explicit KonvertLineReader(const std::string& ansiName, size_t blockSize = 1 << 16);
    ~KonvertLineReader();
    KonvertLineReader(const KonvertLineReader&) = delete;
    KonvertLineReader& operator=(const KonvertLineReader&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    bool next(std::string& line);
    bool tooLong() const { return tooLong_; }
    int64_t lineNumber() const { return lineNumber_; }
    // Every character of the line last handed out stays in KeepPrintableChars.
    bool allPrintable() const { return allPrintable_; }

  private:
    bool fill();

    std::FILE* file_ = nullptr;
    std::vector<char> block_;
    size_t pos_ = 0, end_ = 0;
    bool tooLong_ = false;
    bool failed_ = false;  // the last read failed
    bool allPrintable_ = true;
    bool utf8_ = false;  // the file began with the UTF-8 byte-order mark
    int64_t lineNumber_ = 0;
};

// The layout of one run, filled from the control file by the detection.
struct KonvertLayout {
    char separator = ';';
    char quote = 0;  // 0: none
    uint8_t blzPos = 0, kontoPos = 0, bicPos = 0, ibanPos = 0, codePos = 0;
    uint8_t blzLen = 0, kontoLen = 0, bicLen = 0, ibanLen = 0, codeLen = 0;
    uint8_t fieldCount = 1;  // fields written per CSV line at least (the layout's columns)
};

// Fields 1..100 of one CSV line (slot 0 unused).
using CsvFieldTable = std::array<std::string, kCsvFieldCount + 1>;

KonvertLayout KonvertLayoutOf(const BatchParams& params);

// The job-level result code of one derivation. The code is the derivation's own
// code (TIbanResult::ResultCode), so the job's output, its protocol and the
// conversion file never tell two stories about one account. takeBicIban tells
// whether the derived BIC and IBAN may be handed out: not for a bank code that
// is unknown, deleted or excluded from IBAN derivation, nor for an invalid or
// ambiguous account. Where a bank could be looked up, account becomes the
// account the derivation used.
std::string JobResultCode(const TIbanResult& result, std::string& account, bool& takeBicIban);

// The converter of one run's lines: derivation, conversion file and protocol.
class KonvertConverter {
  public:
    KonvertConverter(RunContext& ctx, const KonvertLayout& layout);
    ~KonvertConverter();
    KonvertConverter(const KonvertConverter&) = delete;
    KonvertConverter& operator=(const KonvertConverter&) = delete;

    // Splits the line into the table (fields keep their blanks); returns the
    // number of fields taken (0..100). fieldsInLine receives the line's own
    // number of fields, trailing empty ones included.
    int SplitCsvLine(std::string_view line, CsvFieldTable& fields, int& fieldsInLine) const;
    // Converts the account of one CSV line inside the table; returns the number
    // of fields to write.
    int ConvertCsvFields(int fieldsInLine, CsvFieldTable& fields);
    // The output line of one CSV input line.
    std::string ConvertCsvLine(std::string_view line);
    // The converted line of a fixed-column input line.
    std::string ConvertFixedColumnLine(std::string line);

    // The same into a buffer of the converter, valid until the next line.
    std::string& ConvertCsvLineInto(std::string_view line);

  private:
    struct Derivation;
    // The result of one account: the texts of the three result columns (views
    // into the converter's last derivation).
    struct AccountOutcome {
        std::string_view bic, iban, code;
    };
    AccountOutcome convertAccount(std::string_view blzField, std::string_view kontoField);
    int fieldsToWrite(int fieldsInLine) const;
    void derive(std::string_view bankCode, std::string_view account, TIbanResult& result);

    RunContext& ctx_;
    KonvertLayout layout_;
    std::unique_ptr<Derivation> derivation_;
    // Buffers kept from line to line.
    CsvFieldTable fields_;
    std::array<std::string_view, kCsvFieldCount + 1> views_;
    std::string out_;
    std::string account_, code_;  // of the account being converted
    TIbanResult result_;
    KonvertLineData line_;
};

// Fills the run's layout from the control file, reads the first non-empty lines
// of INPUT-FILE and returns kKonvertKindCsv or kKonvertKindFixed.
int DetectKonvertFileKind(RunContext& ctx);
// kind 1 CSV, 2 fixed columns; true when at least one non-empty line was converted.
bool RunKonvertConversion(RunContext& ctx, int kind, const std::string& inputFile,
                          const std::string& outputFile);

// Registers the job's routines.
void RegisterKonvertJob(JobRoutines& routines);

}  // namespace ymo::converter
