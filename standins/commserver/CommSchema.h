#pragma once
// The database of the stand-in communication server: the central data of the whole
// federation in the tables the clients know (the client's own schema, so a row set
// carries the local column names), plus the server's own tables for installations,
// postbox packages, receivers, messages, pass-number counters and its status row.

#include <string>

namespace ymo::commserver {

// The complete creation script (the client's schema followed by the server's tables).
std::string CommSchemaScript();
// The one table that came later: created at start in a database made before it.
const char* CommCandidateTableScript();

}  // namespace ymo::commserver
