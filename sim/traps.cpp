/*
 * Describes function members of the host's tables as rows of a compile-time array and instantiates
 * one trap function per row. The row's index is a template argument of its trap, so one number
 * links the description, the function and its address. FillWithTraps writes the addresses for one
 * table into a record at the offsets the rows give. A later call through such a member enters
 * Trap, which has Spring report the row's name to the current host and then returns a value of the
 * row's result kind.
 */
#include "sim/traps.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "sim/host.h"

namespace denoir::sim {
namespace {

// What a trap gives back, by the width and kind of the member's result.
enum class Result { kErr, kWide, kPointer, kDouble, kVoid };

// Left undefined, so that a row naming a member that is neither a function pointer nor an array of
// them does not compile.
template <typename Fn>
struct ResultOf;
template <typename R>
constexpr Result KindOf() {
  // Void has to be sorted out before the last branch, because sizeof cannot be applied to it.
  if constexpr (std::is_void_v<R>) {
    return Result::kVoid;
  } else if constexpr (std::is_pointer_v<R>) {
    return Result::kPointer;
  } else if constexpr (std::is_floating_point_v<R>) {
    return Result::kDouble;
  } else {
    // A result that is not eight bytes wide, such as a PF_Err, can carry the error code. An
    // eight-byte one is a size, where an error code would read as a real amount, so it gets a kind
    // of its own.
    return sizeof(R) == 8 ? Result::kWide : Result::kErr;
  }
}
template <typename R, typename... A>
struct ResultOf<R (*)(A...)> {
  static constexpr Result value = KindOf<R>();
};
// A function with C varargs has a type the specialization above does not match. Only its result
// matters here, so it borrows that of the same function without them.
template <typename R, typename... A>
struct ResultOf<R (*)(A..., ...)> : ResultOf<R (*)(A...)> {};
// An array of members of one type (the colour callbacks).
template <typename Fn, size_t N>
struct ResultOf<Fn[N]> : ResultOf<Fn> {};

struct Slot {
  CallbackTable table;
  const char* name;
  // Counted in bytes from the start of the whole record, so a nested member includes the offset of
  // the struct around it.
  size_t offset;
  Result result;
  size_t count;  // members of one type in a row
};

// The member access inside decltype must stay without extra parentheses: they would yield a
// reference type, which ResultOf does not match. The last field divides the member's size by that
// of one function pointer, giving 1 for a plain member and 3 for an array of three.
#define DENOIR_SLOT_AT(table, T, member, name)                 \
  Slot {                                                       \
    CallbackTable::table, name, offsetof(T, member),           \
        ResultOf<decltype(std::declval<T&>().member)>::value,  \
        sizeof(std::declval<T&>().member) / sizeof(void (*)()) \
  }
#define DENOIR_SLOT(table, T, member) DENOIR_SLOT_AT(table, T, member, #member)
#define DENOIR_UTIL(member) DENOIR_SLOT(kUtil, PF_UtilCallbacks, member)
// The ANSI functions, after a path to them and with a prefix to their names.
#define DENOIR_UTIL_ANSI(result, f, parameters) \
  DENOIR_SLOT_AT(kUtil, PF_UtilCallbacks, ansi.f, "ansi." #f),
// The trailing comma belongs to the expansion, as in the macro above: kSlots uses the function
// list without a comma after it.
#define DENOIR_SUITE_ANSI(result, f, parameters) DENOIR_SLOT(kAnsiSuite, PF_ANSICallbacksSuite1, f),

constexpr Slot kSlots[] = {
    DENOIR_UTIL(begin_sampling),
    DENOIR_UTIL(subpixel_sample),
    DENOIR_UTIL(area_sample),
    DENOIR_UTIL(end_sampling),
    DENOIR_UTIL(composite_rect),
    DENOIR_UTIL(blend),
    DENOIR_UTIL(convolve),
    DENOIR_UTIL(copy),
    DENOIR_UTIL(fill),
    DENOIR_UTIL(gaussian_kernel),
    DENOIR_UTIL(iterate),
    DENOIR_UTIL(premultiply),
    DENOIR_UTIL(premultiply_color),
    DENOIR_UTIL(new_world),
    DENOIR_UTIL(dispose_world),
    DENOIR_UTIL(iterate_origin),
    DENOIR_UTIL(iterate_lut),
    DENOIR_UTIL(transfer_rect),
    DENOIR_UTIL(transform_world),
    DENOIR_UTIL(host_new_handle),
    DENOIR_UTIL(host_lock_handle),
    DENOIR_UTIL(host_unlock_handle),
    DENOIR_UTIL(host_dispose_handle),
    DENOIR_UTIL(get_callback_addr),
    DENOIR_UTIL(app),
    DENOIR_ANSI_FUNCTIONS(DENOIR_UTIL_ANSI) DENOIR_UTIL(colorCB.procs),
    DENOIR_UTIL(get_platform_data),
    DENOIR_UTIL(host_get_handle_size),
    DENOIR_UTIL(iterate_origin_non_clip_src),
    DENOIR_UTIL(iterate_generic),
    DENOIR_UTIL(host_resize_handle),
    DENOIR_UTIL(subpixel_sample16),
    DENOIR_UTIL(area_sample16),
    DENOIR_UTIL(fill16),
    DENOIR_UTIL(premultiply_color16),
    DENOIR_UTIL(iterate16),
    DENOIR_UTIL(iterate_origin16),
    DENOIR_UTIL(iterate_origin_non_clip_src16),
    DENOIR_UTIL(get_pixel_data8),
    DENOIR_UTIL(get_pixel_data16),
    DENOIR_SLOT(kInteract, PF_InteractCallbacks, checkout_param),
    DENOIR_SLOT(kInteract, PF_InteractCallbacks, checkin_param),
    DENOIR_SLOT(kInteract, PF_InteractCallbacks, add_param),
    DENOIR_SLOT(kInteract, PF_InteractCallbacks, abort),
    DENOIR_SLOT(kInteract, PF_InteractCallbacks, progress),
    DENOIR_SLOT(kInteract, PF_InteractCallbacks, register_ui),
    DENOIR_SLOT(kInteract, PF_InteractCallbacks, checkout_layer_audio),
    DENOIR_SLOT(kInteract, PF_InteractCallbacks, checkin_layer_audio),
    DENOIR_SLOT(kInteract, PF_InteractCallbacks, get_audio_data),
    DENOIR_SLOT(kSuiteBroker, SPBasicSuite, AcquireSuite),
    DENOIR_SLOT(kSuiteBroker, SPBasicSuite, ReleaseSuite),
    DENOIR_SLOT(kSuiteBroker, SPBasicSuite, IsEqual),
    DENOIR_SLOT(kSuiteBroker, SPBasicSuite, AllocateBlock),
    DENOIR_SLOT(kSuiteBroker, SPBasicSuite, FreeBlock),
    DENOIR_SLOT(kSuiteBroker, SPBasicSuite, ReallocateBlock),
    DENOIR_SLOT(kSuiteBroker, SPBasicSuite, Undefined),
    DENOIR_ANSI_FUNCTIONS(DENOIR_SUITE_ANSI)
        DENOIR_SLOT(kPreRender, PF_PreRenderCallbacks, checkout_layer),
    DENOIR_SLOT(kPreRender, PF_PreRenderCallbacks, GuidMixInPtr),
    DENOIR_SLOT(kSmartRender, PF_SmartRenderCallbacks, checkout_layer_pixels),
    DENOIR_SLOT(kSmartRender, PF_SmartRenderCallbacks, checkin_layer_pixels),
    DENOIR_SLOT(kSmartRender, PF_SmartRenderCallbacks, checkout_output),
};
constexpr size_t kSlotCount = sizeof kSlots / sizeof kSlots[0];

#undef DENOIR_SUITE_ANSI
#undef DENOIR_UTIL_ANSI
#undef DENOIR_UTIL
#undef DENOIR_SLOT
#undef DENOIR_SLOT_AT

// The member's name as the module reached it: the suite's members are named
// after their suite.
std::string MemberName(const Slot& slot) {
  // The ANSI functions occur in two tables. The utility rows already carry the "ansi." prefix, so
  // the suite's name here keeps the two reports apart.
  if (slot.table == CallbackTable::kAnsiSuite) return std::string(kPFANSISuite) + " " + slot.name;
  return slot.name;
}

// Records the violation and the call; the result is an error of the member's
// kind. A trap takes no arguments: every calling convention of these tables
// has the caller clean up, so the arguments a module passes are left alone.
void Spring(size_t index) {
  const std::string name = MemberName(kSlots[index]);
  Host& host = CurrentHost(name.c_str());
  host.Violation(TrapViolation(name));
  host.LogCall(name, PF_Err_INVALID_CALLBACK);
}

// The return type of Value becomes the trap's own through auto, and so decides what the caller
// finds as a result. A new Result kind needs a specialization here.
template <Result R>
struct TrapResult;
template <>
struct TrapResult<Result::kErr> {
  static A_long Value() { return PF_Err_INVALID_CALLBACK; }
};
template <>
struct TrapResult<Result::kWide> {
  static A_HandleSize Value() { return 0; }
};
template <>
struct TrapResult<Result::kPointer> {
  static void* Value() { return nullptr; }
};
template <>
struct TrapResult<Result::kDouble> {
  // NaN carries through later arithmetic, so the result cannot pass for a computed number.
  static A_FpLong Value() { return std::nan(""); }
};
template <>
struct TrapResult<Result::kVoid> {
  static void Value() {}
};

// The index is a template parameter because a trap reads no arguments and could not otherwise tell
// which member was called.
template <size_t I>
auto Trap() {
  Spring(I);
  return TrapResult<kSlots[I].result>::Value();
}

using AnyFunction = void (*)();

// Expands the indices in order, so element i is the trap of row i. The array is static, so the
// returned pointer stays valid.
template <size_t... I>
const AnyFunction* TrapFunctions(std::index_sequence<I...>) {
  static const AnyFunction functions[] = {reinterpret_cast<AnyFunction>(&Trap<I>)...};
  return functions;
}

}  // namespace

// Spring records exactly this text. For a member of the ANSI suite, the name passed must include
// the suite's name to match.
std::string TrapViolation(const std::string& member) {
  return member + " is not a callback these modules use";
}

// The record must have the layout of the struct that table stands for. Run this before installing
// real callbacks, as it overwrites every listed member; other fields are left alone.
void FillWithTraps(CallbackTable table, void* record) {
  const AnyFunction* traps = TrapFunctions(std::make_index_sequence<kSlotCount>());
  auto* bytes = static_cast<unsigned char*>(record);
  for (size_t i = 0; i < kSlotCount; ++i) {
    if (kSlots[i].table != table) continue;
    // Each element of an array gets the same trap: with a count of 3 and 8-byte pointers, at
    // offset, offset + 8 and offset + 16. A call to any of them reports the array's name.
    for (size_t k = 0; k < kSlots[i].count; ++k) {
      std::memcpy(bytes + kSlots[i].offset + k * sizeof(AnyFunction), &traps[i],
                  sizeof(AnyFunction));
    }
  }
}

}  // namespace denoir::sim
