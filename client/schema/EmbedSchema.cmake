# Joins the schema files (in the order given) into one script and writes it as a C++
# source holding the text as a byte array.
#   cmake -DSCHEMA_DIR=<dir> -DSCHEMA_FILES=<a,b,...> -DOUTPUT=<file.cpp> -P EmbedSchema.cmake
string(REPLACE "," ";" files "${SCHEMA_FILES}")
set(script "")
foreach(f ${files})
  file(READ "${SCHEMA_DIR}/${f}" part)
  string(APPEND script "${part}")
  if(NOT part MATCHES "\n$")
    string(APPEND script "\n")
  endif()
endforeach()

# Hex through a temporary file: file(READ ... HEX) keeps every byte as it is.
set(tmp "${OUTPUT}.sql")
file(WRITE "${tmp}" "${script}")
file(READ "${tmp}" hex HEX)
file(REMOVE "${tmp}")
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Break the array into lines of 16 bytes to keep the source readable by editors.
string(REPEAT "'[^']+'," 16 sixteen)
string(REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")

file(WRITE "${OUTPUT}.new"
"// Generated from client/schema/*.sql by EmbedSchema.cmake. Do not edit.
#include \"client/core/SchemaScript.h\"

namespace ymo::client {
namespace {
const char kScript[] = {
    ${bytes}
};
}  // namespace

std::string_view SchemaScript() { return std::string_view(kScript, ${size}); }

}  // namespace ymo::client
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
