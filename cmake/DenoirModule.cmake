# denoir_module(<target> ENTRY <symbol> [FREESTANDING] SOURCES <files...>)
#
# A plug-in module: a dynamic library without a lib prefix that exports only
# its entry symbol. FREESTANDING modules are built without the C runtime:
# no exceptions, no unwind tables, no library calls the compiler might add.
function(denoir_module target)
  cmake_parse_arguments(M "FREESTANDING" "ENTRY" "SOURCES" ${ARGN})
  add_library(${target} MODULE ${M_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  denoir_warnings(${target})

  if(NOT WIN32)
    # Only the entry symbol leaves the module.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
    file(WRITE ${script} "{ global: ${M_ENTRY}; local: *; };\n")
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
