// The suite broker and the ANSI string functions, which a module reaches both
// through the utility callbacks ("ansi.sprintf") and as the ANSI suite
// ("sprintf").
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sim/guard.h"

namespace denoir::sim {
namespace {

// Room a destination has: the running command's return_msg is the one host
// field that modules write strings into; anything else is taken as a
// parameter name field, the longest other string field of the records.
size_t RoomAt(const Call& call, const A_char* dst) {
  const PF_OutData* out = call.scope->out_data;
  if (out && dst == out->return_msg) return sizeof out->return_msg;
  return PF_MAX_EFFECT_PARAM_NAME_LEN + 1;
}

A_long WriteBounded(Callback id, A_char* dst, const std::string& text) {
  A_long written = -1;
  Guarded(id, nullptr, [&](const Call& call) -> PF_Err {
    if (dst == nullptr) return call.Refuse("null destination");
    const size_t room = RoomAt(call, dst);
    if (text.size() + 1 > room) {
      return call.Refuse(std::to_string(text.size()) + " characters do not fit a field of " +
                         std::to_string(room));
    }
    std::memcpy(dst, text.data(), text.size() + 1);
    written = static_cast<A_long>(text.size());
    return PF_Err_NONE;
  });
  return written;
}

A_long FormatInto(Callback id, A_char* dst, const A_char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return WriteBounded(id, dst, text);
}

// The two ways to the same functions, each logged under its own name.
template <Callback id>
A_long Sprintf(A_char* dst, const A_char* format, ...) {
  va_list args;
  va_start(args, format);
  const A_long n = FormatInto(id, dst, format, args);
  va_end(args);
  return n;
}

template <Callback id>
A_char* Strcpy(A_char* dst, const A_char* src) {
  WriteBounded(id, dst, src ? std::string(src) : std::string());
  return dst;
}

SPErr AcquireSuite(const char* name, A_long version, const void** suite) {
  return Guarded(Callback::kAcquireSuite, nullptr, [&](const Call& call) -> PF_Err {
    if (suite == nullptr || name == nullptr) return call.Refuse("null argument");
    HostState& state = *call.state;
    std::lock_guard<std::mutex> lock(state.mutex);
    *suite = nullptr;
    auto refused = state.refused_suites.find(name);
    if (refused != state.refused_suites.end()) {
      return refused->second.second ? kSPNoError : kSPSuiteNotFoundError;
    }
    if (std::strcmp(name, kPFANSISuite) != 0 || version != kPFANSISuiteVersion1) {
      return kSPSuiteNotFoundError;
    }
    *suite = &state.ansi_suite;
    ++state.suites_held[std::string(name) + " v" + std::to_string(version)];
    return kSPNoError;
  });
}

SPErr ReleaseSuite(const char* name, A_long version) {
  return Guarded(Callback::kReleaseSuite, nullptr, [&](const Call& call) -> PF_Err {
    const std::string key = std::string(name ? name : "") + " v" + std::to_string(version);
    std::unique_lock<std::mutex> lock(call.state->mutex);
    auto& held = call.state->suites_held;
    auto it = held.find(key);
    if (it == held.end() || it->second == 0) {
      lock.unlock();
      return call.Refuse(key + " is not held");
    }
    if (--it->second == 0) held.erase(it);
    return kSPNoError;
  });
}

}  // namespace

void InstallStringCallbacks(PF_UtilCallbacks* utils, PF_ANSICallbacksSuite1* suite) {
  utils->ansi.sprintf = Sprintf<Callback::kUtilSprintf>;
  utils->ansi.strcpy = Strcpy<Callback::kUtilStrcpy>;
  suite->sprintf = Sprintf<Callback::kSuiteSprintf>;
  suite->strcpy = Strcpy<Callback::kSuiteStrcpy>;
}

void InstallSuiteBroker(SPBasicSuite* broker) {
  broker->AcquireSuite = AcquireSuite;
  broker->ReleaseSuite = ReleaseSuite;
}

}  // namespace denoir::sim
