#pragma once
// What the local database's own catalogue says about a table; the exchange builds
// its statements from these names, never from names it received.

#include <string>
#include <vector>

#include "platform/db/Connection.h"

namespace ymo::exchange {

// The table's columns in their order; empty for an unknown table.
std::vector<std::string> LocalColumns(ymo::db::Connection& c, const std::string& table);
// The table's primary key columns in key order; empty when it has none.
std::vector<std::string> LocalPrimaryKey(ymo::db::Connection& c, const std::string& table);

}  // namespace ymo::exchange
