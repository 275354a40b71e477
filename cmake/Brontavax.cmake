# Shared build settings and helpers for every folder of the tree.

add_library(brontavax_options INTERFACE)
target_compile_options(brontavax_options INTERFACE
  -Wall -Wextra -ffp-contract=off -fno-fast-math)
target_compile_definitions(brontavax_options INTERFACE _FILE_OFFSET_BITS=64)

# Linking is a good part of a clean build (and of every edit's rebuild): lld links the test
# programs several times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld BRONTAVAX_LINKER_LLD)
if(BRONTAVAX_LINKER_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(BRONTAVAX_SANITIZE)
  # The sanitizer build also checks the invariants the code states with assert. It is optimised
  # lightly, with line tables only: reports keep their file and line, and the build takes far less.
  target_compile_options(brontavax_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -UNDEBUG
    "$<$<CONFIG:RelWithDebInfo>:-O1;-g1>")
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

# Layers, lowest first. A library may depend only on libraries of its own layer or below; the
# script interpreter stands apart and depends on nothing.
set(BRONTAVAX_LAYER_host 0)
set(BRONTAVAX_LAYER_engine 1)
set(BRONTAVAX_LAYER_framework 2)
# The class binder sits on the framework's shared objects and the script interpreter.
set(BRONTAVAX_LAYER_framework_binder 3)
# The framework's script-facing classes sit above the binder.
set(BRONTAVAX_LAYER_framework_scripting 3)
set(BRONTAVAX_LAYER_platform 4)
set(BRONTAVAX_LAYER_physics 4)
set(BRONTAVAX_LAYER_audio 4)
# The renderer knows nothing of the ui and the game; the ui (HUD, texts, screens) nothing of the
# game's objects: the game lends what they show through the interfaces they declare.
set(BRONTAVAX_LAYER_render 5)
set(BRONTAVAX_LAYER_ui 6)
set(BRONTAVAX_LAYER_game 7)
# The game's start-up sits on everything the game runs.
set(BRONTAVAX_LAYER_app 8)
# The folders of the tree that an include line may name first ("ui/hud/x.h").
set(BRONTAVAX_SOURCE_ROOTS host engine script framework platform physics audio render ui game app)

# brontavax_folder_order(<root> <group>...)
# Inside <root> (a folder of the source root), the folders that build libraries in their own
# order, lowest group first: a group is one folder or several joined by "+" that know nothing of
# each other, and "." is <root> itself. A file of such a folder may include headers of its own
# folder and of the groups below its own only, and every such folder must be listed.
set(BRONTAVAX_ORDERED_ROOTS "")
function(brontavax_folder_order root)
  set(rank 0)
  foreach(group IN LISTS ARGN)
    string(REPLACE "+" ";" members "${group}")
    foreach(member IN LISTS members)
      if(member STREQUAL ".")
        set(key ${root})
      else()
        string(REPLACE "/" "_" key ${root}/${member})
      endif()
      set(BRONTAVAX_RANK_${key} ${rank} PARENT_SCOPE)
    endforeach()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(BRONTAVAX_ORDERED_ROOTS ${BRONTAVAX_ORDERED_ROOTS} ${root} PARENT_SCOPE)
endfunction()

# The renderer's own files sit below its effects, particles, sky and video; in the game the
# object model and the flow (scenes, scripts, saving) come first, the enemies' navigation below
# the actors, props and player that use it, the enemies that hunt the player above it, and the
# registration that glues the game together on top.
brontavax_folder_order(render . particles+sky+effects+video)
brontavax_folder_order(game objects flow hud+enemies actors props player robots boss registration)

# The layer of a folder relative to the source root ("engine/d3d9" -> 1); script (the
# interpreter) gets -1: it may depend on nothing, and anything may depend on it.
function(brontavax_layer_of folder out)
  if(folder STREQUAL "script")
    set(${out} -1 PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "/" "_" key ${folder})
  if(DEFINED BRONTAVAX_LAYER_${key})
    set(${out} ${BRONTAVAX_LAYER_${key}} PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "/.*" "" top ${folder})
  if(NOT DEFINED BRONTAVAX_LAYER_${top})
    message(FATAL_ERROR "${folder}: no layer is defined for this folder (cmake/Brontavax.cmake)")
  endif()
  set(${out} ${BRONTAVAX_LAYER_${top}} PARENT_SCOPE)
endfunction()

# brontavax_rank_of(<folder> <out>)
# The folder's place in the order of its root (brontavax_folder_order), or "" when its root
# has none; a folder of an ordered root that the order does not list fails the configuration.
function(brontavax_rank_of folder out)
  string(REGEX REPLACE "/.*" "" root ${folder})
  set(${out} "" PARENT_SCOPE)
  if(NOT root IN_LIST BRONTAVAX_ORDERED_ROOTS)
    return()
  endif()
  string(REPLACE "/" "_" key ${folder})
  if(NOT DEFINED BRONTAVAX_RANK_${key})
    message(FATAL_ERROR "${folder}: the order of ${root}/ does not list this folder (brontavax_folder_order "
      "in cmake/Brontavax.cmake)")
  endif()
  set(${out} ${BRONTAVAX_RANK_${key}} PARENT_SCOPE)
endfunction()

# brontavax_check_includes(<folder> <layer> <files>...)
# Fails the configuration when a file of <folder> includes a header of a higher layer's folder,
# or, inside an ordered root, of a folder that is not below its own: the link dependencies
# only say what a library may see, an include line says what it uses.
function(brontavax_check_includes folder layer)
  brontavax_rank_of(${folder} rank)
  string(REGEX REPLACE "/.*" "" root ${folder})
  foreach(file IN LISTS ARGN)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/[^\"]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      string(REGEX REPLACE "/[^/]*$" "" included_folder "${included}")
      string(REGEX REPLACE "/.*" "" included_root "${included_folder}")
      if(NOT included_root IN_LIST BRONTAVAX_SOURCE_ROOTS)
        continue()
      endif()
      brontavax_layer_of(${included_folder} included_layer)
      if(layer EQUAL -1 AND NOT included_layer EQUAL -1)
        set(included_layer 99)
      endif()
      if(included_layer GREATER layer)
        file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${file})
        message(FATAL_ERROR "${shown} includes ${included}: a lower folder (${folder}) may not include "
          "a higher one (${included_folder}); let the higher side lend what is needed through an interface")
      endif()
      if(NOT rank STREQUAL "" AND included_root STREQUAL root AND NOT included_folder STREQUAL folder)
        brontavax_rank_of(${included_folder} included_rank)
        if(NOT included_rank LESS rank)
          file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${file})
          message(FATAL_ERROR "${shown} includes ${included}: inside ${root}/, ${folder} may include only "
            "folders below it in the order of brontavax_folder_order (cmake/Brontavax.cmake); move what "
            "both sides need to the lower one, or let the higher side lend it through an interface")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# brontavax_header_links(<target> <PUBLIC|PRIVATE> <folder>...)
# Makes the headers of each folder (relative to the source root, not recursive) visible to
# <target> as "<folder>/<name>.h", and nothing else of the tree: the links live in
# build/include/<target>/, which becomes an include directory of <target>.
function(brontavax_header_links target scope)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  foreach(folder IN LISTS ARGN)
    if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "${target}: folder ${folder} does not exist")
    endif()
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header IN LISTS headers)
      get_filename_component(name ${header} NAME)
      file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
    endforeach()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# Every library that exists, in dependency order; filled by brontavax_library.
set_property(GLOBAL PROPERTY BRONTAVAX_LIBRARIES "")

# brontavax_library(<name> [DEPENDS <libraries>...] [PACKAGES <imported targets>...])
# One static library per folder, made of every .cpp and .c in that folder (not recursive). It
# sees its own headers and those of the libraries it depends on, and may depend only on
# libraries of its own layer or below.
function(brontavax_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;PACKAGES" ${ARGN})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  brontavax_layer_of(${folder} layer)
  foreach(dependency IN LISTS ARG_DEPENDS)
    get_property(dependency_folder GLOBAL PROPERTY BRONTAVAX_FOLDER_OF_${dependency})
    if(NOT dependency_folder)
      message(FATAL_ERROR "${name}: ${dependency} is not a library declared before it")
    endif()
    brontavax_layer_of(${dependency_folder} dependency_layer)
    if(layer EQUAL -1 OR (dependency_layer GREATER layer))
      message(FATAL_ERROR "${name} (${folder}) may not depend on ${dependency} (${dependency_folder}): "
        "dependencies point down the layers only")
    endif()
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    # A folder whose first module is still to come: keep the target so dependants link.
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.inc)
  brontavax_check_includes(${folder} ${layer} ${sources} ${headers})
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC brontavax_options ${ARG_DEPENDS} ${ARG_PACKAGES})
  brontavax_header_links(${name} PUBLIC ${folder})
  set_property(GLOBAL APPEND PROPERTY BRONTAVAX_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY BRONTAVAX_FOLDER_OF_${name} ${folder})
  # Remember which library a folder builds, so its tests link just that library.
  string(REPLACE "/" "_" folder_key ${folder})
  set_property(GLOBAL PROPERTY BRONTAVAX_LIBRARY_OF_${folder_key} ${name})
endfunction()

# brontavax_executable(<name> SOURCES <files>... [DEPENDS <libraries>...])
# A program of the tools or the game: it sees its own folder's headers and its libraries'.
function(brontavax_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE brontavax_options ${ARG_DEPENDS})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  brontavax_header_links(${name} PRIVATE ${folder})
endfunction()
