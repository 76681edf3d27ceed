# Shared CMake helpers.

# Folders (relative to the source root) left out of a build, for partial builds
# while a module is half written: -DYMO_SKIP_DIRS="platform/db;tests/platform/db".
set(YMO_SKIP_DIRS "" CACHE STRING "Folders to leave out of the build")

# Adds every direct sub-folder that has a CMakeLists.txt, in name order, so a new
# module only needs its own CMakeLists.txt.
function(ymo_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${child})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt
       AND NOT rel IN_LIST YMO_SKIP_DIRS)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# ymo_gtest(<name> SOURCES ... LIBS ... [ENV k=v ...] [LABELS ...])
# One GoogleTest executable; every test case becomes its own CTest test so
# ctest -j spreads them over the cores. The environment (offscreen Qt, the source
# and build folders, ENV entries) is set by the test program's own main.
function(ymo_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest)
  string(REPLACE ";" "\\n" env "${T_ENV}")
  target_compile_definitions(${name} PRIVATE
    YMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" YMO_BUILD_DIR="${CMAKE_BINARY_DIR}"
    YMO_TEST_ENV="${env}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(props TIMEOUT 600)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ${props})
endfunction()
