# Lays out an installation folder in the build: the program folder with its
# programs and the folders the client reads and writes.
set(YMO_INSTALL_DIR ${CMAKE_BINARY_DIR}/installation CACHE PATH "Installation folder of the build")

set(_programs)
foreach(t YmoClient YmoUpdate YmoReport)
  if(TARGET ${t})
    list(APPEND _programs $<TARGET_FILE:${t}>)
  endif()
endforeach()
# The client starts the converter in its SEPA folder, with that folder as the
# working folder; the converter's temporary files go to SEPA/Temp.
set(_sepa_programs)
foreach(t Zahllauf ZahllaufDaten)
  if(TARGET ${t})
    list(APPEND _sepa_programs $<TARGET_FILE:${t}>)
  endif()
endforeach()

add_custom_target(installation ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory
          ${YMO_INSTALL_DIR}/Archiv ${YMO_INSTALL_DIR}/SEPA ${YMO_INSTALL_DIR}/Datenbank
          ${YMO_INSTALL_DIR}/frReports ${YMO_INSTALL_DIR}/Media ${YMO_INSTALL_DIR}/SEPA/Temp
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_programs} ${YMO_INSTALL_DIR}/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_sepa_programs} ${YMO_INSTALL_DIR}/SEPA/
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/client/frReports
          ${YMO_INSTALL_DIR}/frReports
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/client/Media
          ${YMO_INSTALL_DIR}/Media
  COMMENT "Installation folder ${YMO_INSTALL_DIR}"
  VERBATIM)
foreach(t YmoClient YmoUpdate Zahllauf ZahllaufDaten YmoReport)
  if(TARGET ${t})
    add_dependencies(installation ${t})
  endif()
endforeach()

# Files that the other subsystems install beside the programs add themselves with
# ymo_install_files(<subfolder> <files...>).
function(ymo_install_files sub)
  add_custom_command(TARGET installation POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${YMO_INSTALL_DIR}/${sub}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ARGN} ${YMO_INSTALL_DIR}/${sub}
    VERBATIM)
endfunction()
