#pragma once
// What a produced pass card prints besides the pass row itself: the three blocks of
// second-club entries and the text of the QR code with the size of its symbol.
//
// The QR text goes into the symbol as ISO 8859-1 bytes, the byte-mode character set
// the QR standard assumes when a symbol names none: every character is one byte, so
// the symbol's size follows from the number of characters, and every reader shows
// umlauts right. A character outside that set is printed as "?".

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/Value.h"

namespace ymo::client::passprod {

// One second-club entry as the card shows it: "<discipline number> <club number>".
using ZveZeile = std::string;

struct ZveBloecke {
    std::string ZVE1;  // entries 1 to 4
    std::string ZVE2;  // entries 5 to 8
    std::string ZVE3;  // 9 to 11, the 12th when it is the last, else "-- weitere --"
};

// The entries in discipline order, lines of a block joined by a line break.
ZveBloecke ZveTexte(const std::vector<ZveZeile>& eintraege);

inline constexpr const char* kWeitere = "-- weitere --";

// What the QR text is made of; dates may be NULL.
struct QrDaten {
    std::string Vorname, Namen;
    db::Value Geburtsdatum;
    std::string VereinNr, Vereinname, Passnummer;
    db::Value Produktionsdatum;
    std::int64_t PersonID = 0;
    std::vector<ZveZeile> Eintraege;
};

// The lines "Titel: ", "Vorname: ...", ..., each ended by CR LF, then "1". Dates as
// dd.MM.yyyy whatever the machine's locale.
std::string QrCodeText(const QrDaten& d);

// Side length in modules of the smallest symbol (versions 1 to 20, error correction
// level L, byte mode) holding `zeichen` characters: 17 + 4 * version; 1 for an empty
// text, 0 for more than 858 characters.
int QrCodeModules(std::size_t zeichen);

// The number of characters (code points) of a UTF-8 text.
std::size_t Zeichenzahl(const std::string& utf8);

// The bytes the symbol holds: ISO 8859-1, "?" for characters outside it.
std::string QrCodeBytes(const std::string& utf8);

}  // namespace ymo::client::passprod
