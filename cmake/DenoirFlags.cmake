# Compiler flags for the project's own targets, in one place.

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
