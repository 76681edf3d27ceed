# The built-in schema of the local database and its C++ twins: the phonetic codes of
# F_SOUNDEX/F_GSOUNDEX and the name folding of the person and pass triggers.

# The schema files, joined in this order into the one script.
set(YMO_SCHEMA_DIR ${CMAKE_CURRENT_LIST_DIR}/../schema)
set(YMO_SCHEMA_FILES
  00_functions.sql
  01_domains.sql
  02_generators.sql
  03_exception.sql
  04_procedures.sql
  05_tables.sql
  06_primary_keys.sql
  07_foreign_keys.sql
  08_indices.sql
  09_triggers.sql
  10_procedure_bodies.sql
  11_descriptions.sql
  12_seed.sql)
set(schema_deps "")
foreach(f ${YMO_SCHEMA_FILES})
  list(APPEND schema_deps ${YMO_SCHEMA_DIR}/${f})
endforeach()

set(schema_cpp ${CMAKE_CURRENT_BINARY_DIR}/SchemaScript.cpp)
string(REPLACE ";" "," schema_files_arg "${YMO_SCHEMA_FILES}")
add_custom_command(
  OUTPUT ${schema_cpp}
  COMMAND ${CMAKE_COMMAND} -DSCHEMA_DIR=${YMO_SCHEMA_DIR}
          "-DSCHEMA_FILES=${schema_files_arg}" -DOUTPUT=${schema_cpp}
          -P ${YMO_SCHEMA_DIR}/EmbedSchema.cmake
  DEPENDS ${schema_deps} ${YMO_SCHEMA_DIR}/EmbedSchema.cmake
  COMMENT "Embedding the database schema script"
  VERBATIM)

add_library(client_core_schema STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Phonetics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Phonetics.h
  ${CMAKE_CURRENT_LIST_DIR}/NameFolding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NameFolding.h
  ${CMAKE_CURRENT_LIST_DIR}/Utf8CodePoints.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Utf8CodePoints.h
  ${CMAKE_CURRENT_LIST_DIR}/SchemaScript.h
  ${schema_cpp})
