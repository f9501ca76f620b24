# brask_library(name DEPS ... [PRIVATE_DEPS ...] [GATEWAY_CORE file.cpp ...] [NO_STD_PCH]): one
# static library per subsystem folder, with the standard headers precompiled (NO_STD_PCH: the
# caller gives the target a precompiled header of its own, such as one reused from another). The
# sources are the folder's .cpp files and those of its platform/ folder; include paths start at
# the repository root.
#
# GATEWAY_CORE names sources of the folder that need the gateway object (gateway/gateway_server.h:
# a GatewayServer operation, a GatewayThread, a function taking the gateway): they are left out
# of the folder library and compiled into gateway_core instead (declared in the root
# CMakeLists.txt before the folders), which then links the folder library. Name them by file name
# on the brask_library call itself: scripts/check_layering.sh reads that list and accepts an
# include of gateway/ only in the files it names.

# The standard headers nearly every source of the project includes, precompiled once per target:
# they are most of what each translation unit parses.
set(BRASK_STD_PCH_HEADERS
    <algorithm> <array> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <ctime>
    <functional> <limits> <memory> <mutex> <ostream> <string> <string_view> <unordered_map>
    <utility> <vector>)

# The libraries all compile with the same options and definitions, so one precompiled header of
# the standard headers serves them all: built once, by an object library of one empty file,
# instead of once per library (under the sanitizers each copy costs several seconds).
add_library(brask_std_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
target_precompile_headers(brask_std_pch PRIVATE ${BRASK_STD_PCH_HEADERS})

function(brask_library name)
  cmake_parse_arguments(ARG "NO_STD_PCH" "" "DEPS;PRIVATE_DEPS;GATEWAY_CORE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/platform/*.cpp)
  foreach(file ${ARG_GATEWAY_CORE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    target_sources(gateway_core PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  if(NOT sources)
    return() # a folder whose first sources have not landed yet
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(NOT ARG_NO_STD_PCH)
    target_precompile_headers(${name} REUSE_FROM brask_std_pch)
  endif()
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
  if(ARG_GATEWAY_CORE)
    target_link_libraries(gateway_core PUBLIC ${name})
  endif()
endfunction()

# BRASK_UNITY_TESTS compiles each test binary as unity batches of 8 files: the test files of one
# binary include the same heavy headers (GoogleTest, the library under test, the harnesses) and
# instantiate the same templates, so one batch costs a fraction of its files compiled one by one.
# The files of a batch then share one translation unit: a file's own helpers and constants need
# names no other test file of the binary uses, and helpers several files share live in a test
# header (scripts/check_unity_tests.py finds clashes whatever the batches). Switch it off for a
# faster edit-compile loop on one test file.
option(BRASK_UNITY_TESTS "Compile the GoogleTest binaries as unity builds" ON)

# The compile options and definitions of every test binary (and of their shared precompiled
# header, which must match them).
function(brask_test_options name)
  if(SANITIZE MATCHES "undefined")
    # The code under test lives in the libraries, which keep every UndefinedBehaviorSanitizer
    # check; the test files' own code (fixtures, assertion macros) keeps AddressSanitizer only.
    # Its checks made the test binaries, most of the build, about a quarter slower to compile.
    target_compile_options(${name} PRIVATE -fno-sanitize=undefined)
  endif()
  target_compile_definitions(${name} PRIVATE
    BRASK_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    BRASK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# brask_test(name LIBS ... [LABELS ...]): one GoogleTest binary from the folder's *_test.cpp
# files, each of its test suites registered with ctest as one test (label unit unless LABELS says
# otherwise). Tests labelled gui start through tests/panel/run_on_display.sh, which gives each
# test program a private X server of its own while several run at once
# (scripts/build_and_test.sh).
function(brask_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(BRASK_CONCURRENCY_TESTS_ONLY)
    # Only the files that hold a suite named ...Concurrency (the ThreadSanitizer stage runs those
    # alone); cmake runs again when a test file changes, so a new suite is picked up.
    set(kept "")
    foreach(file ${sources})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
      file(STRINGS ${file} suites REGEX "^TEST(_F|_P)?\\([A-Za-z0-9_]*Concurrency,")
      if(suites)
        list(APPEND kept ${file})
      endif()
    endforeach()
    set(sources ${kept})
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  # The test binaries share one precompiled header of the standard headers and GoogleTest, as the
  # libraries do; those of the administration program have the toolkit's definitions and options
  # and keep one of their own.
  set(own_pch OFF)
  foreach(lib ${ARG_LIBS})
    if(lib MATCHES "^panel_")
      set(own_pch ON)
    endif()
  endforeach()
  if(own_pch)
    target_precompile_headers(${name} PRIVATE ${BRASK_STD_PCH_HEADERS} <gtest/gtest.h>)
  else()
    if(NOT TARGET brask_test_pch)
      add_library(brask_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
      brask_test_options(brask_test_pch)
      target_link_libraries(brask_test_pch PRIVATE GTest::gtest)
      target_precompile_headers(brask_test_pch PRIVATE ${BRASK_STD_PCH_HEADERS} <gtest/gtest.h>)
    endif()
    target_precompile_headers(${name} REUSE_FROM brask_test_pch)
  endif()
  if(BRASK_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  brask_test_options(${name})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  # One ctest test per GoogleTest suite (cmake/DiscoverSuites.cmake says why), listed after each
  # build of the binary; until the first build succeeds the binary's tests show as not built.
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  # Linked again when the listing script or the measured durations change, so that the listing is
  # written again.
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
    ${PROJECT_SOURCE_DIR}/cmake/DiscoverSuites.cmake ${PROJECT_SOURCE_DIR}/tests/suite_durations.txt)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  set(emulator "")
  if("gui" IN_LIST ARG_LABELS)
    set(emulator ${PROJECT_SOURCE_DIR}/tests/panel/run_on_display.sh)
  endif()
  string(REPLACE ";" "," labels "${ARG_LABELS}")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${name}> -D EMULATOR=${emulator}
            -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR} -D LABELS=${labels}
            -D CTEST_FILE=${ctest_file} -D DURATIONS=${PROJECT_SOURCE_DIR}/tests/suite_durations.txt
            -P ${PROJECT_SOURCE_DIR}/cmake/DiscoverSuites.cmake
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS [==[${ctest_file}]==])\n"
    "  include([==[${ctest_file}]==])\n"
    "else()\n"
    "  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
