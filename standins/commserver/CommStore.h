#pragma once
// The stand-in server's data and the work of every server method: one Firebird
// database (embedded by default, a Firebird server when the connection parameters
// name one), used by one request at a time.
//
// Every method runs for an authenticated installation; a call that names another
// installation's licence or postbox is refused with CallRefused.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/db/Connection.h"
#include "standins/commserver/CommProtocol.h"

namespace ymo::commserver {

// An error the caller caused (refused access, unknown table, damaged table text), or
// a fault the tests switched on: answered with its text, which is the server's own
// and names nothing of its inside, and its status; nothing is stored. Every other
// error is answered with a general text and logged.
class CallRefused : public std::runtime_error {
  public:
    CallRefused(int status, const std::string& text) : std::runtime_error(text), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

struct Installation {
    int lizenzId = 0;
    int vereinId = 0;
    int gauId = 0;
    int bezirkId = 0;
    int orgNr = 0;
    std::string name;
    // 0 club, 1 district, 2 region, 3 federation office: each later test overrides.
    int level() const;
    // "<LizenzID>;<VereinID>;<GauID>;<BezirkID>"
    std::string lizenzText() const;
};

// Faults the admin interface switches on for tests.
struct Faults {
    std::string failTable;       // storing, sending or handing out this table fails
    bool wrongChecksum = false;  // checksums answered are wrong
    bool headerFalse = false;    // SendPostfachHeaderToClient answers false
    bool noPassNr = false;       // GetNewGauPassNr answers false
    bool packageIdZero = false;  // CreateNewPostfachPaketInDB answers 0
    int delayMs = 0;             // every call waits this long first
    // SendPostfachHeaderToClient names these tables instead of the package's own
    // (tests of what a client does with a header it must not trust).
    std::optional<std::string> headerTables;
};

class CommStore {
  public:
    // Opens the database; an embedded file that does not exist yet is created from
    // the server's schema (under a temporary name, renamed when complete).
    explicit CommStore(ymo::db::ConnectionParams params);
    ~CommStore();

    // The account's installation; none for a wrong account. The password is checked
    // outside the store's lock, an unknown user as long as a known one. After repeated
    // failures for a user name or from an address, further attempts are refused at
    // once (`throttled`) until a pause has passed; an account that logged in correctly
    // before is still let in, so a flood of wrong passwords locks out nobody else.
    struct Login {
        std::optional<Installation> installation;
        bool throttled = false;
    };
    Login authenticate(const std::string& user, const std::string& password,
                       const std::string& address);
    // The "result" array of one call.
    nlohmann::json call(const Installation& caller, const ParsedCall& call);

    // Removes the packages left incomplete (an upload broken off) that were opened
    // before `olderThan`; answers how many. Complete packages are never touched.
    int removeStalePackages(std::chrono::system_clock::duration olderThan);

    // ---- administration (loopback only) -----------------------------------------------
    void setAccount(const Installation& inst, const std::string& user, const std::string& password);
    void setMaintenance(bool on);
    void setPassCounter(int gauId, int counter);
    void setCurrentTransferId(int id);
    Faults faults() const;
    void setFaults(const Faults& f);
    nlohmann::json inspect();
    // Runs `work` on the connection under the store's lock (seeding).
    template <class F>
    void withConnection(F&& work) {
        std::lock_guard lock(mutex_);
        work(*conn_);
    }

  private:
    std::unique_ptr<ymo::db::Connection> conn_;
    mutable std::mutex mutex_;
    Faults faults_;
    // Logins: accounts and the cache of correct logins under their own lock, never the
    // store's, so checking a password holds up no call.
    struct Account {
        std::string salt, hash;
        int lizenzId = 0;
    };
    struct Failures {
        int count = 0;
        std::chrono::steady_clock::time_point last, blockedUntil;
    };
    std::mutex authMutex_;
    std::optional<std::map<std::string, Account>> accounts_;
    std::map<std::string, std::pair<std::string, Installation>> authCache_;  // user -> (digest, ..)
    std::map<std::string, Failures> failedUsers_, failedAddresses_;
    bool blocked(std::map<std::string, Failures>& table, const std::string& key,
                 std::chrono::steady_clock::time_point now);
    void failed(std::map<std::string, Failures>& table, const std::string& key,
                std::chrono::steady_clock::time_point now);

    std::optional<Installation> installation(int lizenzId);
    std::vector<Installation> installations();
    nlohmann::json dispatch(const Installation& caller, const std::string& method,
                            const nlohmann::json& p);
};

}  // namespace ymo::commserver
