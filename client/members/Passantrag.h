#pragma once
// Pass applications and the to-do reminders that go with them. An application is a
// new PASSDATEN row made from the person's active pass, in state applied (accepted
// at federation level), carrying the active pass's second-club entries.
//
// Both routines write on the connection's explicit transaction when one is running
// (the caller's user action is then one unit of work); without one they run in a
// transaction of their own.

#include <cstdint>
#include <optional>
#include <string>

#include "client/core/YmoDefs.h"
#include "platform/db/Connection.h"
#include "platform/db/Value.h"

namespace ymo::client::members {

// The names an application is made with when they do not come from the active pass.
struct TPassantragNamen {
    std::string Namen;
    std::string Vorname;
    db::Date Geburtsdatum;
};

// Makes an application of kind `typ` from the person's active pass (PASSSTATUS 1):
// names and birth date of `personNamen` when given, else of the active pass.
// Returns the new PASSDATENID, or 0 (nothing written) without an active pass.
std::int64_t createPassantrag(db::Connection& c, std::int64_t personID, TAntragsTyp typ,
                              const std::optional<TPassantragNamen>& personNamen, TLizenzTyp level);

// One TODO row: kind, text, created today; the reference only for an id > 0.
void insertToDo(db::Connection& c, int todoTyp, const std::string& text, std::int64_t referenzID,
                int referenzTyp, const std::optional<db::Date>& wiedervorlage,
                const db::Date& heute);

// The reference kind of a to-do that points at a pass row.
constexpr int kToDoReferenzPassdaten = 2;

// Pending applications of the person (applied, waiting for upload, not a loss
// application) take over the person's names and birth date.
void updatePassantraege(db::Connection& c, std::int64_t personID, const TPassantragNamen& namen);

}  // namespace ymo::client::members
