#include "client/core/YmoDefs.h"

#include <charconv>
#include <vector>

#include "platform/text/Text.h"

namespace ymo::client {

TLizenzTyp LevelOf(const TLizenzRec& rec) {
    TLizenzTyp typ = ltVerein;
    if (rec.VereinID <= 0) typ = ltGau;
    if (rec.GauID <= 0) typ = ltBezirk;
    if (rec.BezirkID <= 0) typ = ltDORV;
    return typ;
}

std::string LizenzTypName(TLizenzTyp typ) {
    switch (typ) {
        case ltVerein: return "Verein";
        case ltGau: return "Gau";
        case ltBezirk: return "Bezirk";
        case ltDORV: return "DORV";
    }
    return {};
}

std::string GetAntragsTypText(int ordinal) {
    switch (ordinal) {
        case 0: return "Unbekannt";
        case 1: return "Erstausstellung";
        case 2: return "Erstvereinswechsel";
        case 3: return "Änderung ZVE";
        case 4: return "Änderung kritische Felder";
        case 5: return "Verlust";
        case 6: return "Ersatz unleserlich/beschädigt";
        default: return "Unbekannter Antragstyp";
    }
}

std::optional<TLizenzRec> ParseLizenz(std::string_view text) {
    std::vector<std::int32_t> numbers;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(';', start);
        std::string part = ymo::text::trim(text.substr(start, end == std::string_view::npos
                                                                   ? std::string_view::npos
                                                                   : end - start));
        std::int32_t n = 0;
        auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
        if (part.empty() || ec != std::errc() || p != part.data() + part.size())
            return std::nullopt;
        numbers.push_back(n);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (numbers.size() != 4) return std::nullopt;
    TLizenzRec rec;
    rec.LizenzID = numbers[0];
    rec.VereinID = numbers[1];
    rec.GauID = numbers[2];
    rec.BezirkID = numbers[3];
    rec.Lizenz = std::string(text);
    return rec;
}

std::string FormatLizenz(const TLizenzRec& rec) {
    return std::to_string(rec.LizenzID) + ";" + std::to_string(rec.VereinID) + ";" +
           std::to_string(rec.GauID) + ";" + std::to_string(rec.BezirkID);
}

TAbrechnungsMethode AbrechnungsMethodeFromInt(long long value) {
    if (value < amOhne || value > amNurSepaExport) return amNurVorschau;
    return static_cast<TAbrechnungsMethode>(value);
}

}  // namespace ymo::client
