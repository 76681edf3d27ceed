/*
 * Answers the wizard's two membership questions with one SQL statement each. Both statements are
 * created once in the constructor and reused, so each call sets its parameters anew, runs the
 * query, reads at most one row and closes the cursor again.
 */
#include "client/newmember/TdmValVer1.h"

namespace ymo::client::neumitglied {

TdmValVer1* dmValVer1 = nullptr;

TdmValVer1::TdmValVer1(db::Connection& conn)
    : conn_(conn),
      qrMitgliedImVerein_(std::make_unique<db::Statement>(
          conn,
          "SELECT FIRST 1 MITGLIEDSCHAFTID FROM MITGLIEDSCHAFTEN WHERE PERSONID = :PERSONID "
          "AND VEREINID = :VEREINID AND AUSTRITTVEREIN IS NULL AND STORNIERTAM IS NULL")),
      qrStammverein_(std::make_unique<db::Statement>(
          conn,
          "SELECT ERSTVEREINID FROM PERSONEN WHERE PERSONID = :PERSONID AND STORNIERTAM "
          "IS NULL")) {}

TdmValVer1::~TdmValVer1() = default;

bool TdmValVer1::MitgliedImVerein(int VereinID, std::int64_t PersonID) {
    auto& q = *qrMitgliedImVerein_;
    q.set("PERSONID", PersonID);
    q.set("VEREINID", VereinID);
    q.execute();
    const bool gefunden = q.fetch();
    q.close();
    return gefunden;
}

int TdmValVer1::getStammvereinID(std::int64_t PersonID) {
    auto& q = *qrStammverein_;
    q.set("PERSONID", PersonID);
    q.execute();
    // Stays -1 when no row comes back; a row without a first club ends at the same value through
    // asInt64Or.
    int id = -1;
    if (q.fetch())
        id = static_cast<int>(q.value(0).asInt64Or(-1));
    q.close();
    return id;
}

}  // namespace ymo::client::neumitglied
