# Helpers that keep every folder's CMakeLists short and alike.

# orvalo_library(NAME folder [EXCLUDE sub-folder ...] DEPS ...): one static library per top
# source folder, built from every .cpp in it and its sub-folders (each sub-folder a source
# group) but the EXCLUDE ones, which build something else; headers are included by their path
# under src/ ("engine/io/OvByteStream.h").
function(orvalo_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(folder IN LISTS ARG_EXCLUDE)
    file(GLOB_RECURSE excluded CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*)
    if(excluded)
      list(REMOVE_ITEM sources ${excluded})
      list(REMOVE_ITEM headers ${excluded})
    endif()
  endforeach()
  if(sources OR headers)
    source_group(TREE ${CMAKE_CURRENT_SOURCE_DIR} FILES ${sources} ${headers})
  endif()
  if(sources)
    add_library(${name} STATIC ${sources} ${headers})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
    orvalo_speed_up(${name} lib)
  else()
    # A folder whose first sources have not landed yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# orvalo_test_suite(NAME DEPS ... [PROCESS_PER_TEST suite ...] [LONG suite ...]): one GoogleTest
# executable per test folder, built from every .cpp in it, its GoogleTest suites registered with
# CTest a few to an entry; the tests of a PROCESS_PER_TEST suite each in a process of its own (a
# peer that starts once per process) and with nothing else running (real peer programs answer on
# their own time); a LONG suite (tens of seconds) in an entry of its own, started first so that it
# does not end the run alone.
function(orvalo_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS;PROCESS_PER_TEST;LONG" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # Helpers shared with other programs are compiled once, in their own libraries.
  get_property(shared GLOBAL PROPERTY ORVALO_SHARED_TEST_SOURCES)
  if(shared AND sources)
    list(REMOVE_ITEM sources ${shared})
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} orvalo_testsupport orvalo_test_main GTest::gtest GTest::gmock)
  if(ORVALO_SANITIZE)
    # The suites' own code is harness and fixtures: unoptimised it compiles in about half the
    # time under both sanitizers and runs as fast (the code under test keeps -O1).
    target_compile_options(${name} PRIVATE -O0)
  endif()
  orvalo_speed_up(${name} test)
  # One CTest entry per GoogleTest suite rather than per test: under the sanitizers a process
  # costs more to start and leave (the globals registered, the relocations, the leak scan) than
  # most tests take. The list is made when the program is linked; a suite whose every test
  # skipped (a peer or a device that is not there) exits 77 and shows as skipped.
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D TEST_EXECUTABLE=$<TARGET_FILE:${name}>
      -D TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}
      -D TEST_TIMEOUT=1200
      -D CTEST_FILE=${ctest_file}
      "-D PROCESS_PER_TEST=${ARG_PROCESS_PER_TEST}"
      "-D LONG_SUITES=${ARG_LONG}"
      -P ${PROJECT_SOURCE_DIR}/cmake/OrvaloDiscoverSuites.cmake
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [==[${ctest_file}]==])\n"
    "  include([==[${ctest_file}]==])\n"
    "else()\n"
    "  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# orvalo_benchmark(NAME SOURCE DEPS ...): one Google Benchmark program.
function(orvalo_benchmark name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT TARGET orvalo_bench_support)
    add_library(orvalo_bench_support STATIC ${PROJECT_SOURCE_DIR}/bench/BenchSupport.cpp)
    target_link_libraries(orvalo_bench_support PUBLIC benchmark::benchmark)
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE orvalo_bench_support)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
