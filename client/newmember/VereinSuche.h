#pragma once
// The club search behind the search dialog: a text that reads as a whole number
// above 0 finds the clubs whose number starts with it (leading zeros dropped, so
// "012" finds 12...), any other text the clubs whose name contains it without
// regard to case and accents. Hidden clubs and the placeholder rows (id <= 0) are
// never offered.

#include <string>
#include <vector>

#include "platform/db/Connection.h"

namespace ymo::client::neumitglied {

struct TVereinTreffer {
    int VereinID = -1;
    int VereinNr = 0;
    std::string Vereinname;
    std::string PLZ;
    std::string Ort;
    std::string Strasse;
};

std::vector<TVereinTreffer> SucheVereine(db::Connection& conn, const std::string& text);

}  // namespace ymo::client::neumitglied
