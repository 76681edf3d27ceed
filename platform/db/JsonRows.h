#pragma once
// Tables as JSON text: field definitions and rows, with exact values, so a table can
// travel in a package or lie in an archive and come back unchanged.
//
//   {"table": "PERSONEN",
//    "fields": [{"name": "PERSONID", "type": "BIGINT", "nullable": false},
//               {"name": "BETRAG", "type": "NUMERIC", "scale": 2},
//               {"name": "NAMEN", "type": "VARCHAR", "length": 50}, ...],
//    "rows": [[9007199254740993, "12.34", "Łukasz"], ...]}
//
// Integers are JSON integers (all 64 bits exact); NUMERIC values are decimal strings
// with "." and exactly the field's scale; DOUBLE/FLOAT are JSON numbers; BOOLEAN is
// true/false; DATE "yyyy-mm-dd", TIME "hh:mm:ss[.ffff]", TIMESTAMP
// "yyyy-mm-ddThh:mm:ss[.ffff]"; text is a JSON string (an empty string stays empty);
// binary BLOBs and OCTETS are base64; NULL is null.

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Dataset.h"
#include "platform/db/RowStore.h"
#include "platform/db/Statement.h"
#include "platform/db/Value.h"

namespace ymo::db {

struct JsonRows {
    std::string table;  // optional
    std::vector<FieldDef> fields;
    RowStore rows;
};

std::string toJson(const JsonRows& rows);
// All rows of an open dataset (its current row and state do not matter; a row being
// edited is written as it was before the edit).
std::string toJson(const Dataset& dataset, std::string_view table = {});
// The remaining rows of an executed select (fetches to the end).
std::string toJson(Statement& statement, std::string_view table = {});

// Throws DbError (German) when the text is no such table or a value does not fit
// its field's type.
JsonRows parseJsonRows(std::string_view json);
// Loads fields and rows into a dataset (usually a memory table); it is open afterwards.
void loadJson(std::string_view json, Dataset& target);

std::string base64Encode(std::string_view bytes);
// Throws DbError on characters outside the base64 alphabet.
std::string base64Decode(std::string_view text);

}  // namespace ymo::db
