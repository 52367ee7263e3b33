# Checks a freestanding module file: it imports no symbol, needs no library,
# runs no code when loaded or unloaded, and exports the one entry symbol.
# cmake -DNM=<nm> -DREADELF=<readelf> -DMODULE=<file> -DENTRY=<symbol> -P classic_imports.cmake
foreach(var NM READELF MODULE ENTRY)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(run out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

run(undefined ${NM} -D --undefined-only ${MODULE})
string(STRIP "${undefined}" undefined)
if(NOT undefined STREQUAL "")
  message(FATAL_ERROR "${MODULE} imports symbols:\n${undefined}")
endif()

run(defined ${NM} -D --defined-only ${MODULE})
string(STRIP "${defined}" defined)
if(NOT defined MATCHES "^[0-9a-f]+ T ${ENTRY}$")
  message(FATAL_ERROR "${MODULE} must export only the function ${ENTRY}, exports:\n${defined}")
endif()

run(dynamic ${READELF} --dynamic ${MODULE})
foreach(tag NEEDED INIT FINI INIT_ARRAY FINI_ARRAY PREINIT_ARRAY)
  if(dynamic MATCHES "\\(${tag}\\)")
    message(FATAL_ERROR "${MODULE} has a ${tag} entry:\n${dynamic}")
  endif()
endforeach()
message(STATUS "${MODULE}: no import, no library, no load-time code, exports ${ENTRY} only")
