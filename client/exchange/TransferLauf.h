#pragma once
// What the upload and download dialogs do, without a window: marking the rows that
// travel together, the federation's packaging, the pass numbers of new passes, the
// send and fetch runs with their logs, and the closing text that says whether every
// step succeeded. The dialogs only show pages, the log and the closing text.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/core/YmoDefs.h"
#include "client/exchange/TdmComm.h"
#include "platform/db/Connection.h"

namespace ymo::exchange {

inline constexpr const char* kTransferDeaktiviert =
    "Bei einer anonymisierten Datenbank ist der Transfer deaktiviert.";
inline constexpr const char* kUpdateFrage =
    "Es gibt ein neues Update. Wollen Sie es jetzt herunterladen und installieren?";
inline constexpr const char* kTransferAbgeschlossen = "Transfer abgeschlossen.";
inline constexpr const char* kFehlerBeimAbholen = "Fehler beim Abholen der Daten!";
inline constexpr const char* kKeineDatenZumSenden = "Es gibt keine Daten zum Senden.";
inline constexpr const char* kAutoImportFehlt =
    "Der automatische Import ist in dieser Programmversion noch nicht enthalten.";

using TLogLine = std::function<void(const std::string&)>;

// What a transfer needs of the running client; tests give their own.
struct TransferUmgebung {
    ymo::db::Connection* conn = nullptr;  // the shared connection of the installation
    ymo::client::TLizenzTyp level = ymo::client::ltVerein;
    int gauId = 0;  // the installation's own district
    bool anonymisiert = false;
    // A new exchange controller for one run.
    std::function<std::unique_ptr<TdmComm>()> makeComm;
    // The update test (every time, not once a day); empty: no test.
    std::function<bool()> existUpdate;
    // Starts the updater and ends the program.
    std::function<void()> startUpdate;
    std::function<bool(const std::string&)> askYesNo;
    std::function<void(const std::string&)> message;
    TLogLine log;
    // Runs once the update test is passed, before the first change (the dialogs show
    // their log page here).
    std::function<void()> beginWork;
    // The run's cancel and wait for the server; none: calls wait right here.
    std::shared_ptr<ServerWache> wache;
};

// Asks about an available update. False when the transfer must not go on: an update
// exists (the updater was started on "Ja"), whatever the answer.
bool KeinUpdateOffen(const TransferUmgebung& u);

// ---- pass numbers -----------------------------------------------------------------
// Where the passes without a final number are looked for. `Produktion`: the one
// pass being produced (applied for or accepted, whatever its upload mark).
enum class PassQuelle { Passdaten, Importpool, Produktion };

// Where a new number comes from: the server for upload and download, the local
// procedure for the federation's pass production. False (or an exception): none.
using PassNrHolen = std::function<bool(int gauId, int& nr)>;

// Whether this level gives the number of a pass whose first club lies in passGauID:
// the pass's own district, and the federation for every district. Clubs and regions
// never draw numbers, so a district's counter is not used up by levels that do not
// issue its passes.
bool PassNrZustaendig(ymo::client::TLizenzTyp level, int ownGauID, int passGauID);

// Gives every pass of the source that is not cancelled and has no number of 8
// characters a number from the server, in one transaction on `conn` (rolled back and
// raised again on an error). Passes of districts this level is not responsible for
// are left alone. Upload (own passes waiting for upload), download (received passes)
// and pass production use this one routine. Returns the number of passes that got
// no number (each one logged).
int PassNummernVergeben(TdmComm& comm, ymo::db::Connection& conn, PassQuelle quelle,
                        ymo::client::TLizenzTyp level, int ownGauID, const TLogLine& log);
// The same with its own number source. Inside a running transaction of `conn` the
// work joins it (the caller commits or rolls back); `passdatenId` names the pass of
// the source `Produktion`.
int PassNummernVergeben(const PassNrHolen& holen, ymo::db::Connection& conn, PassQuelle quelle,
                        ymo::client::TLizenzTyp level, int ownGauID, const TLogLine& log,
                        std::int64_t passdatenId = 0);

// ---- upload -----------------------------------------------------------------------
// Marks what must travel with a changed row (persons of changed memberships, passes
// and contacts; all contacts of a person with a changed contact) and sets the
// level's capture date of memberships, in one transaction.
void MarkiereZuSendendeDaten(ymo::db::Connection& conn, ymo::client::TLizenzTyp level);
// The federation's packaging: a new transfer ID stamps the changed rows locally.
// Returns the transfer ID.
int DORVpaketieren(ymo::db::Connection& conn, const TLogLine& log);
// After a successful send: new-member flags of sent memberships cleared, sent
// soft-deleted contacts removed.
void NachDemSenden(ymo::db::Connection& conn);

struct UploadErgebnis {
    bool ausgefuehrt = false;     // false: refused or ended before any change
    bool paketiert = false;       // the federation packaged locally
    bool gesendet = false;        // SendAllData succeeded
    bool nichtsZuSenden = false;  // nothing was marked for upload
    int passNrFehler = 0;         // passes without a number from the server
    std::string abschlussText;    // what the user is told at the end; empty: nothing
};

// The whole send run after the note is stored: update test, marking, at the
// federation the packaging, else pass numbers (district) and the send.
UploadErgebnis Hochladen(const TransferUmgebung& u);

// ---- download ---------------------------------------------------------------------
struct DownloadDienste {
    // Whether Ctrl is held at this moment.
    std::function<bool()> ctrlGehalten;
    // Refreshes the main window's to-do count (without its alert).
    std::function<void()> toDoAktualisieren;
    // The automatic import of the pool; empty when this version has none.
    std::function<void()> autoImport;
};

struct DownloadErgebnis {
    bool ausgefuehrt = false;
    bool obenNachUntenOk = true;
    bool postfachOk = false;
    int paketCount = 0;
    int passNrFehler = 0;
    bool importGelaufen = false;
    std::string abschlussText;
};

DownloadErgebnis Herunterladen(const TransferUmgebung& u, const DownloadDienste& d);

}  // namespace ymo::exchange
