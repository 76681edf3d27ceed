/*
 * Turns RTF into UTF-8 text in a single pass over the bytes. A stack holds one entry per open
 * group with its skip flag and its count of fallback characters, and every character to be written
 * goes through one lambda that applies both. Closing the outermost group ends the pass, after
 * which only white space or zero bytes may follow. Broken structure gives an empty optional, which
 * differs from the empty string of a valid document without text.
 */
#include "client/newmember/RtfText.h"

#include <cctype>
#include <vector>

#include "client/core/Utf8CodePoints.h"

namespace ymo::client::neumitglied {

namespace {

// Windows-1252 0x80..0x9F; the rest of the upper half is Latin-1.
const char32_t kCp1252[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                              0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

char32_t ausCp1252(unsigned char c) {
    // Only 0x80 to 0x9F need the table: 0x80 takes entry 0, the euro sign U+20AC, while 0xE4 is
    // returned unchanged because Latin-1 values equal their code points.
    return c >= 0x80 && c < 0xA0 ? kCp1252[c - 0x80] : static_cast<char32_t>(c);
}

int hexWert(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Destinations whose content is data rather than body text. The comparison is exact and
// case-sensitive, so the list must hold the control words as they appear in the file, without the
// backslash.
bool istZiel(const std::string& w) {
    static const char* ziele[] = {
        "fonttbl",      "colortbl",          "stylesheet", "info",      "pict",      "header",
        "footer",       "headerl",           "headerr",    "footerl",   "footerr",   "object",
        "listtable",    "xmlnstbl",          "rsidtbl",    "generator", "themedata", "datastore",
        "latentstyles", "listoverridetable", "filetbl",    "revtbl"};
    for (const char* z : ziele)
        if (w == z)
            return true;
    return false;
}

}  // namespace

std::optional<std::string> RtfNachText(const std::string& rtf) {
    size_t i = 0;
    while (i < rtf.size() && std::isspace(static_cast<unsigned char>(rtf[i])))
        ++i;
    // An empty or blank input ends here too: i then equals the size, which compare accepts as a
    // start, and the empty rest does not match.
    if (rtf.compare(i, 5, "{\\rtf") != 0)
        return std::nullopt;
    struct Gruppe {
        bool ueberspringen = false;
        int uc = 1;  // characters after \uN that stand in for it
    };
    std::vector<Gruppe> stapel;
    std::u32string text;
    int ersatzUebrig = 0;  // fallback characters of the last \uN still to drop
    bool fertig = false;
    for (; i < rtf.size() && !fertig; ++i) {
        const char c = rtf[i];
        const bool skip = !stapel.empty() && stapel.back().ueberspringen;
        // Fallback characters are counted off before the skip flag is looked at, so the counter
        // also runs down inside a skipped group and does not swallow visible text later.
        auto ausgeben = [&](char32_t ch) {
            if (ersatzUebrig > 0) {
                --ersatzUebrig;
                return;
            }
            if (!skip)
                text.push_back(ch);
        };
        if (c == '{') {
            // A new group starts as a copy of its parent, so everything nested in a skipped
            // destination is skipped too. Popping the entry brings back the parent's flag and
            // fallback count.
            stapel.push_back(stapel.empty() ? Gruppe{} : stapel.back());
            continue;
        }
        if (c == '}') {
            if (stapel.empty())
                return std::nullopt;
            stapel.pop_back();
            fertig = stapel.empty();
            continue;
        }
        if (stapel.empty())
            return std::nullopt;
        if (c == '\r' || c == '\n')
            continue;
        if (c != '\\') {
            ausgeben(static_cast<unsigned char>(c) < 0x80 ? static_cast<char32_t>(c) : 0xFFFD);
            continue;
        }
        if (i + 1 >= rtf.size())
            return std::nullopt;
        const char n = rtf[i + 1];
        if (n == '\\' || n == '{' || n == '}') {
            ausgeben(static_cast<char32_t>(n));
            ++i;
            continue;
        }
        if (n == '\'') {
            const int h1 = i + 2 < rtf.size() ? hexWert(rtf[i + 2]) : -1;
            const int h2 = i + 3 < rtf.size() ? hexWert(rtf[i + 3]) : -1;
            if (h1 < 0 || h2 < 0)
                return std::nullopt;
            ausgeben(ausCp1252(static_cast<unsigned char>(h1 * 16 + h2)));
            i += 3;
            continue;
        }
        if (n == '*') {
            stapel.back().ueberspringen = true;
            ++i;
            continue;
        }
        if (n == '~') {
            ausgeben(0x00A0);
            ++i;
            continue;
        }
        if (!std::isalpha(static_cast<unsigned char>(n))) {
            ++i;  // other control symbols carry nothing for plain text
            continue;
        }
        size_t j = i + 1;
        std::string wort;
        while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j])))
            wort.push_back(rtf[j++]);
        std::string zahl;
        if (j < rtf.size() && (rtf[j] == '-' || std::isdigit(static_cast<unsigned char>(rtf[j])))) {
            zahl.push_back(rtf[j++]);
            while (j < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[j])) &&
                   zahl.size() < 10)
                zahl.push_back(rtf[j++]);
        }
        if (j < rtf.size() && rtf[j] == ' ')
            ++j;  // the delimiter belongs to the control word
        // The loop header adds one, so i must stop on the last character consumed here, including
        // the delimiting space.
        i = j - 1;
        const long wert = zahl.empty() || zahl == "-" ? 0 : std::stol(zahl);
        if (istZiel(wort)) {
            stapel.back().ueberspringen = true;
        } else if (wort == "par" || wort == "line") {
            ausgeben(U'\n');
        } else if (wort == "tab") {
            ausgeben(U'\t');
        } else if (wort == "uc") {
            stapel.back().uc = static_cast<int>(wert);
        } else if (wort == "u") {
            // RTF writes the number as a signed 16-bit value, so code units above 32767 arrive
            // negative: -3913 + 65536 = 61623.
            const long cp = wert < 0 ? wert + 65536 : wert;
            ausgeben(static_cast<char32_t>(cp));
            ersatzUebrig = stapel.back().uc;
        }
        // Every other control word changes only the look: skipped.
    }
    if (!stapel.empty())
        return std::nullopt;
    for (; i < rtf.size(); ++i)
        if (!std::isspace(static_cast<unsigned char>(rtf[i])) && rtf[i] != '\0')
            return std::nullopt;
    // Closing paragraph marks would otherwise leave blank lines at the end; tabs and no-break
    // spaces are kept.
    while (!text.empty() && (text.back() == U'\n' || text.back() == U' '))
        text.pop_back();
    return encodeUtf8(text);
}

}  // namespace ymo::client::neumitglied
