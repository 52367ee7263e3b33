# denoir_module(<target> ENTRY <symbol> [FREESTANDING] [IMPLEMENTATION <symbol>]
#               SOURCES <files...>)
#
# A plug-in module: a dynamic library without a lib prefix that exports only
# its entry symbol, with its property list beside it (Linux) or inside it
# (Windows). IMPLEMENTATION names the function behind the entry when it has a
# name of its own; on Windows the module-definition file exports it under the
# entry's name.
#
# FREESTANDING modules are built without the C runtime: no exceptions, no
# unwind tables, no library calls the compiler might add. On Windows they are
# linked against nothing at all, so they import no library and have no entry
# point: no code runs when they are loaded or unloaded. A call the compiler
# slips in (memset, memcpy, stack probes, 64-bit division helpers) fails the
# link there instead of reaching the host.
#
# On Windows, other modules link the compiler's runtime statically, so that
# they import only system libraries; every module is compiled and linked with
# the win32 thread model, which needs no threading runtime. (The Windows toolchain files have the
# assembler turn aligned vector moves into unaligned ones for all code, the
# core linked into a module included.)

set(DENOIR_MODULE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(DENOIR_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../resources)
cmake_path(NORMAL_PATH DENOIR_RESOURCE_DIR)

function(denoir_module target)
  cmake_parse_arguments(M "FREESTANDING" "ENTRY;IMPLEMENTATION" "SOURCES" ${ARGN})
  add_library(${target} MODULE ${M_SOURCES})
  # Its own folder, the core and the host declarations, nothing else.
  target_include_directories(${target} PRIVATE ${DENOIR_VIEWS}/core)
  target_link_libraries(${target} PRIVATE denoir_host)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  denoir_warnings(${target})
  # The property list is written beside the module, and embedded on Windows.
  add_dependencies(${target} denoir_pipl)

  if(WIN32)
    _denoir_module_windows(${target})
  else()
    # Only the entry symbol leaves the module.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
    file(CONFIGURE OUTPUT ${script} CONTENT "{ global: ${M_ENTRY}; local: *; };\n")
    target_link_options(${target} PRIVATE -Wl,--version-script=${script} -Wl,--no-undefined-version)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  endif()

  if(M_FREESTANDING)
    target_compile_options(${target} PRIVATE
      -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
      -fno-stack-protector -fno-tree-loop-distribute-patterns -fno-builtin)
    if(NOT DENOIR_SANITIZE)
      target_link_options(${target} PRIVATE -nostdlib)
    endif()
  endif()
endfunction()

# The Windows side of denoir_module, in the caller's scope.
macro(_denoir_module_windows target)
  set_target_properties(${target} PROPERTIES SUFFIX ".aex")

  # Compiled and linked by the win32 thread model's driver: the posix model's
  # runtime registers a vectored exception handler in the host's process
  # when the module loads.
  set_target_properties(${target} PROPERTIES
    C_COMPILER_LAUNCHER ${DENOIR_MODULE_DIR}/mingw-win32-threads.sh
    CXX_COMPILER_LAUNCHER ${DENOIR_MODULE_DIR}/mingw-win32-threads.sh
    C_LINKER_LAUNCHER ${DENOIR_MODULE_DIR}/mingw-win32-threads.sh
    CXX_LINKER_LAUNCHER ${DENOIR_MODULE_DIR}/mingw-win32-threads.sh)

  # The one export, by its plain undecorated name, from a module-definition
  # file: the module's own when its sources list one, else one written here.
  # The entry carries no dllexport of its own, or it would be exported twice.
  set(own_def ${M_SOURCES})
  list(FILTER own_def INCLUDE REGEX "\\.def$")
  if(NOT own_def)
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
    if(M_IMPLEMENTATION)
      set(export "${M_ENTRY} = ${M_IMPLEMENTATION}")
    else()
      set(export "${M_ENTRY}")
    endif()
    file(CONFIGURE OUTPUT ${def} CONTENT "LIBRARY \"${target}.aex\"\nEXPORTS\n  ${export}\n")
    target_sources(${target} PRIVATE ${def})
  endif()

  # The resource script embeds the property list from the bin folder, where
  # the generator writes it.
  set(rc ${DENOIR_RESOURCE_DIR}/${target}.rc)
  if(NOT EXISTS ${rc})
    message(FATAL_ERROR "module ${target} has no resource script ${rc}")
  endif()
  # The files it embeds: the list, and a manifest where the module has one.
  set(embedded ${CMAKE_BINARY_DIR}/bin/${target}.pipl)
  if(EXISTS ${DENOIR_RESOURCE_DIR}/${target}.manifest)
    list(APPEND embedded ${DENOIR_RESOURCE_DIR}/${target}.manifest)
  endif()
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES
    OBJECT_DEPENDS "${embedded}"
    INCLUDE_DIRECTORIES "${CMAKE_BINARY_DIR}/bin;${DENOIR_RESOURCE_DIR}")

  if(M_FREESTANDING)
    # No runtime, no start-up files, no import library of any kind (-nostdlib,
    # above), and no entry point: an entry address of 0 leaves
    # AddressOfEntryPoint at 0, so the loader calls nothing at load or unload.
    target_link_options(${target} PRIVATE -Wl,-e,0)
  else()
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()

  # A Release module is the one that ships: stripped, its debug information
  # kept beside it in <module>.aex.debug, which a debug link in it names.
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    set(file $<TARGET_FILE_NAME:${target}>)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${file} ${file}.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${file}.debug ${file}
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
      VERBATIM)
  endif()
endmacro()

# denoir_depends_on_modules(<target>): target is built after each module this
# build has, for programs that load the modules installed beside them.
function(denoir_depends_on_modules target)
  foreach(module DeNoir_64 DENOIR)
    if(TARGET ${module})
      add_dependencies(${target} ${module})
    endif()
  endforeach()
endfunction()
