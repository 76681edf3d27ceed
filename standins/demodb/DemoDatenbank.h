#pragma once
// An invented federation for trying the client: a federation office, two regions,
// three districts, four clubs, a handful of members with passes and second-club
// entries; the installation identity of one organisation of the chosen level.

#include <filesystem>
#include <string>

#include "client/core/YmoDefs.h"
#include "platform/db/Connection.h"

namespace ymo::standins {

// The identity text of the demo installation of that level.
std::string DemoLizenz(client::TLizenzTyp level);

// The organisation number the database file is named after.
int DemoOrganisationsNr(client::TLizenzTyp level);

// Writes the demo rows and the identity into a new, empty database of the current
// schema, in one transaction.
void SeedDemo(db::Connection& connection, client::TLizenzTyp level);

// Reads "Verein", "Gau", "Bezirk" or "DORV" (any case); throws std::invalid_argument.
client::TLizenzTyp ParseEbene(const std::string& text);

}  // namespace ymo::standins
