#pragma once
// The built-in schema script of the local database (schema version 74): the text
// that creates domains, generators, the exception, procedures, tables, keys, indices,
// triggers, descriptions and seed rows on a new database. Statements end with ";",
// or with "^" between SET TERM ^ ; and SET TERM ; ^. It expects a connection with
// character set UTF8.

#include <string_view>

namespace ymo::client {

std::string_view SchemaScript();

}  // namespace ymo::client
