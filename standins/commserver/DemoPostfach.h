#pragma once
// What the demo federation's office finds in its postbox: the upward packages its
// regions sent with the members of their districts, as a new federation office would
// find them after the regions' last uploads.

#include <vector>

#include "standins/commserver/CommStore.h"
#include "standins/commserver/DemoSeed.h"

namespace ymo::commserver {

// One package of kind "Höher" per region, made through the server's own postbox
// methods as the region's installation would call them, addressed by the server's
// receiver rules. Runs after the demo federation and its accounts are in place.
void SeedDemoUpwardPackages(CommStore& store, const std::vector<DemoAccount>& accounts);

}  // namespace ymo::commserver
