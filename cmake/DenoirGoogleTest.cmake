# GoogleTest and GoogleMock built from source with our own flags and target,
# so the sanitizer and Windows builds get matching libraries.
if(NOT TARGET gtest)
  set(GTEST_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${GTEST_DIR} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
endif()
include(GoogleTest)

# Cross-built tests run under the emulator (Wine), in the prefix the
# toolchain names. The wine_prefix test makes that prefix whole (wineboot,
# then waiting for the server to finish writing it) before any test that
# runs a Windows program starts, so that the tests starting in parallel never
# each set it up; ctest runs it first for any selection of tests.
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(DENOIR_WINE_FIXTURE wine_prefix)
  add_test(NAME wine_prefix
    COMMAND sh -c "wineboot --init && wineserver --wait"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  # The emulator's own settings (WINEPREFIX, WINEDEBUG) for both commands.
  set(wine_environment ${CMAKE_CROSSCOMPILING_EMULATOR})
  list(FILTER wine_environment INCLUDE REGEX "^WINE[A-Z]*=")
  set_tests_properties(wine_prefix PROPERTIES
    FIXTURES_SETUP ${DENOIR_WINE_FIXTURE}
    ENVIRONMENT "${wine_environment}")
endif()

# denoir_test(<name> [LABEL <label>] <sources...>): a GoogleTest suite, each
# test a ctest test of its own, carrying the label given.
function(denoir_test name)
  cmake_parse_arguments(T "" "LABEL" "" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE gtest_main gmock)
  denoir_warnings(${name})
  set(properties)
  if(T_LABEL)
    list(APPEND properties LABELS ${T_LABEL})
  endif()
  if(DENOIR_WINE_FIXTURE)
    list(APPEND properties FIXTURES_REQUIRED ${DENOIR_WINE_FIXTURE})
  endif()
  # Cross-built suites are listed when ctest starts rather than after every
  # build, which would need Wine.
  set(mode)
  if(CMAKE_CROSSCOMPILING)
    set(mode DISCOVERY_MODE PRE_TEST)
  endif()
  gtest_discover_tests(${name} ${mode} DISCOVERY_TIMEOUT 120 PROPERTIES ${properties})
endfunction()
