#include "client/core/Phonetics.h"

#include <string_view>
#include <vector>

#include "client/core/Utf8CodePoints.h"

namespace ymo::client {

namespace {

char soundexDigit(char32_t c) {
    if (c >= U'a' && c <= U'z')
        c = c - U'a' + U'A';
    if (c < U'A' || c > U'Z')
        return '0';
    static constexpr std::string_view digits[] = {"BFPV", "CGJKQSXZ", "DT", "L", "MN", "R"};
    for (int i = 0; i < 6; ++i) {
        if (digits[i].find(static_cast<char>(c)) != std::string_view::npos)
            return static_cast<char>('1' + i);
    }
    return '0';
}

// Two-letter groups of the German code and what they become; a group is looked at
// after the group before it has been replaced, so the order of the walk matters.
const char32_t* groupReplacement(char32_t a, char32_t b) {
    struct Group {
        char32_t from[2];
        const char32_t* to;
    };
    static const Group groups[] = {
        {{U'S', U'C'}, U"C "}, {{U'S', U'Z'}, U"C "}, {{U'C', U'Z'}, U"C "}, {{U'T', U'Z'}, U"C "},
        {{U'T', U'S'}, U"C "}, {{U'D', U'S'}, U"C "}, {{U'K', U'S'}, U"X "}, {{U'Q', U'U'}, U"KV"},
        {{U'P', U'F'}, U"V "}, {{U'P', U'H'}, U"V "}, {{U'U', U'E'}, U"Y "}, {{U'A', U'E'}, U"E "},
        {{U'O', U'E'}, U"Ö "}, {{U'E', U'I'}, U"AY"}, {{U'E', U'Y'}, U"AY"}, {{U'E', U'U'}, U"OY"},
        {{U'A', U'U'}, U"A@"}, {{U'O', U'U'}, U"@ "},
    };
    for (const auto& g : groups) {
        if (g.from[0] == a && g.from[1] == b)
            return g.to;
    }
    return nullptr;
}

char32_t singleReplacement(char32_t c) {
    static constexpr std::u32string_view from = U"ZKGQÄÜIJFWPT@";
    static constexpr std::u32string_view to = U"CCCCEYYYVVBDU";
    const auto at = from.find(c);
    return at == std::u32string_view::npos ? c : to[at];
}

bool keptInCode(char32_t c) {
    static constexpr std::u32string_view kept = U"ABCDLMNORSUVWXYÖ";
    return kept.find(c) != std::u32string_view::npos;
}

}  // namespace

std::string fSoundex(std::string_view utf8) {
    const std::vector<char32_t> chars = decodeUtf8(utf8);
    if (chars.empty())
        return " 0000";

    std::u32string code;
    char32_t first = chars.front();
    if (first >= U'a' && first <= U'z')
        first = first - U'a' + U'A';
    code.push_back(first);
    for (std::size_t i = 1; i < chars.size() && code.size() < 5; ++i) {
        const char digit = soundexDigit(chars[i]);
        if (digit != '0' && static_cast<char32_t>(digit) != code.back())
            code.push_back(digit);
    }
    while (code.size() < 5)
        code.push_back(U'0');
    return encodeUtf8(code);
}

std::string fGSoundex(std::string_view utf8) {
    // Capitals A-Z and Ä Ö Ü only.
    std::u32string w;
    for (char32_t c : decodeUtf8(utf8)) {
        if (c >= U'a' && c <= U'z')
            c = c - U'a' + U'A';
        if (c == U'ä')
            c = U'Ä';
        if (c == U'ö')
            c = U'Ö';
        if (c == U'ü')
            c = U'Ü';
        if ((c >= U'A' && c <= U'Z') || c == U'Ä' || c == U'Ö' || c == U'Ü')
            w.push_back(c);
    }
    // Letter groups, walked from the left over the text as it is being replaced.
    for (std::size_t i = 0; i + 1 < w.size(); ++i) {
        if (const char32_t* to = groupReplacement(w[i], w[i + 1])) {
            w[i] = to[0];
            w[i + 1] = to[1];
        }
    }
    // Single letters, the small alphabet, no repeats.
    std::u32string code;
    for (char32_t c : w) {
        c = singleReplacement(c);
        if (keptInCode(c) && (code.empty() || code.back() != c))
            code.push_back(c);
    }
    return encodeUtf8(code);
}

}  // namespace ymo::client
