#pragma once
// The local half of the postbox download: which received table goes into which pool
// table, storing a received table there, and the receive protocol. Window-free; the
// controller (TdmComm) drives it against the server.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/JsonRows.h"
#include "platform/db/Value.h"

namespace ymo::report {
class Report;
}

namespace ymo::exchange {

// At most this many tables in one package header.
inline constexpr size_t kMaxPaketTabellen = 100;

// The pool table of a received table name: the name itself for one of the pool's own
// tables (IPPERSONEN, ...), "IP" + the name for a base table of the pool catalogue
// (PERSONEN, ...). Empty for any other name: such a name never reaches SQL.
std::string PoolTableName(std::string_view receivedName);

// Splits a header's table list at ";" into trimmed names without surrounding quotes.
// An empty (or blank) list is no table. False, with the reason (German) in `error`,
// when the list names more than kMaxPaketTabellen tables or a table outside the pool
// catalogue.
bool SplitPaketTabellen(std::string_view liste, std::vector<std::string>& names,
                        std::string& error);

// Stores the rows of one received table in its pool table under the pool package, in
// the caller's transaction: UPDATE OR INSERT matching (POOLPAKETID, matching key).
// Only the pool columns that the received rows carry are written (the others keep
// their defaults), never a pool-internal column of the received name. Throws DbError
// (German) when the name is not in the pool catalogue or the rows lack the matching key.
void ImportPostfachPaketTabelleToPool(ymo::db::Connection& c, const std::string& TableName,
                                      const ymo::db::JsonRows& rows, int PoolPaketID);

// The design mode of a protocol: given the report ready for printing and the name of
// its template ("prSendePaketProtokoll"), true when the template was shown for design
// instead, so no PDF is written.
using ProtokollEntwurf =
    std::function<bool(ymo::report::Report& report, const std::string& formular)>;

// Prints the receive protocol of a pool package ("Empfangspaket_<PaketNr>_<AbsenderNr>.pdf"
// in <programDir>/Archiv/Import/Protokolle/<yyyy_mm of today>) from the template
// <programDir>/frReports/prEmpfangPaketProtokoll.xml, reading the pool on `c` (inside
// the caller's transaction when one runs). Returns the file written; empty when the
// pool package has no postbox number. Throws when the template is missing or the PDF
// cannot be written.
std::filesystem::path PrintEmpfangPaketProtokoll(ymo::db::Connection& c, int PoolPaketID,
                                                 const std::filesystem::path& programDir,
                                                 const ymo::db::Date& today,
                                                 const ProtokollEntwurf& entwurf = {});

}  // namespace ymo::exchange
