# Compiler options for the project's own targets, in one place. (The
# toolchain files add what a Windows target needs; freestanding modules and
# fuzz targets add what makes them so.)

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Warnings as errors on our own code.
function(denoir_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Werror)
  endif()
endfunction()

# Sanitizers, chosen by the preset through DENOIR_SANITIZE (address, thread or
# empty). Applied to every target so that modules loaded by the tests are
# instrumented too.
set(DENOIR_SANITIZE "" CACHE STRING "Sanitizer set: empty, address or thread")
if(DENOIR_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(DENOIR_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Float results must be IEEE: never fast-math, never contracted into FMA.
if(NOT MSVC)
  add_compile_options(-fno-fast-math -ffp-contract=off)
endif()

# Release builds are what ships: optimised, and with debug information that
# the modules' split step moves into .debug files beside them.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options($<$<CONFIG:Release>:-g>)
endif()
