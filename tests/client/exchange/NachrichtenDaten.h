#pragma once
// What the message tests put into an installation's database: queued messages and the
// organisations of district 205 (region 2, club 2051) as the demo federation has them.

#include <string>

#include "tests/client/exchange/ExchangeInstallation.h"

namespace ymo::test {

inline void queue(Installation& i, int nr, const std::string& text) {
    i.conn().execute("INSERT INTO NACHRICHTEN (EMPFAENGERNR, NACHRICHT) VALUES (:N, :T)",
                     {{"N", nr}, {"T", text}});
}

inline void bezirkGauVerein205(Installation& i) {
    auto& c = i.conn();
    c.execute(
        "INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, "
        "AUFNAHMEJAHR) VALUES (2, 2, 'R', 1900, 1950)");
    c.execute(
        "INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR) "
        "VALUES (205, 2, 205, 'G', 1900, 1950)");
    c.execute(
        "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
        "AUFNAHMEJAHR, AUFNAHMEDORV) VALUES (2051, 205, 2051, 'V', 1900, 1950, "
        "'1950-01-01')");
}

}  // namespace ymo::test
