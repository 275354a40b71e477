# Shared build settings and helpers for every folder of the tree.

add_library(brontavax_options INTERFACE)
target_include_directories(brontavax_options INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_options(brontavax_options INTERFACE
  -Wall -Wextra -ffp-contract=off -fno-fast-math)
target_compile_definitions(brontavax_options INTERFACE _FILE_OFFSET_BITS=64)

if(BRONTAVAX_SANITIZE)
  target_compile_options(brontavax_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(brontavax_options INTERFACE -fsanitize=address,undefined)
endif()

if(BRONTAVAX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "BRONTAVAX_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  target_compile_options(brontavax_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(brontavax_options INTERFACE -fsanitize=address,undefined)
endif()

# Every library that exists, in dependency order; filled by brontavax_library.
set_property(GLOBAL PROPERTY BRONTAVAX_LIBRARIES "")

# brontavax_library(<name> [DEPENDS <targets>...] [PACKAGES <imported targets>...])
# One static library per folder, made of every .cpp and .c in that folder (not recursive).
function(brontavax_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;PACKAGES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    # A folder whose first module is still to come: keep the target so dependants link.
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC brontavax_options ${ARG_DEPENDS} ${ARG_PACKAGES})
  set_property(GLOBAL APPEND PROPERTY BRONTAVAX_LIBRARIES ${name})
  # Remember which library a folder builds, so its tests link just that library.
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" folder_key ${folder})
  set_property(GLOBAL PROPERTY BRONTAVAX_LIBRARY_OF_${folder_key} ${name})
endfunction()
