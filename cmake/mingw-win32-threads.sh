#!/bin/sh
# Compiler and linker launcher for the plug-in modules on Windows: runs the
# mingw-w64 driver of the win32 thread model in place of the posix one that
# the toolchain names. A module built so needs no threading runtime, whose
# start-up would add a process-wide exception handler to the host; the test
# programs keep the posix driver for std::thread.
driver="$1"
shift
case "$driver" in
  *-posix) exec "${driver%-posix}-win32" "$@" ;;
  *) exec "$driver" "$@" ;;
esac
