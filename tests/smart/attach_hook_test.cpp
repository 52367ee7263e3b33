// DeNoir_64's attach hook on Windows: the hook itself for every reason, and
// its effect in the loaded module.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
#include <winternl.h>

#include <string>
#include <thread>

#include "sim/module.h"

// The hook as compiled from the module's source into this test.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace denoir {
namespace {

// The start of the loader's record of one module, in the layout Windows and
// Wine share; Flags follows the two names.
struct LoaderEntry {
  LIST_ENTRY in_load_order;
  LIST_ENTRY in_memory_order;
  LIST_ENTRY in_initialization_order;
  void* dll_base;
  void* entry_point;
  ULONG size_of_image;
  UNICODE_STRING full_name;
  UNICODE_STRING base_name;
  ULONG flags;
};
constexpr ULONG kNoDllCalls = 0x00040000;  // LDR_NO_DLL_CALLS: no thread notifications

// The loader's flags for the module loaded at base.
bool LoaderFlags(HMODULE base, ULONG* flags) {
  using GetPeb = PEB*(WINAPI*)();
  const auto get_peb = reinterpret_cast<GetPeb>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetCurrentPeb")));
  if (get_peb == nullptr) return false;
  const PEB* peb = get_peb();
  const LIST_ENTRY* head = &peb->Ldr->InMemoryOrderModuleList;
  for (const LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
    const auto* entry = CONTAINING_RECORD(link, LoaderEntry, in_memory_order);
    if (entry->dll_base == base) {
      *flags = entry->flags;
      return true;
    }
  }
  return false;
}

HMODULE LoadBeside(const char* name) {
  const std::string path = sim::ExecutableDirectory() + "\\" + name;
  HMODULE module = LoadLibraryA(path.c_str());
  EXPECT_NE(module, nullptr) << path << " refused to load: error " << GetLastError();
  return module;
}

// Process attach turns off the thread notifications of the instance it is
// given; here a module without thread-local storage, where the loader allows
// it. Every reason answers TRUE.
TEST(AttachHook, TurnsOffThreadNotificationsAndAnswersTrue) {
  HMODULE fixture = LoadBeside("attach_fixture.dll");
  ASSERT_NE(fixture, nullptr);
  ULONG flags = 0;
  ASSERT_TRUE(LoaderFlags(fixture, &flags));
  EXPECT_EQ(flags & kNoDllCalls, 0u) << "flags " << std::hex << flags;

  EXPECT_EQ(DllMain(fixture, DLL_PROCESS_ATTACH, nullptr), TRUE);
  ASSERT_TRUE(LoaderFlags(fixture, &flags));
  EXPECT_NE(flags & kNoDllCalls, 0u) << "flags " << std::hex << flags;

  for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH}) {
    EXPECT_EQ(DllMain(fixture, reason, nullptr), TRUE) << reason;
  }
  EXPECT_TRUE(FreeLibrary(fixture));
}

// The real module: its hook lets the load through, threads come and go while
// it is loaded, and it unloads. (Its statically linked runtime gives it
// thread-local storage, for which the loader keeps thread notifications on;
// the hook ignores that answer.)
TEST(AttachHook, ModuleLoadsAndUnloadsAcrossThreads) {
  HMODULE module = LoadBeside("DeNoir_64.aex");
  ASSERT_NE(module, nullptr);
  std::thread([] {}).join();
  EXPECT_NE(GetProcAddress(module, "EntryPointFunc"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}

// The threads of this process, as the system lists them.
int ThreadsOfThisProcess() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// Loading the module starts no thread in the host's process, and unloading
// it leaves none behind. (That it registers no exception handler is a fact
// of its file: it imports nothing that could; see pe_facts.py.)
TEST(AttachHook, LoadingTheModuleStartsNoThread) {
  const int before = ThreadsOfThisProcess();
  ASSERT_GT(before, 0);
  HMODULE module = LoadBeside("DeNoir_64.aex");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(ThreadsOfThisProcess(), before);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(ThreadsOfThisProcess(), before);
}

}  // namespace
}  // namespace denoir
