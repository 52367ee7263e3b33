# 64-bit Windows with the mingw-w64 cross compilers (POSIX thread model),
# test programs run under Wine.
set(DENOIR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
