#pragma once
// Two membership questions the new-member wizard asks before it lets a membership
// be entered: is the person already an active member of the club, and which club is
// the person's first club. Created at start-up right after the shared data module
// and living until the program ends.

#include <cstdint>
#include <memory>

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

namespace ymo::client::neumitglied {

class TdmValVer1 {
  public:
    explicit TdmValVer1(db::Connection& conn);
    ~TdmValVer1();

    // At least one membership in the club with neither exit nor cancellation date.
    bool MitgliedImVerein(int VereinID, std::int64_t PersonID);
    // The person's first club; -1 when the person is missing, cancelled or has none.
    int getStammvereinID(std::int64_t PersonID);

  private:
    db::Connection& conn_;
    std::unique_ptr<db::Statement> qrMitgliedImVerein_, qrStammverein_;
};

// The instance of the running client (null in tests that make their own).
extern TdmValVer1* dmValVer1;

}  // namespace ymo::client::neumitglied
