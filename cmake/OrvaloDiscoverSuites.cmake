# Run after a test program is linked: lists its tests and writes one CTest entry per few
# neighbouring GoogleTest suites (named after them all; the program exits 77 when every test of the
# entry skipped), or one per test, run alone, for the suites named in PROCESS_PER_TEST (the peer
# rigs). A process under the sanitizers costs more to start and leave than most suites take, so
# suites share one until it holds kGroupSuites suites or kGroupTests tests.
# LONG_SUITES each get an entry of their own, with a cost that makes CTest start them first.
# In: TEST_EXECUTABLE, TEST_WORKING_DIR, TEST_TIMEOUT, CTEST_FILE, PROCESS_PER_TEST and
# LONG_SUITES (lists).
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

set(kGroupSuites 4)
set(kGroupTests 16)
set(group_names "")
set(group_filter "")
set(group_tests 0)
set(group_suites 0)
macro(flush_group)
  if(group_suites GREATER 0)
    entry("${group_names}" "${group_filter}" "")
  endif()
  set(group_names "")
  set(group_filter "")
  set(group_tests 0)
  set(group_suites 0)
endmacro()

# Names are identifiers: the characters that split or group CMake lists come only in the
# parameter comments ("  # GetParam() = ..."), so they are taken out first.
string(REGEX REPLACE "[][;\\\\]" "_" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(script "")
set(suite "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    if(group_suites GREATER_EQUAL kGroupSuites OR group_tests GREATER_EQUAL kGroupTests)
      flush_group()
    endif()
    set(suite "${CMAKE_MATCH_1}")
    math(EXPR count "${count} + 1")
    if(suite IN_LIST LONG_SUITES)
      entry("${suite}" "${suite}.*" " COST 1000")
    elseif(NOT suite IN_LIST PROCESS_PER_TEST)
      if(group_suites GREATER 0)
        string(APPEND group_names " ")
        string(APPEND group_filter ":")
      endif()
      string(APPEND group_names "${suite}")
      string(APPEND group_filter "${suite}.*")
      math(EXPR group_suites "${group_suites} + 1")
    endif()
  elseif(line MATCHES "^  ([^ ]+)")
    if(suite IN_LIST LONG_SUITES)
    elseif(suite IN_LIST PROCESS_PER_TEST)
      # Real peer programs answer on their own time: nothing else runs beside them.
      entry("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}" " RUN_SERIAL TRUE")
    else()
      math(EXPR group_tests "${group_tests} + 1")
    endif()
  endif()
endforeach()
flush_group()
if(count EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suite:\n${output}")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
