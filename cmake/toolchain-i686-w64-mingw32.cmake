# 32-bit Windows with the mingw-w64 cross compilers (POSIX thread model),
# test programs run under Wine.
set(DENOIR_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR X86)
# Double arithmetic in SSE2 registers, as on x86-64: the x87 unit keeps
# intermediates in 80 bits, and truncated downsampling results would then
# depend on register allocation. The host calls in on a stack that 32-bit
# Windows aligns to 4 bytes only, so functions that need more realign it.
set(DENOIR_MINGW_ARCH_FLAGS "-msse2 -mfpmath=sse -mincoming-stack-boundary=2")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
