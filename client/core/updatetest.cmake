# The client's daily update test.
add_library(client_core_updatetest STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TdmTestPrgUpdate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TdmTestPrgUpdate.h
)
target_link_libraries(client_core_updatetest PUBLIC platform_net platform_ini platform_text platform_proc
  updater_release updater_core)
