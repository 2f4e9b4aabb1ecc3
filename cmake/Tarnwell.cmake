# Helpers shared by every folder's CMakeLists.txt.

# tw_library(<name> SOURCES ... LIBS ...): a static library of one folder.
function(tw_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  # The libraries call each other (the main window's methods live in several
  # folders), so they form one cycle of static libraries; CMake allows that only
  # when no moc step takes part in it, and the moc steps need nothing of the
  # libraries anyway.
  set_property(TARGET ${name} PROPERTY AUTOGEN_ORIGIN_DEPENDS OFF)
  set_property(TARGET ${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 6)
  set_property(GLOBAL APPEND PROPERTY TW_ALL_LIBRARIES ${name})
endfunction()

# tw_test(<name> SOURCES ... LIBS ... [TIMEOUT s] [LABELS ...]): a QtTest executable
# registered with ctest. Every test runs headless, in a temporary home of its own
# (see tests/support/TestMain.h), so tests can run in parallel.
function(tw_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tw_all tw_testsupport Qt6::Test ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TW_SOURCE_DIR=${PROJECT_SOURCE_DIR};TW_BINARY_DIR=${PROJECT_BINARY_DIR}"
    LABELS "${ARG_LABELS}")
endfunction()
