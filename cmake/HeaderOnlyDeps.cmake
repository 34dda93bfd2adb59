# Header-only Debian libraries reach both builds through one include folder of
# symbolic links in the build tree. The cross build must never see
# /usr/include as a whole: it would pick up the host's C library headers.

set(ZUV_HEADER_DIR ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${ZUV_HEADER_DIR})

function(zuv_link_header_only link_name target_path)
  if(NOT EXISTS ${target_path})
    message(FATAL_ERROR "Missing ${target_path}: run scripts/setup")
  endif()
  file(CREATE_LINK ${target_path} ${ZUV_HEADER_DIR}/${link_name} SYMBOLIC)
endfunction()

zuv_link_header_only(tl /usr/include/tl)
zuv_link_header_only(boost /usr/include/boost)

add_library(zuv_header_only INTERFACE)
target_include_directories(zuv_header_only SYSTEM INTERFACE ${ZUV_HEADER_DIR})
