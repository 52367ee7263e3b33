# The Windows release: DeNoir_64.aex from the win64 tree and DENOIR.aex from
# the win32 tree, the very Release files those trees test, with INSTALL.txt,
# packaged by CPack as DeNoir-<version>-windows.zip in this tree.
#
# Building this tree configures each module's tree where its preset puts it
# (build/<preset>) and builds the module there.

# Pairs of the preset and the module it builds.
set(DENOIR_RELEASE_MODULES win64 DeNoir_64 win32 DENOIR)

set(shipped)
while(DENOIR_RELEASE_MODULES)
  list(POP_FRONT DENOIR_RELEASE_MODULES preset module)
  set(bin ${PROJECT_SOURCE_DIR}/build/${preset}/bin)
  # The module tree's own make must not take this build's job server for its.
  add_custom_target(${module} ALL
    COMMAND ${CMAKE_COMMAND} --preset ${preset}
    COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MAKELEVEL
            ${CMAKE_COMMAND} --build --preset ${preset} --target ${module}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    BYPRODUCTS ${bin}/${module}.aex
    COMMENT "Building ${module} in build/${preset}"
    VERBATIM)
  install(FILES ${bin}/${module}.aex DESTINATION .)
  list(APPEND shipped ${bin}/${module}.aex ${bin}/${module}.pipl)
endwhile()

# Which file goes into which host, and where; Windows line ends.
set(install_text ${CMAKE_BINARY_DIR}/INSTALL.txt)
configure_file(${PROJECT_SOURCE_DIR}/resources/INSTALL.txt ${install_text} @ONLY NEWLINE_STYLE CRLF)
install(FILES ${install_text} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME DeNoir)
set(package DeNoir-${PROJECT_VERSION}-windows)
set(CPACK_PACKAGE_FILE_NAME ${package})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "After Effects plug-ins that remove black to make alpha")
include(CPack)

# The package against the files it was made from, and the facts of the
# modules as shipped.
enable_testing()
add_test(NAME package_contents
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/package_contents.py
          ${CMAKE_BINARY_DIR}/${package}.zip ${install_text}
          ${shipped})
