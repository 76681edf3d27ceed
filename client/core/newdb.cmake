# Creating the local database of a new installation (schema script, settings file).
add_library(client_core_newdb STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TdmDALNewDB.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TdmDALNewDB.h)
target_link_libraries(client_core_newdb PUBLIC
  platform_db platform_ini client_core_schema platform_crypto client_core_basics)
