/*
 * Splits the older program's history text into entries with one regular expression and offers two
 * text helpers for its dates and lengths. parseHistory walks from match to match and keeps the
 * non-blank text between matches, so that a caller can report it. The compiled pattern is shared
 * by all calls and built at the first.
 */
#include "client/legacyimport/HistoryParser.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>

namespace ymo::client::importdorv {

namespace {
// Group 1 is the whole entry, 2 to 5 are date, field, old and new value. Both values stop at a
// line break or colon, so a new value of "a:b" ends at "a" and ":b" turns into unmatched text.
const char* const kPattern =
    R"(((\d{2}[.]\d{2}[.]\d{4}):\sFeld\s([\S]+)\s-alt:\s([^\n\r:]*)\s{2}neu:\s([^\n\r:]+)))";

struct Code {
    pcre2_code* code = nullptr;
    Code() {
        int err = 0;
        PCRE2_SIZE offset = 0;
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED,
                             PCRE2_UTF, &err, &offset, nullptr);
        if (!code)
            throw std::logic_error("Muster der Historie nicht übersetzbar");
    }
    ~Code() { pcre2_code_free(code); }
};

const Code& compiled() {
    static const Code c;
    return c;
}

bool onlyBlanks(const std::string& s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}
}  // namespace

HistoryParse parseHistory(const std::string& text) {
    HistoryParse out;
    const auto& code = compiled();
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
        pcre2_match_data_create_from_pattern(code.code, nullptr), &pcre2_match_data_free);
    auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    PCRE2_SIZE start = 0, covered = 0;
    auto keepGap = [&](PCRE2_SIZE from, PCRE2_SIZE to) {
        auto gap = text.substr(from, to - from);
        if (onlyBlanks(gap))
            return;
        auto b = gap.find_first_not_of(" \t\r\n");
        auto e = gap.find_last_not_of(" \t\r\n");
        out.unmatched.push_back(gap.substr(b, e - b + 1));
    };
    while (start <= text.size()) {
        int rc = pcre2_match(code.code, subject, text.size(), start, 0, md.get(), nullptr);
        if (rc < 0)
            break;  // no further entry (invalid UTF-8 gives no entry either)
        auto* ov = pcre2_get_ovector_pointer(md.get());
        auto group = [&](int i) { return text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]); };
        HistoryEntry e{group(1), group(2), group(3), group(4), group(5), ov[0], ov[1]};
        keepGap(covered, ov[0]);
        covered = ov[1];
        out.entries.push_back(std::move(e));
        // The + 1 keeps the loop moving past an empty match, which would otherwise be found again
        // and again.
        start = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    }
    if (covered < text.size())
        keepGap(covered, text.size());
    return out;
}

std::optional<db::Date> parseGermanDate(const std::string& text) {
    if (text.size() != 10 || text[2] != '.' || text[5] != '.')
        return std::nullopt;
    // Makes sure stoi gets digits and cannot throw; 31.02.2020 passes here and is left to isValid.
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    db::Date d{std::stoi(text.substr(6, 4)), std::stoi(text.substr(3, 2)),
               std::stoi(text.substr(0, 2))};
    if (d.year < 1 || !d.isValid())
        return std::nullopt;
    return d;
}

std::string firstChars(const std::string& text, std::size_t n) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A byte of the form 10xxxxxx continues a character and is not counted. With "äb" and n =
        // 1 the cut falls at byte 2, before b.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == n)
                return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

}  // namespace ymo::client::importdorv
