# Delayed-load import libraries for the system DLLs that are not KnownDLLs.
# A normal import of such a DLL is resolved by the loader before any of the
# program's code runs, searching the program's own folder first; with delayed
# loading the DLL is loaded at its first call, after the program has limited
# the search to the system folder (src/platform/win32/dll_search.cpp).
#
# zuv_delay_import(VAR LIB DLL) makes lib<LIB>_delay.a, listing every function
# of the toolchain's lib<LIB>.a as a delayed import of DLL, and sets VAR to
# its path. GNU ld has no switch for delayed loading; dlltool makes the
# library from a module definition.
function(zuv_delay_import var lib dll)
  set(out ${CMAKE_BINARY_DIR}/delay_imports/lib${lib}_delay.a)
  find_program(ZUV_DLLTOOL NAMES ${CMAKE_CXX_COMPILER_TARGET}-dlltool x86_64-w64-mingw32-dlltool
               REQUIRED)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${lib}.a
                  OUTPUT_VARIABLE import_lib OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_NM} -g --defined-only ${import_lib}
                  OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "__imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
  list(TRANSFORM imports REPLACE "^__imp_" "")
  list(REMOVE_DUPLICATES imports)
  if(NOT imports)
    message(FATAL_ERROR "no functions found in ${import_lib}")
  endif()
  list(JOIN imports "\n" exports)
  file(WRITE ${CMAKE_BINARY_DIR}/delay_imports/${lib}.def "LIBRARY ${dll}\nEXPORTS\n${exports}\n")
  execute_process(COMMAND ${ZUV_DLLTOOL} --input-def ${CMAKE_BINARY_DIR}/delay_imports/${lib}.def
                          --output-delaylib ${out}
                  COMMAND_ERROR_IS_FATAL ANY)
  set(${var} ${out} PARENT_SCOPE)
endfunction()
