#pragma once
// The older program's history text: one entry per change of a person's data,
// "dd.mm.yyyy: Feld <field> -alt: <old>  neu: <new>" (two blanks before "neu:").

#include <optional>
#include <string>
#include <vector>

#include "platform/db/Value.h"

namespace ymo::client::importdorv {

struct HistoryEntry {
    std::string whole;               // the entry as matched
    std::string date;                // dd.mm.yyyy
    std::string field;               // no blanks
    std::string oldValue;            // may be empty; no line break, no colon
    std::string newValue;            // at least one character
    std::size_t begin = 0, end = 0;  // byte range in the text
};

struct HistoryParse {
    std::vector<HistoryEntry> entries;
    // Text outside every entry that is more than blanks and line breaks: an entry the
    // pattern did not recognise, so its loss shows in the log.
    std::vector<std::string> unmatched;
};

// Every entry of the text, in order. The text is UTF-8.
HistoryParse parseHistory(const std::string& text);

// A date in the day.month.year form; nothing when it is no valid calendar date.
std::optional<db::Date> parseGermanDate(const std::string& text);

// The first n characters (not bytes) of UTF-8 text.
std::string firstChars(const std::string& text, std::size_t n);

}  // namespace ymo::client::importdorv
