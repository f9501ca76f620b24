# brask_library(name DEPS ... [PRIVATE_DEPS ...] [GATEWAY_CORE file.cpp ...]): one static library
# per subsystem folder. The sources are the folder's .cpp files and those of its platform/ folder;
# include paths start at the repository root.
#
# GATEWAY_CORE names sources of the folder that need the gateway object (gateway/gateway_server.h:
# a GatewayServer operation, a GatewayThread, a function taking the gateway): they are left out
# of the folder library and compiled into gateway_core instead (declared in the root
# CMakeLists.txt before the folders), which then links the folder library. Name them by file name
# on the brask_library call itself: scripts/check_layering.sh reads that list and accepts an
# include of gateway/ only in the files it names.
function(brask_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;GATEWAY_CORE" ${ARGN})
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

# brask_test(name LIBS ... [LABELS ...]): one GoogleTest binary from the folder's *_test.cpp
# files, each test registered with ctest on its own (label unit unless LABELS says otherwise).
# Tests labelled gui start through tests/panel/run_on_display.sh, which gives each test program a
# private X server of its own while several run at once (scripts/build_and_test.sh).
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
  if(BRASK_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    BRASK_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    BRASK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if("gui" IN_LIST ARG_LABELS)
    # gtest_discover_tests starts the program through the target's emulator, both to list the
    # tests and to run them.
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/panel/run_on_display.sh)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
