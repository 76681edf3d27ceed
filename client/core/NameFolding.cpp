#include "client/core/NameFolding.h"

namespace ymo::client {

std::string foldName(std::string_view utf8) {
    // The letters concerned are all two-byte sequences starting with 0xC3; every other
    // byte is copied as it is, so text the engine would store unchanged stays unchanged.
    std::string out;
    out.reserve(utf8.size() + 8);
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (static_cast<unsigned char>(utf8[i]) == 0xC3 && i + 1 < utf8.size()) {
            const char* pair = nullptr;
            switch (static_cast<unsigned char>(utf8[i + 1])) {
                case 0xBC:  // ü
                case 0x9C:  // Ü
                    pair = "ue";
                    break;
                case 0xB6:  // ö
                case 0x96:  // Ö
                    pair = "oe";
                    break;
                case 0xA4:  // ä
                case 0x84:  // Ä
                    pair = "ae";
                    break;
                case 0x9F:  // ß
                    pair = "ss";
                    break;
                default:
                    break;
            }
            if (pair) {
                out += pair;
                ++i;
                continue;
            }
        }
        out.push_back(utf8[i]);
    }
    return out;
}

std::string firstFirstName(std::string_view folded) {
    const auto cut = folded.find_first_of("- ");
    return std::string(cut == std::string_view::npos ? folded : folded.substr(0, cut));
}

FoldedPersonNames foldPersonNames(std::string_view namen, std::string_view vorname) {
    FoldedPersonNames r;
    r.vornameEx = foldName(vorname);
    r.vornameEx2 = firstFirstName(r.vornameEx);
    r.namenEx = foldName(namen);
    return r;
}

}  // namespace ymo::client
