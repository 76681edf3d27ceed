#pragma once
// Protocols of the exchange: the to-do and history rows that tell a club or district
// what changed above it during a top-down download.

#include <optional>
#include <string>

#include "client/core/YmoDefs.h"
#include "client/exchange/GlobalProjectTools.h"
#include "platform/db/Connection.h"
#include "platform/db/JsonRows.h"
#include "platform/db/Value.h"

namespace ymo::exchange {

// Compares the server's rows of one person table with the local rows and writes to-do
// rows (and history rows for changed critical person fields). Runs in the caller's
// transaction, before the rows are merged, so both stand or fall together.
void WriteObenNachUntenToDo(ymo::db::Connection& c, const ymo::client::TLizenzRec& lizenz,
                            TPersonenTablesEnum PersonTable, const ymo::db::JsonRows& rows,
                            const ymo::db::Date& today);

// Position of a received field by name; none when the row set does not carry it.
std::optional<size_t> RowFieldIndex(const ymo::db::JsonRows& rows, const std::string& name);

// The longest prefix of a UTF-8 text with at most `maxChars` characters.
std::string CutUtf8(const std::string& text, size_t maxChars);

class TdmComm;
// The send protocol of an upward package (SendeProtokoll.cpp): the persons, memberships
// and passes still marked for upload, as the PDF
// "Archiv/Export/Protokolle/yyyy_mm/Sendepaket_<PaketNr>_<AbsenderNr>.pdf" in the
// program folder, from the template "frReports/prSendePaketProtokoll.xml". Without an
// own club or district no protocol is written.
void WriteSendePaketProtokoll(TdmComm& comm, int PaketID);

}  // namespace ymo::exchange
