#pragma once
// The error marks of the new-member wizard's fields: a hint at the field while the
// user types, never a reason to hold a page (the checks of "&Weiter" decide that).

#include <string>

#include "platform/db/Value.h"

namespace ymo::client::neumitglied {

enum class TMarkenFeld {
    Nachname,
    Vorname,
    Kontoinhaber,
    Strasse,
    PLZ,
    BIC,
    Geburtsdatum,
    Eintritt,
    ErstvereinsNr,
    Passnummer
};

inline constexpr const char* kMarkeErstvereinsNr =
    "Die Erstvereinsnummer muss 6 stellig sein und darf nur aus Ziffern bestehen.";
inline constexpr const char* kMarkePassnummer =
    "Die Passnummer muss 8 stellig sein und darf nur aus Ziffern bestehen.";

// The mark a field gets for its text on `heute`; empty when the text is fine. The
// pass number is marked only when it is not empty.
std::string FeldMarke(TMarkenFeld feld, const std::string& text, const db::Date& heute);

// A BIC of the right form: 4 letters of the bank, 2 of the country, 2 letters or
// digits of the place and perhaps 3 of the branch.
bool BicGueltig(const std::string& bic);

}  // namespace ymo::client::neumitglied
