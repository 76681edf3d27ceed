#pragma once
// Writing CSV lines that other programs (spreadsheets, bookkeeping imports) read.
// Text that comes from outside (names, purposes, identifiers read from bank files)
// must never shift the columns or run as a spreadsheet formula: a field that holds
// the separator, a quote character or a line break is enclosed and its quote
// characters doubled, and outside text that starts like a formula gets a leading
// apostrophe. Our own values (amounts, dates, counters) are written as they are.

#include <string>
#include <string_view>
#include <vector>

namespace ymo::converter {

struct CsvOutFormat {
    char separator = ';';
    // The configured quote character ("" or one character, BEGRENZUNG).
    std::string quote;
};

// The format of the control file's TRENNZEICHEN and BEGRENZUNG (already normalised).
CsvOutFormat CsvOutFormatOf(std::string_view separator, std::string_view quote);

enum class CsvSource {
    Own,      // a value this program formatted itself
    Outside,  // text taken from an input file
};

// One field as it is written. enclose: the layout puts this field in the quote
// character; without a configured quote character, or for a field the layout
// leaves bare, the field is enclosed (in the quote character, else a double quote)
// only when it has to be.
std::string CsvOutField(std::string_view value, const CsvOutFormat& format, CsvSource source,
                        bool enclose = true);

// Fields already made by CsvOutField joined by the separator.
std::string JoinCsvFields(const std::vector<std::string>& fields, char separator);

}  // namespace ymo::converter
