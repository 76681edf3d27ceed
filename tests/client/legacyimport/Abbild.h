#pragma once
// Everything the import writes, as one text: every row of its tables, sorted, so
// that two databases can be compared whole. Shared by the kill tests and the
// import child that writes the states between its steps.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

namespace ymo::client::importdorv::test {

inline constexpr const char* kImportTabellen[] = {
    "PERSONEN",        "MITGLIEDSCHAFTEN",         "PASSDATEN",       "KONTAKTE",
    "BANKDATEN",       "BANKDATENVEREIN",          "ZUSATZFELDER",    "PERSONENHISTORY",
    "EHRUNGENIMPORT",  "VEREINFUNKTIONAERE",       "GAUFUNKTIONAERE", "BEZIRKFUNKTIONAERE",
    "MABRECHNUNGSGRP", "MABRECHNUNGSGRPZUORDNUNG", "PASSDATENZV"};

inline std::vector<std::string> tabellenZeilen(ymo::db::Connection& c, const std::string& table) {
    ymo::db::Statement st(c, "SELECT * FROM " + table);
    st.execute();
    std::vector<std::string> out;
    while (st.fetch()) {
        std::string line = table;
        for (size_t i = 0; i < st.fieldCount(); ++i)
            line += "|" + (st.isNull(i) ? std::string("null") : st.value(i).asString());
        out.push_back(line);
    }
    st.close();
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string abbild(ymo::db::Connection& c) {
    std::string out;
    for (const char* t : kImportTabellen)
        for (const auto& line : tabellenZeilen(c, t))
            out += line + "\n";
    return out;
}

}  // namespace ymo::client::importdorv::test
