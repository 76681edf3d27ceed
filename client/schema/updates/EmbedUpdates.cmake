# Writes the update scripts UpdateV<n>.sql of this folder as a C++ source:
# UpdateScript(n) returns the text of UpdateV<n>.sql.
#   cmake -DUPDATES_DIR=<dir> -DNUMBERS=<0,64,...> -DOUTPUT=<file.cpp> -P EmbedUpdates.cmake
string(REPLACE "," ";" numbers "${NUMBERS}")
set(arrays "")
set(cases "")
foreach(n ${numbers})
  set(tmp "${OUTPUT}.${n}.sql")
  file(READ "${UPDATES_DIR}/UpdateV${n}.sql" text)
  file(WRITE "${tmp}" "${text}")
  file(READ "${tmp}" hex HEX)
  file(REMOVE "${tmp}")
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REPEAT "'[^']+'," 16 sixteen)
  string(REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "const char kUpdateV${n}[] = {\n    ${bytes}\n};\n")
  string(APPEND cases "        case ${n}:\n            return std::string_view(kUpdateV${n}, ${size});\n")
endforeach()
file(WRITE "${OUTPUT}.new"
"// Generated from client/schema/updates/*.sql by EmbedUpdates.cmake. Do not edit.
#include \"client/core/TdmDbUpdate.h\"

namespace ymo::client {
namespace {
${arrays}}  // namespace

std::string_view UpdateScript(int n) {
    switch (n) {
${cases}        default:
            return {};
    }
}

}  // namespace ymo::client
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
