# Run after a test program is linked: lists its tests and writes one CTest entry per GoogleTest
# suite (the program's entry exits 77 when every test of the suite skipped), or one per test, run
# alone, for the suites named in PROCESS_PER_TEST (the peer rigs).
# In: TEST_EXECUTABLE, TEST_WORKING_DIR, TEST_TIMEOUT, CTEST_FILE, PROCESS_PER_TEST (a list).
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT 120
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}\n${errors}")
endif()

function(entry name filter extra)
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " TIMEOUT ${TEST_TIMEOUT} SKIP_RETURN_CODE 77${extra})\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()

# Names are identifiers: the characters that split or group CMake lists come only in the
# parameter comments ("  # GetParam() = ..."), so they are taken out first.
string(REGEX REPLACE "[][;\\\\]" "_" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(script "")
set(suite "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    math(EXPR count "${count} + 1")
    if(NOT suite IN_LIST PROCESS_PER_TEST)
      entry("${suite}" "${suite}.*" "")
    endif()
  elseif(line MATCHES "^  ([^ ]+)" AND suite IN_LIST PROCESS_PER_TEST)
    # Real peer programs answer on their own time: nothing else runs beside them.
    entry("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}" " RUN_SERIAL TRUE")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suite:\n${output}")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
