# The Windows release: DeNoir_64.aex from the win64 tree and DENOIR.aex from
# the win32 tree, the very Release files those trees test, the OpenFX bundle
# (Win64 and Linux), with INSTALL.txt, packaged by CPack as
# DeNoir-<version>-windows.zip in this tree.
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

# The OpenFX bundle with both binaries: the Win64 one from the win64 tree
# (Release, stripped) and the Linux one from the native tree, stripped here;
# the Info.plist as the build writes it.
set(bundle ${CMAKE_BINARY_DIR}/DeNoir.ofx.bundle)
set(ofx_win64 ${PROJECT_SOURCE_DIR}/build/win64/ofx/DeNoir.ofx.bundle/Contents/Win64/DeNoir.ofx)
set(ofx_linux ${PROJECT_SOURCE_DIR}/build/native/ofx/DeNoir.ofx.bundle/Contents/Linux-x86-64/DeNoir.ofx)
add_custom_target(ofx_bundle ALL
  COMMAND ${CMAKE_COMMAND} --preset native
  COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MAKELEVEL
          ${CMAKE_COMMAND} --build --preset native --target denoir_ofx
  COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MAKELEVEL
          ${CMAKE_COMMAND} --build --preset win64 --target denoir_ofx
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${bundle}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle}/Contents/Win64 ${bundle}/Contents/Linux-x86-64
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/build/native/ofx/DeNoir.ofx.bundle/Contents/Info.plist
          ${bundle}/Contents/Info.plist
  COMMAND ${CMAKE_COMMAND} -E copy ${ofx_win64} ${bundle}/Contents/Win64/DeNoir.ofx
  COMMAND strip --strip-unneeded -o ${bundle}/Contents/Linux-x86-64/DeNoir.ofx ${ofx_linux}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Building the OpenFX bundle's binaries in build/native and build/win64"
  VERBATIM)
add_dependencies(ofx_bundle DeNoir_64)  # after the win64 tree is configured
install(DIRECTORY ${bundle} DESTINATION .)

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
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/pe/package_contents.py
          ${CMAKE_BINARY_DIR}/${package}.zip ${install_text}
          --bundle ${bundle} ${shipped})
