# Run after a GoogleTest binary is built (cmake -P): lists its tests and writes one ctest test per
# test suite, which runs the suite's tests in one process (--gtest_filter=Suite.*).
#
# One process per suite instead of one per test: every start of an instrumented test program
# registers its globals, maps its shadow memory and scans for leaks at the end, which cost more
# than most of the tests themselves; a GUI test program also connects to its X server and sets
# up the toolkit each time. The tests of a suite must therefore leave the process as they found
# it, as they must anyway when a developer runs the binary whole.
#
# Every test runs with BRASK_UNDER_CTEST=1: a test that cannot run for want of what the test
# command provides then fails instead of skipping (tests/foundation/cannot_run.h). Each suite
# writes its results to test-results/<suite>.xml beside the binary, from which the test command
# prints the tests that were skipped and why (scripts/skipped_tests.py).
#
# Variables: TEST_EXECUTABLE, EMULATOR (may be empty), WORKING_DIRECTORY, LABELS (a ;-list
# passed as a ,-list), CTEST_FILE (the file to write), DURATIONS (tests/suite_durations.txt: the
# measured seconds of the suites, "name seconds" a line, # for a comment).
cmake_minimum_required(VERSION 3.25)

set(command ${TEST_EXECUTABLE})
if(EMULATOR)
  set(command ${EMULATOR} ${TEST_EXECUTABLE})
endif()
execute_process(
  COMMAND ${command} --gtest_list_tests
  WORKING_DIRECTORY ${WORKING_DIRECTORY}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  file(REMOVE ${CTEST_FILE})
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

string(REPLACE "," ";" labels "${LABELS}")
# Bracket arguments keep the names as they are, whatever characters a parameterised suite uses.
set(script "# Written by cmake/DiscoverSuites.cmake from ${TEST_EXECUTABLE}\n")
string(REPLACE "\n" ";" lines "${listing}")
set(quoted_command "")
foreach(part IN LISTS command)
  string(APPEND quoted_command " [==[${part}]==]")
endforeach()
# A suite's cost is its measured seconds where DURATIONS lists it, else its number of tests: ctest
# starts the costliest first, so that the long suites do not start last. (ctest's own timings of
# earlier runs count only for tests without a cost, so a fresh clone orders the suites the same.)
if(DURATIONS AND EXISTS "${DURATIONS}")
  file(STRINGS "${DURATIONS}" duration_lines REGEX "^[^# ]+ [0-9.]+$")
  foreach(line IN LISTS duration_lines)
    string(REGEX MATCH "^([^ ]+) ([0-9.]+)$" matched "${line}")
    set("duration_of_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
  endforeach()
endif()
set(count 0)
set(suite "")
set(tests 0)
macro(add_suite)
  if(NOT suite STREQUAL "")
    set(cost ${tests})
    if(DEFINED "duration_of_${suite}")
      set(cost "${duration_of_${suite}}")
    endif()
    string(APPEND script
      "add_test([==[${suite}]==]${quoted_command} [==[--gtest_filter=${suite}.*]==]"
      " [==[--gtest_output=xml:${WORKING_DIRECTORY}/test-results/${suite}.xml]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
      " LABELS \"${labels}\" COST ${cost} ENVIRONMENT BRASK_UNDER_CTEST=1)\n")
    math(EXPR count "${count} + 1")
  endif()
endmacro()
foreach(line IN LISTS lines)
  # A suite line starts in the first column and ends with "." (a typed suite adds a comment); its
  # tests follow, indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    add_suite()
    set(suite ${CMAKE_MATCH_1})
    set(tests 0)
  elseif(line MATCHES "^  [^ ]" AND NOT suite STREQUAL "")
    math(EXPR tests "${tests} + 1")
  endif()
endforeach()
add_suite()
if(count EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suites:\n${listing}")
endif()
# Written beside and renamed, so that a ctest started meanwhile never reads half a file.
file(WRITE ${CTEST_FILE}.new "${script}")
file(RENAME ${CTEST_FILE}.new ${CTEST_FILE})
