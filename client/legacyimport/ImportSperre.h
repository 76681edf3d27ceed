#pragma once
// One import from the older program at a time into one database. Two imports at
// once would each find no row of the other and write persons, memberships and
// history twice. The run holds the settings row locked, on a connection of its
// own, from its first step to its end; a second run, from this or any other
// workstation, finds it locked and is refused at once. The lock goes with the
// connection, so a killed run never blocks the next one.

#include <stdexcept>

#include "platform/db/Connection.h"

namespace ymo::client::importdorv {

inline constexpr const char* kImportLaeuftBereits =
    "In diese Datenbank wird gerade schon aus DORV-Win importiert. Bitte warten Sie, bis "
    "dieser Import abgeschlossen ist, und starten Sie den Import dann erneut.";

// Thrown when another run holds the lock; what() is kImportLaeuftBereits.
class TImportLaeuftBereits : public std::runtime_error {
  public:
    TImportLaeuftBereits() : std::runtime_error(kImportLaeuftBereits) {}
};

class ImportSperre {
  public:
    explicit ImportSperre(const db::ConnectionParams& params);
    ~ImportSperre();
    ImportSperre(const ImportSperre&) = delete;
    ImportSperre& operator=(const ImportSperre&) = delete;

  private:
    db::Connection conn_;
};

}  // namespace ymo::client::importdorv
