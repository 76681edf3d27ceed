#pragma once
// The texts of the pass card: the two blocks of second-club entries and the
// production month.

#include <string>
#include <utility>
#include <vector>

#include "platform/db/Value.h"

namespace ymo::client::members {

// One second-club entry: discipline number and club number as shown.
struct TZveEintrag {
    std::string DisziplinNr;
    std::string VereinNr;
};

// Rows 1-4 make block 1, rows 5-8 block 2; one line "<discipline> <club>" per row,
// lines joined by a line break; later rows are not on the card.
std::pair<std::string, std::string> ZveBloecke(const std::vector<TZveEintrag>& eintraege);

// "(mm yy)": May 2024 gives "(05 24)".
std::string ProduktionsMonat(const db::Date& d);

}  // namespace ymo::client::members
