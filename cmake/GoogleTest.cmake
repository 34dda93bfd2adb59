# GoogleTest is built from Debian's sources for both builds, so the Windows
# test programs link a GoogleTest compiled by the same cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The test programs, their support code and GoogleTest may be optimised less
# than the product (whose libraries they link as built): test code is a small
# part of any test's run time and most of the builds' compile time.
set(ZUV_TEST_OPTIMIZE "" CACHE STRING "Optimisation flag of the test code, e.g. -O1 (empty: the build type's)")
foreach(lib gtest gtest_main gmock gmock_main)
  target_compile_options(${lib} PRIVATE ${ZUV_TEST_OPTIMIZE})
endforeach()

set(ZUV_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/tests/bin)
set(ZUV_TEST_RESULTS_DIR ${CMAKE_BINARY_DIR}/test-results)
# Under Wine a path without a drive letter names the current drive's root,
# which GoogleTest cannot create folders in; Z: is Wine's view of /.
if(CMAKE_CROSSCOMPILING AND WIN32)
  set(ZUV_TEST_RESULTS_ARG Z:${ZUV_TEST_RESULTS_DIR})
else()
  set(ZUV_TEST_RESULTS_ARG ${ZUV_TEST_RESULTS_DIR})
endif()

# The test programs share one precompiled header of GoogleTest and the
# standard headers they all use: parsing these is most of a test file's
# compile time.
add_library(zuv_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
target_compile_options(zuv_test_pch PRIVATE ${ZUV_WARNINGS})
target_link_libraries(zuv_test_pch PRIVATE GTest::gmock GTest::gtest)
target_precompile_headers(zuv_test_pch PRIVATE
  <gmock/gmock.h> <gtest/gtest.h> <algorithm> <chrono> <cstdint> <filesystem> <fstream>
  <functional> <map> <memory> <optional> <string> <string_view> <thread> <vector>)
# Flags of every test program and of the header they share. With the standard
# headers precompiled, GCC 12 reports its known false array-bounds and
# string-overflow findings in inlined std::string code, which it leaves unsaid
# for system headers otherwise. A precompiled header serves only compiles with
# the same macros, and some test programs get -pthread (with _REENTRANT) from
# the libraries they use, so on Linux all of them get it.
set(ZUV_TEST_FLAGS ${ZUV_TEST_OPTIMIZE})
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND ZUV_TEST_FLAGS -Wno-array-bounds -Wno-stringop-overflow)
endif()
if(NOT WIN32)
  list(APPEND ZUV_TEST_FLAGS -pthread)
endif()
target_compile_options(zuv_test_pch PRIVATE ${ZUV_TEST_FLAGS})

# zuv_gtest(NAME SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT seconds] [COST seconds]
#           [LAUNCHER command ...] [SHIPPED_CASES gtest-filter])
# One CTest entry per test program; each run writes its GoogleTest XML report
# into test-results/ so scripts/test can add up the cases of every tier.
# SHIPPED_CASES names the cases that start the shipped program itself (which
# takes its folders from the system alone, Wine's own under Wine): they run as
# a second entry, NAME_shipped, so that the suite can lock that entry alone.
function(zuv_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT;COST;SHIPPED_CASES" "SOURCES;DEPS;LABELS;LAUNCHER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZUV_WARNINGS} ${ZUV_TEST_FLAGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_precompile_headers(${name} REUSE_FROM zuv_test_pch)
  zuv_unity(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZUV_TEST_BIN_DIR})
  set(entries ${name})
  set(filters "")
  if(ARG_SHIPPED_CASES)
    list(APPEND entries ${name}_shipped)
    set(filters "--gtest_filter=-${ARG_SHIPPED_CASES}" "--gtest_filter=${ARG_SHIPPED_CASES}")
  endif()
  foreach(entry IN LISTS entries)
    set(filter "")
    if(filters)
      list(POP_FRONT filters filter)
    endif()
    if(ARG_LAUNCHER)
      # The launcher starts what the program needs beside it, then the program
      # (under the emulator when cross-compiling).
      add_test(NAME ${entry}
               COMMAND ${ARG_LAUNCHER} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>
                       ${filter} --gtest_output=xml:${ZUV_TEST_RESULTS_ARG}/${entry}.xml
               WORKING_DIRECTORY ${ZUV_TEST_BIN_DIR})
    else()
      add_test(NAME ${entry}
               COMMAND ${name} ${filter} --gtest_output=xml:${ZUV_TEST_RESULTS_ARG}/${entry}.xml
               WORKING_DIRECTORY ${ZUV_TEST_BIN_DIR})
    endif()
  endforeach()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${entries} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_COST)
    # CTest starts the costliest tests first; a fresh build has no timings of
    # its own, and a long test started last would run alone at the end.
    set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
  endif()
  if(ARG_LABELS)
    set_tests_properties(${entries} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ZUV_PLATFORM STREQUAL "win32")
    # The system tools of the Wine prefix forward to the tests' stand-ins.
    set_tests_properties(${entries} PROPERTIES FIXTURES_REQUIRED system_tools)
  endif()
endfunction()
