#include "client/legacyimport/ImportSperre.h"

#include "platform/db/DbError.h"

namespace ymo::client::importdorv {

namespace {
// The engine's codes for a row another transaction holds (no wait).
constexpr long kDeadlock = 335544336;
constexpr long kLockConflict = 335544345;
constexpr long kUpdateConflict = 335544451;
}  // namespace

ImportSperre::ImportSperre(const db::ConnectionParams& params) : conn_(params) {
    db::TransactionOptions sofort;
    sofort.wait = false;
    conn_.startTransaction(sofort);
    try {
        conn_.scalar("SELECT EINSTELLUNGID FROM EINSTELLUNGEN WHERE EINSTELLUNGID = 1 WITH LOCK");
    } catch (const db::DbError& e) {
        if (conn_.inTransaction())
            conn_.rollback();
        const long code = e.gdsCode();
        if (code == kDeadlock || code == kLockConflict || code == kUpdateConflict)
            throw TImportLaeuftBereits();
        throw;
    }
}

ImportSperre::~ImportSperre() {
    try {
        if (conn_.inTransaction())
            conn_.rollback();
    } catch (...) {
        // The connection ends with this object and takes the lock with it.
    }
}

}  // namespace ymo::client::importdorv
