#pragma once
// Windows of other folders that the member windows open: the new-member wizard from
// the member list, the second-club entries window from the member editor's pass
// page. The program hands them in at start-up; without them the actions say that
// this program version does not contain them yet.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "client/core/YmoDefs.h"
#include "client/members/TfrMitglieder.h"
#include "platform/db/Value.h"

namespace ymo::client::members {

// The second-club entries window for one of the pass page's three actions.
struct TZveAuftrag {
    enum Art { Bearbeiten, Aenderung, Erstvereinswechsel } art = Aenderung;
    std::int64_t PassdatenID = 0;  // the unsent application (Bearbeiten) or the active pass
    std::int64_t PersonID = 0;
    int VereinID = -1;  // the first club of the application
    std::string Vorname, Nachname, Passnummer;
    db::Date Geburtsdatum;
};
// Shows the window modally; true when the pass data should be read again.
using TZveFenster = std::function<bool(QWidget* owner, const TZveAuftrag&)>;

struct TMemberHooks {
    TAssistent assistent;
    TZveFenster zveFenster;
};

}  // namespace ymo::client::members
