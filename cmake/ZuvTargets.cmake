# Warnings, sanitizers and the helpers every folder uses to declare its targets.

set(ZUV_WARNINGS -Wall -Wextra -Wpedantic -Werror)

if(ZUV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build instruments every library for libFuzzer's coverage; only the
# fuzz programs themselves link libFuzzer's main.
if(ZUV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Unity builds: each of our targets compiles its sources in batches of
# ZUV_UNITY_BATCH files, so the headers they share (the standard library,
# GoogleTest, the JSON records) are parsed once per batch instead of once per
# file. Files of one batch share a translation unit: a name in one file's
# anonymous namespace must not clash with another file's of the same target
# (rename it, or take the file out of the batches with
# set_source_files_properties(FILE PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)).
# -DZUV_UNITY=OFF compiles every file on its own, as the fuzz preset does, so
# a parser file that compiles only after its batch's neighbours is still
# caught there.
option(ZUV_UNITY "Compile each target's sources in batches (unity build)" ON)
set(ZUV_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")

function(zuv_unity target)
  if(ZUV_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                                               UNITY_BUILD_BATCH_SIZE ${ZUV_UNITY_BATCH})
  endif()
endfunction()

# zuv_library(NAME SOURCES ... [DEPS ...] [SYSTEM_LIBS ...])
function(zuv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;SYSTEM_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${ZUV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM_LIBS})
  zuv_unity(${name})
endfunction()

# zuv_executable(NAME SOURCES ... [DEPS ...])
function(zuv_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZUV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  zuv_unity(${name})
endfunction()

# zuv_fuzz_target(NAME SOURCES ... [DEPS ...])
# A libFuzzer program; scripts/test and docs/fuzzing.md run it over its seed
# corpus in tests/fuzz/corpus/NAME.
function(zuv_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZUV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
