# GoogleTest is built from Debian's sources for both builds, so the Windows
# test programs link a GoogleTest compiled by the same cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(ZUV_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/tests/bin)
set(ZUV_TEST_RESULTS_DIR ${CMAKE_BINARY_DIR}/test-results)
# Under Wine a path without a drive letter names the current drive's root,
# which GoogleTest cannot create folders in; Z: is Wine's view of /.
if(CMAKE_CROSSCOMPILING AND WIN32)
  set(ZUV_TEST_RESULTS_ARG Z:${ZUV_TEST_RESULTS_DIR})
else()
  set(ZUV_TEST_RESULTS_ARG ${ZUV_TEST_RESULTS_DIR})
endif()

# zuv_gtest(NAME SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT seconds] [LAUNCHER command ...])
# One CTest entry per test program; each run writes its GoogleTest XML report
# into test-results/ so scripts/test can add up the cases of every tier.
function(zuv_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS;LAUNCHER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZUV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZUV_TEST_BIN_DIR})
  if(ARG_LAUNCHER)
    # The launcher starts what the program needs beside it, then the program
    # (under the emulator when cross-compiling).
    add_test(NAME ${name}
             COMMAND ${ARG_LAUNCHER} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>
                     --gtest_output=xml:${ZUV_TEST_RESULTS_ARG}/${name}.xml
             WORKING_DIRECTORY ${ZUV_TEST_BIN_DIR})
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_output=xml:${ZUV_TEST_RESULTS_ARG}/${name}.xml
             WORKING_DIRECTORY ${ZUV_TEST_BIN_DIR})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ZUV_PLATFORM STREQUAL "win32")
    # The system tools of the Wine prefix forward to the tests' stand-ins.
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED system_tools)
  endif()
endfunction()
