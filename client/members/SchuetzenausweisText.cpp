#include "client/members/SchuetzenausweisText.h"

#include <cstdio>

namespace ymo::client::members {

std::pair<std::string, std::string> ZveBloecke(const std::vector<TZveEintrag>& eintraege) {
    std::pair<std::string, std::string> b;
    for (size_t i = 0; i < eintraege.size() && i < 8; ++i) {
        std::string& block = i < 4 ? b.first : b.second;
        if (!block.empty())
            block += "\n";
        block += eintraege[i].DisziplinNr + " " + eintraege[i].VereinNr;
    }
    return b;
}

std::string ProduktionsMonat(const db::Date& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "(%02d %02d)", d.month % 100, d.year % 100);
    return buf;
}

}  // namespace ymo::client::members
