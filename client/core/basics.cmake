# Client core basics: helper routines, process start, holidays.

# The program's version; the third number is the database schema version the
# program requires.
if(NOT DEFINED YMO_CLIENT_VERSION)
  set(YMO_CLIENT_VERSION 1.0.74.0)
endif()

add_library(client_core_basics STATIC
  ${CMAKE_CURRENT_LIST_DIR}/VitLibXE.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VitExecFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Holidays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TdmSEPA.cpp
)
target_compile_definitions(client_core_basics PRIVATE YMO_EXE_VERSION="${YMO_CLIENT_VERSION}")
target_link_libraries(client_core_basics PUBLIC platform_proc platform_text)
