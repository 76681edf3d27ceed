# The login dialog and the Qt adapters of the shared data module's form fillers.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(client_core_login STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TfrLogin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfrLogin.h
  ${CMAKE_CURRENT_LIST_DIR}/Tdm1Widgets.h)
set_target_properties(client_core_login PROPERTIES AUTOMOC ON)
target_link_libraries(client_core_login PUBLIC client_core client_core_basics Qt6::Widgets)
