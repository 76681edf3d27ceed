# The first-start dialog, the service dialog and what they use: the provisioning
# run, the administrator's confirmation and the program launchers.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(client_core_service STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ErstausstattungsLauf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ErstausstattungsLauf.h
  ${CMAKE_CURRENT_LIST_DIR}/ShellLinks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShellLinks.h
  ${CMAKE_CURRENT_LIST_DIR}/AdminBestaetigung.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AdminBestaetigung.h
  ${CMAKE_CURRENT_LIST_DIR}/TfrWillkommen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfrWillkommen.h
  ${CMAKE_CURRENT_LIST_DIR}/TfrService.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfrService.h
  ${CMAKE_CURRENT_LIST_DIR}/FirstStart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FirstStart.h)
set_target_properties(client_core_service PROPERTIES AUTOMOC ON)
target_link_libraries(client_core_service PUBLIC client_core client_core_login
  client_core_dbupdate client_core_basics Qt6::Widgets)
