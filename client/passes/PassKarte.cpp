/*
 * Builds the texts of a pass card from plain values, without database access or shared state.
 * ZveTexte spreads the entries over three blocks, while QrCodeText joins the person's data into
 * one text. Zeichenzahl counts that text for QrCodeModules, and QrCodeBytes turns it into exactly
 * as many bytes.
 */
#include "client/passes/PassKarte.h"

#include <array>

#include "client/core/Utf8CodePoints.h"

namespace ymo::client::passprod {

namespace {

void anhaengen(std::string& block, const std::string& zeile) {
    if (!block.empty())
        block += "\n";
    block += zeile;
}

std::string datum(const db::Value& v) {
    return v.isNull() ? std::string() : v.asDate().toGerman();
}

// Byte-mode capacities of versions 1 to 20 at error correction level L.
constexpr std::array<std::size_t, 20> kKapazitaet = {
    17, 32, 53, 78, 106, 134, 154, 192, 230, 271, 321, 367, 425, 458, 520, 586, 644, 718, 792, 858};

}  // namespace

// With 13 entries, 1 to 11 are printed and the marker takes the fourth line of ZVE3, standing for
// both 12 and 13.
ZveBloecke ZveTexte(const std::vector<ZveZeile>& eintraege) {
    ZveBloecke b;
    const std::size_t n = eintraege.size();
    for (std::size_t i = 0; i < n && i < 11; ++i)
        anhaengen(i < 4 ? b.ZVE1 : i < 8 ? b.ZVE2 : b.ZVE3, eintraege[i]);
    // The block has room for four lines: a 12th entry fits only when it is the last.
    if (n == 12)
        anhaengen(b.ZVE3, eintraege[11]);
    else if (n > 12)
        anhaengen(b.ZVE3, kWeitere);
    return b;
}

// A NULL date leaves its line in place with no value, so the entries start at the eleventh line in
// any case. The closing "1" has no line break.
std::string QrCodeText(const QrDaten& d) {
    std::string t;
    auto zeile = [&t](const std::string& s) { t += s + "\r\n"; };
    zeile("Titel: ");
    zeile("Vorname: " + d.Vorname);
    zeile("Nachname: " + d.Namen);
    zeile("Gebdatum: " + datum(d.Geburtsdatum));
    zeile("Erstverein: " + d.VereinNr);
    zeile(d.Vereinname);
    zeile("Passnummer: " + d.Passnummer);
    zeile(datum(d.Produktionsdatum));
    zeile("PersonID: " + std::to_string(d.PersonID));
    zeile("Zweitvereinseinträge:");
    for (const auto& e : d.Eintraege)
        zeile(e);
    t += "1";
    return t;
}

// The first capacity that is large enough wins, so the table must stay ascending. For 100
// characters that is 106 at index 4, version 5, and 17 + 4 * 5 = 37 modules.
int QrCodeModules(std::size_t zeichen) {
    if (zeichen == 0)
        return 1;
    for (std::size_t v = 0; v < kKapazitaet.size(); ++v)
        if (kKapazitaet[v] >= zeichen)
            return 17 + 4 * static_cast<int>(v + 1);
    return 0;
}

std::size_t Zeichenzahl(const std::string& utf8) {
    return decodeUtf8(utf8).size();
}

// "ü" (U+00FC) becomes the single byte 0xFC, "€" (U+20AC) becomes "?".
std::string QrCodeBytes(const std::string& utf8) {
    std::string out;
    for (char32_t c : decodeUtf8(utf8))
        out += c <= 0xFF ? static_cast<char>(static_cast<unsigned char>(c)) : '?';
    return out;
}

}  // namespace ymo::client::passprod
