# libgcrypt for both builds: Debian's libgcrypt20-dev natively,
# libgcrypt-mingw-w64-dev (static) for the Windows build.
add_library(zuv_gcrypt INTERFACE)
if(ZUV_PLATFORM STREQUAL "win32")
  find_library(ZUV_GCRYPT_LIB NAMES libgcrypt.a REQUIRED)
  find_library(ZUV_GPG_ERROR_LIB NAMES libgpg-error.a REQUIRED)
  find_path(ZUV_GCRYPT_INCLUDE gcrypt.h REQUIRED)
  target_include_directories(zuv_gcrypt SYSTEM INTERFACE ${ZUV_GCRYPT_INCLUDE})
  target_link_libraries(zuv_gcrypt INTERFACE ${ZUV_GCRYPT_LIB} ${ZUV_GPG_ERROR_LIB} ws2_32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZUVGCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
  target_link_libraries(zuv_gcrypt INTERFACE PkgConfig::ZUVGCRYPT)
endif()
