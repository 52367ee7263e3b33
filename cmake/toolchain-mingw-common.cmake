# Shared part of the two mingw-w64 toolchain files. Expects
# DENOIR_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR, optionally
# DENOIR_MINGW_ARCH_FLAGS.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${DENOIR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DENOIR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DENOIR_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DENOIR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows guarantees only 16-byte stack alignment (4 bytes on 32-bit), so a
# vector spill must never use an aligned move: Wine would not notice the
# fault that Windows raises.
set(CMAKE_C_FLAGS_INIT "${DENOIR_MINGW_ARCH_FLAGS} -Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "${DENOIR_MINGW_ARCH_FLAGS} -Wa,-muse-unaligned-vector-move")

# Programs carry their runtime inside, so they run under Wine without the
# compiler's DLLs on the path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine, in a prefix of their own inside the build
# tree; the first start creates it.
find_program(DENOIR_WINE wine)
if(DENOIR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix WINEDEBUG=-all ${DENOIR_WINE})
endif()
