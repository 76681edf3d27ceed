#include "client/members/Austritt.h"

#include "platform/db/Statement.h"

namespace ymo::client::members {

TAustrittsErgebnis PruefeAustritt(db::Connection& c, std::int64_t mitgliedschaftID,
                                  const TAustrittsEingabe& e, const db::Date& heute,
                                  const TFrage& frage) {
    const auto tage = [&](const db::Date& d) {
        return heute.toFirebirdDays() - d.toFirebirdDays();
    };
    if (e.Austritt && tage(*e.Austritt) > 365 && !frage(kAustrittAlt))
        return {TAustrittsPruefung::NichtBestaetigt, {}};
    if (e.Verstorben && tage(*e.Verstorben) > 365 && !frage(kVerstorbenAlt))
        return {TAustrittsPruefung::NichtBestaetigt, {}};
    if (e.Austritt) {
        db::Value eintritt =
            c.scalar("SELECT EINTRITTVEREIN FROM MITGLIEDSCHAFTEN WHERE MITGLIEDSCHAFTID = :ID",
                     {{"ID", mitgliedschaftID}});
        if (eintritt.isDate() && *e.Austritt < eintritt.asDate())
            return {TAustrittsPruefung::Abgelehnt, kAustrittVorEintritt};
    }
    return {};
}

}  // namespace ymo::client::members
