#pragma once
// One provisioning run as the first-start dialog, the service dialog and an
// unattended first start perform it: the start line, the exchange controller's own
// lines, the result, the end line and the time it took, all into one log.

#include <chrono>
#include <functional>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Value.h"

namespace ymo::client {

using TLogLine = std::function<void(const std::string&)>;
// Brings a new database (its connection while it is being built) to the program's
// schema version; false when it could not.
using TNewDBStructurUpdate = std::function<bool(db::Connection& newDatabase)>;

// Provisions the installation LizenzID from the communication server (the exchange
// controller's CreateErstausstattung): FBServer empty for an embedded database,
// else the Firebird server with FBPort; DBStructurUpdate (may be empty) brings the new
// database to the program's schema; every line of the controller goes to `log`.
using Provisioner =
    std::function<bool(int LizenzID, const std::string& FBServer, int FBPort,
                       const TNewDBStructurUpdate& DBStructurUpdate, const TLogLine& log)>;

class ErstausstattungsLauf {
  public:
    struct Services {
        Provisioner provision;
        TLogLine log;
        std::function<void(const std::string&)> showMessage;  // information beep and box
        std::function<db::Timestamp()> now;                   // empty: local time
    };

    static constexpr const char* kErfolgreich = "Erstausstattung erfolgreich angelegt.";
    static constexpr const char* kNichtErfolgreich =
        "Erzeugen der Erstausstattung war NICHT erfolgreich!";

    explicit ErstausstattungsLauf(Services services) : s_(std::move(services)) {}

    // True only when the provisioning succeeded. A failure is shown with the message
    // above; an error the controller lets pass is logged as an error line and
    // counts as a failure, so no caller ever goes on as if a database existed.
    bool Run(int LizenzID, const std::string& FBServer, int FBPort,
             const TNewDBStructurUpdate& DBStructurUpdate);

    // "dd.mm.yyyy hh:nn:ss"
    static std::string DateTimeText(const db::Timestamp& t);
    // "hh:nn:ss"
    static std::string ElapsedText(std::chrono::steady_clock::duration d);

  private:
    Services s_;
};

// The installation number as typed: a positive whole number, else nothing.
bool ParseInstallationsnummer(const std::string& text, int& LizenzID);

}  // namespace ymo::client
