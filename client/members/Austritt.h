#pragma once
// The checks of the exit dialog, apart from its window: dates more than a year ago
// are confirmed by the user, and an exit before the membership's entry is refused.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Value.h"

namespace ymo::client::members {

struct TAustrittsEingabe {
    std::optional<db::Date> Austritt;    // empty field: no exit date
    std::optional<db::Date> Verstorben;  // empty field: no date of death
    std::string Grund;
};

// A Yes/No question to the user; true is "Ja".
using TFrage = std::function<bool(const std::string&)>;

enum class TAustrittsPruefung { Ok, Abgelehnt, NichtBestaetigt };

struct TAustrittsErgebnis {
    TAustrittsPruefung Ergebnis = TAustrittsPruefung::Ok;
    std::string Meldung;  // for Abgelehnt
};

// The rules of "Übernehmen": questions for dates more than 365 days before today
// (a "Nein" keeps the dialog open), then the exit must not lie before the entry
// (EINTRITTVEREIN of the membership).
TAustrittsErgebnis PruefeAustritt(db::Connection& c, std::int64_t mitgliedschaftID,
                                  const TAustrittsEingabe& e, const db::Date& heute,
                                  const TFrage& frage);

inline constexpr const char* kAustrittAlt =
    "Das Austrittsdatum liegt über ein Jahr in der Vergangenheit. Sind Sie sicher das Sie "
    "dieses Datum setzten wollen?";
inline constexpr const char* kVerstorbenAlt =
    "Das Verstorbenam Datum liegt über ein Jahr in der Vergangenheit. Sind Sie sicher das Sie "
    "dieses Datum setzten wollen?";
inline constexpr const char* kAustrittVorEintritt = "Das Austrittsdatum liegt vor dem Eintritt!";

}  // namespace ymo::client::members
