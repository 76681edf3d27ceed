# Schema update of older local databases and the anonymiser. The update scripts are
# compiled into the program like the schema script.

set(YMO_UPDATES_DIR ${CMAKE_CURRENT_LIST_DIR}/../schema/updates)
set(YMO_UPDATE_NUMBERS 0 64 65 66 67 68 69 70 71 72 73 74)
set(update_deps ${YMO_UPDATES_DIR}/EmbedUpdates.cmake)
foreach(n ${YMO_UPDATE_NUMBERS})
  list(APPEND update_deps ${YMO_UPDATES_DIR}/UpdateV${n}.sql)
endforeach()
set(updates_cpp ${CMAKE_CURRENT_BINARY_DIR}/UpdateScripts.cpp)
string(REPLACE ";" "," update_numbers_arg "${YMO_UPDATE_NUMBERS}")
add_custom_command(
  OUTPUT ${updates_cpp}
  COMMAND ${CMAKE_COMMAND} -DUPDATES_DIR=${YMO_UPDATES_DIR}
          "-DNUMBERS=${update_numbers_arg}" -DOUTPUT=${updates_cpp}
          -P ${YMO_UPDATES_DIR}/EmbedUpdates.cmake
  DEPENDS ${update_deps}
  COMMENT "Embedding the database update scripts"
  VERBATIM)

add_library(client_core_dbupdate STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TdmDbUpdate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateStepCopy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateStepCopy.h
  ${CMAKE_CURRENT_LIST_DIR}/TdmDbUpdate.h
  ${CMAKE_CURRENT_LIST_DIR}/TdmAnonymisieren.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TdmAnonymisieren.h
  ${updates_cpp})
target_link_libraries(client_core_dbupdate PUBLIC client_core platform_db client_core_schema
  client_core_basics platform_zip OpenSSL::Crypto)
