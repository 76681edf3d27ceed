#include "converter/core/CsvOut.h"

namespace ymo::converter {

CsvOutFormat CsvOutFormatOf(std::string_view separator, std::string_view quote) {
    CsvOutFormat f;
    f.separator = separator.empty() ? ';' : separator.front();
    if (!quote.empty())
        f.quote.assign(1, quote.front());
    return f;
}

std::string CsvOutField(std::string_view value, const CsvOutFormat& format, CsvSource source,
                        bool enclose) {
    std::string text;
    text.reserve(value.size() + 3);
    if (source == CsvSource::Outside) {
        // Line breaks and other control characters inside a bank's text end a line
        // for most readers; a blank keeps the text readable.
        for (char c : value)
            text += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@'))
            text.insert(text.begin(), '\'');
    } else {
        text.assign(value);
    }

    const bool configured = !format.quote.empty();
    const char quote = configured ? format.quote[0] : '"';
    bool needed = false;
    for (char c : text) {
        if (c == format.separator || c == '"' || c == quote || c == '\r' || c == '\n') {
            needed = true;
            break;
        }
    }
    if (!(enclose && configured) && !needed)
        return text;
    std::string out;
    out.reserve(text.size() + 4);
    out += quote;
    for (char c : text) {
        out += c;
        if (c == quote)
            out += quote;
    }
    out += quote;
    return out;
}

std::string JoinCsvFields(const std::vector<std::string>& fields, char separator) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += separator;
        line += fields[i];
    }
    return line;
}

}  // namespace ymo::converter
