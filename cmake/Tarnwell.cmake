# Helpers shared by every folder's CMakeLists.txt.

# The program's layers, lowest first. A folder's library may use only the folders
# before it; the main window (core/) sits on top of all of them.
set(TW_LAYERS platform model setups link panel sessions sitemap core)

# tw_library(<folder> [LIBS ...]): the static library tw_<folder> of one folder, with
# every source of the folder. Its headers are reachable as "<folder>/X.h" only by the
# library itself and by targets that link it: each folder is exposed through an
# include directory of its own, so an include of a layer the target does not link
# (an include running upwards) fails to compile. LIBS are the lower layers it uses
# and the Qt modules it needs, linked PRIVATE.
function(tw_library folder)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${excluded}$")
  endforeach()
  set(name tw_${folder})
  add_library(${name} STATIC ${sources})
  set(inc ${PROJECT_BINARY_DIR}/include/${folder})
  if(NOT EXISTS ${inc}/${folder})
    file(MAKE_DIRECTORY ${inc})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${inc}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${name} PUBLIC ${inc} ${PROJECT_BINARY_DIR}/include/resources)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  # Unity build (TW_UNITY): the folder's sources are compiled eight to an object, so
  # Qt's headers are parsed once for eight sources, not once for each. Names at file
  # scope (anonymous namespaces, static functions) must therefore differ between the
  # sources of one folder.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${TW_UNITY} UNITY_BUILD_BATCH_SIZE 8)
  set_property(GLOBAL APPEND PROPERTY TW_ALL_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY TW_LIBS_${folder} ${ARG_LIBS})
endfunction()

# tw_layer_probe(<folder> <header> FOUND|MISSING): a ctest that compiles a file of
# one line, #include "<header>", as a source of <folder>'s library would be compiled,
# and passes when the header is found (FOUND) or when the compiler reports it
# missing (MISSING): the build refuses includes running upwards.
function(tw_layer_probe folder header expect)
  string(MAKE_C_IDENTIFIER "${folder}_${header}" id)
  set(src ${PROJECT_BINARY_DIR}/layer_probes/${id}.cpp)
  file(WRITE ${src} "#include \"${header}\"\nint tw_layer_probe_${id}() { return 0; }\n")
  get_property(libs GLOBAL PROPERTY TW_LIBS_${folder})
  add_library(layer_probe_${id} OBJECT EXCLUDE_FROM_ALL ${src})
  target_link_libraries(layer_probe_${id} PRIVATE tw_${folder} ${libs})
  add_test(NAME layer_probe_${id}
           COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target layer_probe_${id})
  if(expect STREQUAL "MISSING")
    set_tests_properties(layer_probe_${id} PROPERTIES LABELS layers
      PASS_REGULAR_EXPRESSION "No such file or directory|file not found")
  else()
    set_tests_properties(layer_probe_${id} PROPERTIES LABELS layers)
  endif()
endfunction()

# tw_test(<name> SOURCES ... LIBS ... [TIMEOUT s] LABELS unit|integration): a QtTest
# executable registered with ctest. Every test runs headless, in a temporary home of
# its own (see tests/support/TestMain.h), so tests can run in parallel. Its label
# says what it needs: "unit" neither the instrument simulator nor the main window
# (ctest -L unit is the fast part), "integration" the simulator, the dialer
# stand-in or the main window.
#
# In the narrow sanitizer build (TW_ASAN without TW_ASAN_ALL) only the tests named in
# TW_ASAN_TESTS are built and registered (the others stay targets outside "all", so
# that what the folders add to them still applies); in every build they carry the
# label "asan".
function(tw_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT "unit" IN_LIST ARG_LABELS AND NOT "integration" IN_LIST ARG_LABELS)
    message(FATAL_ERROR "tw_test(${name}): LABELS unit or LABELS integration")
  endif()
  if(name IN_LIST TW_ASAN_TESTS)
    list(APPEND ARG_LABELS asan)
  elseif(TW_ASAN_ONLY_LISTED)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE tw_all tw_testsupport Qt6::Test ${ARG_LIBS})
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tw_all tw_testsupport Qt6::Test ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(TW_ASAN)
    # The sanitizers run the code some times slower.
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 2")
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen;TW_SOURCE_DIR=${PROJECT_SOURCE_DIR};TW_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(TW_ASAN)
    # Any error fails the test; the leak check keeps to our code (tests/asan/lsan.supp)
    # and to the tests listed in TW_ASAN_TESTS.
    set(leaks "")
    if(NOT name IN_LIST TW_ASAN_TESTS)
      set(leaks ":detect_leaks=0")
    endif()
    list(APPEND environment "ASAN_OPTIONS=halt_on_error=1:detect_stack_use_after_return=0${leaks}"
         "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
         "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/asan/lsan.supp:print_suppressions=0")
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "${environment}"
    LABELS "${ARG_LABELS}")
endfunction()
