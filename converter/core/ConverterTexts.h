#pragma once
// The converter's shared texts and line formats: the texts of the payment result
// codes and of the DTA file checks, the extension tags of DTA payments, the line
// of the conversion file the client reads back, the CSV field splitter and the
// amount format with the control file's separators.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "converter/core/AnsiText.h"
#include "converter/core/PaymentFields.h"

namespace ymo::converter {

// Text of a payment's result code (by its low 32 bits), ANSI, at most 255 characters.
void SepaErrorText(const PaymentFields& payment, std::string& text);
// The two lines of a DTA check code; false for a code without a text.
bool DtaCheckText(int code, std::string& firstLine, std::string& secondLine);

// Mandate and account data found in the extension tags of one DTA payment.
struct DtaTagData {
    std::string sequenceType;  // "FRST", "OOFF", "FNAL", "RCUR" or empty
    std::string mandateId;
    int32_t mandateDate = 0;  // 0: none
    std::string iban, bic, number;
};
// The 16 texts of a DTA payment examined for tags: its 14 purpose lines, then the
// second payee/debtor name and the second ordering-party name; a text in which a
// tag was found is cleared.
using DtaTagTexts = std::array<std::string, 16>;
void ExtractDtaTags(DtaTagTexts& texts, DtaTagData& data);

// The result of one IBAN and BIC derivation as the conversion file prints it.
struct KonvertLineData {
    std::string bankCodeGiven, accountGiven, bic, iban;
    std::string resultCode;    // two digits
    std::string bankCodeUsed;  // the bank code the derivation ended with (for the name)
};

class BankDataFiles;

// The conversion file (control-file key KONVERT-FILE). Lines are written only
// while it is open.
class KonvertFile {
  public:
    bool open(const std::filesystem::path& path);
    bool isOpen() const { return file_.isOpen(); }
    void close() { file_.close(); }
    // With a bank-code file, field 3 carries the bank's name (KONVERT-BANK-NAME).
    void setBankNames(BankDataFiles* bank) { bank_ = bank; }
    void WriteKonvertFileLine(const KonvertLineData& data);
    static std::string FormatLine(const KonvertLineData& data, std::string_view bankName);
    // The same into a line of the caller's (cleared first).
    static void FormatLineInto(std::string& line, const KonvertLineData& data,
                               std::string_view bankName);

  private:
    AnsiTextFile file_;
    BankDataFiles* bank_ = nullptr;
    std::string line_;  // a KONVERT run writes one line per account: one buffer for all
};

// layout: separator (one character, "T" tab) and quote character ("K" none).
struct CsvLayout {
    char separator = ';';
    char quote = 'K';
    bool raw = false;  // raw mode: the field is not trimmed
};
void NextCsvField(const CsvLayout& layout, std::string& line, std::string& field);
// The same from position pos of the line, which moves behind the field's
// separator (to the end when there is none): a line is split in one pass.
void NextCsvField(const CsvLayout& layout, std::string_view line, size_t& pos, std::string& field);

void FormatAmountSeparators(char thousands, char decimal, std::string& text, int64_t cents);

}  // namespace ymo::converter
