// The module's Windows attach hook, called by the loader and never by the
// host. The module needs no thread-attach or thread-detach notifications, so
// it turns them off when it is attached to a process.
#include <windows.h>

// Reads the reason; on DLL_PROCESS_ATTACH (1) calls DisableThreadLibraryCalls
// with the module's own instance handle, ignoring its result. Returns TRUE for
// every reason: it never refuses the load, allocates nothing and makes no
// host call.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
