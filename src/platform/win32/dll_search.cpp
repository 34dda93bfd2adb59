#include <windows.h>

// The program runs elevated and is often started from a folder the user can
// write (Downloads): a DLL found beside it would run with its rights. Every
// DLL that is not a KnownDLL is imported with delayed loading (see
// cmake/DelayImports.cmake), so none is loaded before this runs; from here on
// every load the program or a system DLL asks for by name searches the system
// folder alone.
//
// The constructor runs before the C++ static objects of the program (lower
// priorities run first; 101 is the first one free to programs), and every
// executable that links the platform library is made to take this file
// (-u zuv_limit_dll_search in src/platform/CMakeLists.txt).
extern "C" __attribute__((constructor(101))) void zuv_limit_dll_search() {
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
