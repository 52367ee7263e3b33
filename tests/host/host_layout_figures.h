// The host's published interface as measured for 64-bit and 32-bit Windows,
// beside what the declarations in host/ make of it on the target being built:
// the size and alignment of every record, callback table and suite, the
// offset and size of every member, the argument and result widths of every
// function member, and the value of every constant. The Linux x86-64 build
// has the 64-bit layout.
#ifndef DENOIR_TESTS_HOST_LAYOUT_FIGURES_H
#define DENOIR_TESTS_HOST_LAYOUT_FIGURES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "host/pf_callbacks.h"
#include "host/pf_entry.h"
#include "host/pf_params.h"
#include "host/pf_pixel.h"
#include "host/pf_records.h"
#include "host/pf_smart.h"
#include "host/sp_basic.h"

namespace denoir::host_test {

#if defined(_WIN32) && !defined(_WIN64)
// _WIN32 is defined by 64-bit Windows compilers too, so _WIN64 has to be ruled out before this
// branch may be taken. The flag decides, through Figure::here(), which of the two published
// columns applies to the build. It is a constant expression, so it can also be used in a
// static_assert or an if constexpr.
inline constexpr bool kWin32 = true;
// This is the name of the column in force. It has to change together with kWin32, or a message
// built from it would name one layout while the figures came from the other.
inline constexpr const char* kTarget = "win32";
// This ties the macro test to the compiler's real pointer width. Most differences between the two
// columns come from pointers: PF_ANSICallbacksSuite1 holds 19 of them, which makes 19 * 8 = 152
// bytes in one column and 19 * 4 = 76 in the other.
static_assert(sizeof(void*) == 4, "the 32-bit layout is that of 4-byte pointers");
#else
// Everything that is not 32-bit Windows lands here, Linux x86-64 included, and is held against the
// 64-bit column.
inline constexpr bool kWin32 = false;
// The name says win64 on Linux too, because it names the column of published figures in use and
// not the system the build runs on.
inline constexpr const char* kTarget = "win64";
// A 32-bit build for a system other than Windows also falls into this branch, and this line stops
// it at compile time. Neither column need fit such a target: 32-bit x86 Linux, for one, aligns a
// double inside a struct to 4 bytes, where 32-bit Windows aligns it to 8.
static_assert(sizeof(void*) == 8, "the 64-bit layout is that of 8-byte pointers");
#endif

// A published figure on each target.
struct Figure {
  // The 64-bit figure comes first, and the tables fill the pair by position, so {120, 84} for
  // PF_LayerDef means 120 bytes on 64-bit and 84 on 32-bit. A swapped pair still compiles, since
  // both are plain sizes.
  size_t win64, win32;
  // The choice follows kWin32, so a comparison with what the compiler measured needs no target
  // test of its own. For the size of PF_InData, {408, 280}, this gives 408 in a 64-bit build and
  // 280 in a 32-bit Windows build.
  size_t here() const { return kWin32 ? win32 : win64; }
};

// One row sets what the compiler makes of a type on this target beside what is published for both.
// Rows are filled by position: name, measured size, measured alignment, then the pair of published
// sizes and the pair of published alignments. Size and alignment are kept apart because a wrong
// alignment can leave the size as it was and still move the type inside a record that holds it.
struct Record {
  // The name is a string typed by hand in each row, apart from the sizeof and alignof beside it,
  // so a copied row needs the type changed in three places. A name left behind would still compile
  // and would label the figures of another type.
  const char* name;
  // These two come from sizeof and alignof, so they describe only the target being built. A size
  // includes the padding at the end: on 64-bit the last member of PF_OutData ends at 400 + 4 =
  // 404, and the alignment of 8 rounds the record up to 408.
  size_t size, align;
  // Both targets are given even where they agree, as with PF_LRect at {16, 16}. Alignment does not
  // simply follow the pointer width: PF_ParamDefUnion is aligned to 8 on 32-bit Windows as well,
  // so its largest member there, fd with 92 bytes, is rounded up to a union of 96.
  Figure published_size, published_align;
};

// (name, size, alignment) of every record, table, suite and scalar type.
inline const Record kRecords[] = {
    {"PF_LRect", sizeof(PF_LRect), alignof(PF_LRect), {16, 16}, {4, 4}},
    {"PF_RationalScale", sizeof(PF_RationalScale), alignof(PF_RationalScale), {8, 8}, {4, 4}},
    {"PF_SpecVersion", sizeof(PF_SpecVersion), alignof(PF_SpecVersion), {4, 4}, {2, 2}},
    {"PF_Pixel", sizeof(PF_Pixel), alignof(PF_Pixel), {4, 4}, {1, 1}},
    {"PF_Pixel16", sizeof(PF_Pixel16), alignof(PF_Pixel16), {8, 8}, {2, 2}},
    {"PF_PixelFloat", sizeof(PF_PixelFloat), alignof(PF_PixelFloat), {16, 16}, {4, 4}},
    {"PF_LayerDef", sizeof(PF_LayerDef), alignof(PF_LayerDef), {120, 84}, {8, 4}},
    {"PF_FixedSliderDef", sizeof(PF_FixedSliderDef), alignof(PF_FixedSliderDef), {92, 92}, {4, 4}},
    {"PF_ParamDefUnion", sizeof(PF_ParamDefUnion), alignof(PF_ParamDefUnion), {120, 96}, {8, 8}},
    {"PF_ParamDef", sizeof(PF_ParamDef), alignof(PF_ParamDef), {176, 152}, {8, 8}},
    {"PF_ANSICallbacks", sizeof(PF_ANSICallbacks), alignof(PF_ANSICallbacks), {160, 80}, {8, 4}},
    {"PF_UtilCallbacks", sizeof(PF_UtilCallbacks), alignof(PF_UtilCallbacks), {552, 276}, {8, 4}},
    {"PF_InteractCallbacks",
     sizeof(PF_InteractCallbacks),
     alignof(PF_InteractCallbacks),
     {176, 88},
     {8, 4}},
    {"PF_InData", sizeof(PF_InData), alignof(PF_InData), {408, 280}, {8, 8}},
    {"PF_OutData", sizeof(PF_OutData), alignof(PF_OutData), {408, 376}, {8, 8}},
    {"SPBasicSuite", sizeof(SPBasicSuite), alignof(SPBasicSuite), {56, 28}, {8, 4}},
    {"PF_ANSICallbacksSuite1",
     sizeof(PF_ANSICallbacksSuite1),
     alignof(PF_ANSICallbacksSuite1),
     {152, 76},
     {8, 4}},
    {"PF_RenderRequest", sizeof(PF_RenderRequest), alignof(PF_RenderRequest), {44, 44}, {4, 4}},
    {"PF_CheckoutResult", sizeof(PF_CheckoutResult), alignof(PF_CheckoutResult), {76, 76}, {4, 4}},
    {"PF_PreRenderInput", sizeof(PF_PreRenderInput), alignof(PF_PreRenderInput), {64, 60}, {8, 4}},
    {"PF_PreRenderOutput",
     sizeof(PF_PreRenderOutput),
     alignof(PF_PreRenderOutput),
     {56, 44},
     {8, 4}},
    {"PF_PreRenderCallbacks",
     sizeof(PF_PreRenderCallbacks),
     alignof(PF_PreRenderCallbacks),
     {16, 8},
     {8, 4}},
    {"PF_PreRenderExtra", sizeof(PF_PreRenderExtra), alignof(PF_PreRenderExtra), {24, 12}, {8, 4}},
    {"PF_SmartRenderInput",
     sizeof(PF_SmartRenderInput),
     alignof(PF_SmartRenderInput),
     {72, 64},
     {8, 4}},
    {"PF_SmartRenderCallbacks",
     sizeof(PF_SmartRenderCallbacks),
     alignof(PF_SmartRenderCallbacks),
     {24, 12},
     {8, 4}},
    {"PF_SmartRenderExtra",
     sizeof(PF_SmartRenderExtra),
     alignof(PF_SmartRenderExtra),
     {16, 8},
     {8, 4}},
    {"A_char", sizeof(A_char), alignof(A_char), {1, 1}, {1, 1}},
    {"A_short", sizeof(A_short), alignof(A_short), {2, 2}, {2, 2}},
    {"A_u_short", sizeof(A_u_short), alignof(A_u_short), {2, 2}, {2, 2}},
    {"A_long", sizeof(A_long), alignof(A_long), {4, 4}, {4, 4}},
    {"A_u_long", sizeof(A_u_long), alignof(A_u_long), {4, 4}, {4, 4}},
    {"A_u_char", sizeof(A_u_char), alignof(A_u_char), {1, 1}, {1, 1}},
    {"A_u_longlong", sizeof(A_u_longlong), alignof(A_u_longlong), {8, 8}, {8, 8}},
    {"A_HandleSize", sizeof(A_HandleSize), alignof(A_HandleSize), {8, 8}, {8, 8}},
    {"PF_Boolean", sizeof(PF_Boolean), alignof(PF_Boolean), {1, 1}, {1, 1}},
    {"PF_ParamIndex", sizeof(PF_ParamIndex), alignof(PF_ParamIndex), {4, 4}, {4, 4}},
    {"PF_Fixed", sizeof(PF_Fixed), alignof(PF_Fixed), {4, 4}, {4, 4}},
    {"PF_Handle", sizeof(PF_Handle), alignof(PF_Handle), {8, 4}, {8, 4}},
    {"PF_ProgPtr", sizeof(PF_ProgPtr), alignof(PF_ProgPtr), {8, 4}, {8, 4}},
    {"PF_Rect", sizeof(PF_Rect), alignof(PF_Rect), {16, 16}, {4, 4}},
    {"PF_Err", sizeof(PF_Err), alignof(PF_Err), {4, 4}, {4, 4}},
    {"PF_Cmd", sizeof(PF_Cmd), alignof(PF_Cmd), {4, 4}, {4, 4}},
    {"PF_WorldFlags", sizeof(PF_WorldFlags), alignof(PF_WorldFlags), {4, 4}, {4, 4}},
    {"PF_ParamType", sizeof(PF_ParamType), alignof(PF_ParamType), {4, 4}, {4, 4}},
    {"PF_ParamFlags", sizeof(PF_ParamFlags), alignof(PF_ParamFlags), {4, 4}, {4, 4}},
    {"PF_ValueDisplayFlags",
     sizeof(PF_ValueDisplayFlags),
     alignof(PF_ValueDisplayFlags),
     {2, 2},
     {2, 2}},
    {"PF_Field", sizeof(PF_Field), alignof(PF_Field), {4, 4}, {4, 4}},
    {"PF_ChannelMask", sizeof(PF_ChannelMask), alignof(PF_ChannelMask), {4, 4}, {4, 4}},
    {"SPErr", sizeof(SPErr), alignof(SPErr), {4, 4}, {4, 4}},
    {"PF_EffectWorld", sizeof(PF_EffectWorld), alignof(PF_EffectWorld), {120, 84}, {8, 4}},
    {"PF_Pixel8", sizeof(PF_Pixel8), alignof(PF_Pixel8), {4, 4}, {1, 1}},
    {"PF_Pixel32", sizeof(PF_Pixel32), alignof(PF_Pixel32), {16, 16}, {4, 4}},
};

// One row holds the place of one member inside its record. Offsets catch what a record's size
// alone would hide, such as two members of equal width in swapped order, or a member that has
// moved into what was padding.
struct Member {
  // The macro below builds this from the record and the member path, as in "PF_OutData.origin.h",
  // so the label cannot drift from the member that is measured.
  const char* name;
  // The offset counts bytes from the start of the record named in the row, for nested members too:
  // PF_OutData.origin sits at 88 on 64-bit, and its parts origin.h and origin.v at 88 and 92, not
  // at 0 and 4. For an array member the size is that of the whole array.
  size_t offset, size;
  // Padding has no row of its own and shows as a gap between one member's end and the next one's
  // offset. In PF_LayerDef on 64-bit, world_flags ends at 16 + 4 = 20 and data starts at 24,
  // aligned for its 8 bytes. On 32-bit it ends at 8 + 4 = 12 and data follows at 12 with no gap.
  Figure published_offset, published_size;
};

// The arguments come target by target, offset and size for 64-bit and then for 32-bit, while
// Member wants them figure by figure, so the macro regroups them. PF_LayerDef, data, 24, 8, 12, 4
// becomes "PF_LayerDef.data" with offsets {24, 12} and sizes {8, 4}. The declval stands only
// inside sizeof, which does not evaluate it, so no record is ever built. Since m is pasted as a
// path, uu.id works as well as a plain name. The macro is undefined after the table to keep it out
// of the files that include this header.
#define DENOIR_MEMBER(T, m, offset64, size64, offset32, size32)                        \
  Member {                                                                             \
#T "." #m, offsetof(T, m), sizeof(std::declval <T&>().m), {offset64, offset32 }, { \
      size64, size32                                                                   \
    }                                                                                  \
  }

// Every member, nested ones by their path, in the host's order.
inline const Member kMembers[] = {
    DENOIR_MEMBER(PF_LRect, left, 0, 4, 0, 4),
    DENOIR_MEMBER(PF_LRect, top, 4, 4, 4, 4),
    DENOIR_MEMBER(PF_LRect, right, 8, 4, 8, 4),
    DENOIR_MEMBER(PF_LRect, bottom, 12, 4, 12, 4),
    DENOIR_MEMBER(PF_RationalScale, num, 0, 4, 0, 4),
    DENOIR_MEMBER(PF_RationalScale, den, 4, 4, 4, 4),
    DENOIR_MEMBER(PF_SpecVersion, major, 0, 2, 0, 2),
    DENOIR_MEMBER(PF_SpecVersion, minor, 2, 2, 2, 2),
    DENOIR_MEMBER(PF_Pixel, alpha, 0, 1, 0, 1),
    DENOIR_MEMBER(PF_Pixel, red, 1, 1, 1, 1),
    DENOIR_MEMBER(PF_Pixel, green, 2, 1, 2, 1),
    DENOIR_MEMBER(PF_Pixel, blue, 3, 1, 3, 1),
    DENOIR_MEMBER(PF_Pixel16, alpha, 0, 2, 0, 2),
    DENOIR_MEMBER(PF_Pixel16, red, 2, 2, 2, 2),
    DENOIR_MEMBER(PF_Pixel16, green, 4, 2, 4, 2),
    DENOIR_MEMBER(PF_Pixel16, blue, 6, 2, 6, 2),
    DENOIR_MEMBER(PF_PixelFloat, alpha, 0, 4, 0, 4),
    DENOIR_MEMBER(PF_PixelFloat, red, 4, 4, 4, 4),
    DENOIR_MEMBER(PF_PixelFloat, green, 8, 4, 8, 4),
    DENOIR_MEMBER(PF_PixelFloat, blue, 12, 4, 12, 4),
    DENOIR_MEMBER(PF_LayerDef, reserved0, 0, 8, 0, 4),
    DENOIR_MEMBER(PF_LayerDef, reserved1, 8, 8, 4, 4),
    DENOIR_MEMBER(PF_LayerDef, world_flags, 16, 4, 8, 4),
    DENOIR_MEMBER(PF_LayerDef, data, 24, 8, 12, 4),
    DENOIR_MEMBER(PF_LayerDef, rowbytes, 32, 4, 16, 4),
    DENOIR_MEMBER(PF_LayerDef, width, 36, 4, 20, 4),
    DENOIR_MEMBER(PF_LayerDef, height, 40, 4, 24, 4),
    DENOIR_MEMBER(PF_LayerDef, extent_hint, 44, 16, 28, 16),
    DENOIR_MEMBER(PF_LayerDef, platform_ref, 64, 8, 44, 4),
    DENOIR_MEMBER(PF_LayerDef, reserved_long1, 72, 4, 48, 4),
    DENOIR_MEMBER(PF_LayerDef, reserved_long4, 80, 8, 52, 4),
    DENOIR_MEMBER(PF_LayerDef, pix_aspect_ratio, 88, 8, 56, 8),
    DENOIR_MEMBER(PF_LayerDef, reserved_long2, 96, 8, 64, 4),
    DENOIR_MEMBER(PF_LayerDef, origin_x, 104, 4, 68, 4),
    DENOIR_MEMBER(PF_LayerDef, origin_y, 108, 4, 72, 4),
    DENOIR_MEMBER(PF_LayerDef, reserved_long3, 112, 4, 76, 4),
    DENOIR_MEMBER(PF_LayerDef, dephault, 116, 4, 80, 4),
    DENOIR_MEMBER(PF_FixedSliderDef, value, 0, 4, 0, 4),
    DENOIR_MEMBER(PF_FixedSliderDef, value_str, 4, 32, 4, 32),
    DENOIR_MEMBER(PF_FixedSliderDef, value_desc, 36, 32, 36, 32),
    DENOIR_MEMBER(PF_FixedSliderDef, valid_min, 68, 4, 68, 4),
    DENOIR_MEMBER(PF_FixedSliderDef, valid_max, 72, 4, 72, 4),
    DENOIR_MEMBER(PF_FixedSliderDef, slider_min, 76, 4, 76, 4),
    DENOIR_MEMBER(PF_FixedSliderDef, slider_max, 80, 4, 80, 4),
    DENOIR_MEMBER(PF_FixedSliderDef, dephault, 84, 4, 84, 4),
    DENOIR_MEMBER(PF_FixedSliderDef, precision, 88, 2, 88, 2),
    DENOIR_MEMBER(PF_FixedSliderDef, display_flags, 90, 2, 90, 2),
    DENOIR_MEMBER(PF_ParamDefUnion, ld, 0, 120, 0, 84),
    DENOIR_MEMBER(PF_ParamDefUnion, sd, 0, 88, 0, 88),
    DENOIR_MEMBER(PF_ParamDefUnion, fd, 0, 92, 0, 92),
    DENOIR_MEMBER(PF_ParamDefUnion, ad, 0, 16, 0, 16),
    DENOIR_MEMBER(PF_ParamDefUnion, bd, 0, 16, 0, 12),
    DENOIR_MEMBER(PF_ParamDefUnion, cd, 0, 8, 0, 8),
    DENOIR_MEMBER(PF_ParamDefUnion, td, 0, 20, 0, 20),
    DENOIR_MEMBER(PF_ParamDefUnion, pd, 0, 16, 0, 12),
    DENOIR_MEMBER(PF_ParamDefUnion, fs_d, 0, 88, 0, 88),
    DENOIR_MEMBER(PF_ParamDefUnion, arb_d, 0, 32, 0, 16),
    DENOIR_MEMBER(PF_ParamDefUnion, path_d, 0, 12, 0, 12),
    DENOIR_MEMBER(PF_ParamDefUnion, button_d, 0, 16, 0, 8),
    DENOIR_MEMBER(PF_ParamDefUnion, point3d_d, 0, 64, 0, 64),
    DENOIR_MEMBER(PF_ParamDef, uu, 0, 4, 0, 4),
    DENOIR_MEMBER(PF_ParamDef, ui_flags, 4, 4, 4, 4),
    DENOIR_MEMBER(PF_ParamDef, ui_width, 8, 2, 8, 2),
    DENOIR_MEMBER(PF_ParamDef, ui_height, 10, 2, 10, 2),
    DENOIR_MEMBER(PF_ParamDef, param_type, 12, 4, 12, 4),
    DENOIR_MEMBER(PF_ParamDef, name, 16, 32, 16, 32),
    DENOIR_MEMBER(PF_ParamDef, flags, 48, 4, 48, 4),
    DENOIR_MEMBER(PF_ParamDef, unused, 52, 4, 52, 4),
    DENOIR_MEMBER(PF_ParamDef, u, 56, 120, 56, 96),
    DENOIR_MEMBER(PF_ParamDef, uu.id, 0, 4, 0, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, atan, 0, 8, 0, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, atan2, 8, 8, 4, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, ceil, 16, 8, 8, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, cos, 24, 8, 12, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, exp, 32, 8, 16, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, fabs, 40, 8, 20, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, floor, 48, 8, 24, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, fmod, 56, 8, 28, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, hypot, 64, 8, 32, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, log, 72, 8, 36, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, log10, 80, 8, 40, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, pow, 88, 8, 44, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, sin, 96, 8, 48, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, sqrt, 104, 8, 52, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, tan, 112, 8, 56, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, sprintf, 120, 8, 60, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, strcpy, 128, 8, 64, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, asin, 136, 8, 68, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, acos, 144, 8, 72, 4),
    DENOIR_MEMBER(PF_ANSICallbacks, ansi_procs, 152, 4, 76, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, begin_sampling, 0, 8, 0, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, subpixel_sample, 8, 8, 4, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, area_sample, 16, 8, 8, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, get_batch_func_is_deprecated, 24, 8, 12, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, end_sampling, 32, 8, 16, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, composite_rect, 40, 8, 20, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, blend, 48, 8, 24, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, convolve, 56, 8, 28, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, copy, 64, 8, 32, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, fill, 72, 8, 36, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, gaussian_kernel, 80, 8, 40, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, iterate, 88, 8, 44, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, premultiply, 96, 8, 48, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, premultiply_color, 104, 8, 52, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, new_world, 112, 8, 56, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, dispose_world, 120, 8, 60, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, iterate_origin, 128, 8, 64, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, iterate_lut, 136, 8, 68, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, transfer_rect, 144, 8, 72, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, transform_world, 152, 8, 76, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, host_new_handle, 160, 8, 80, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, host_lock_handle, 168, 8, 84, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, host_unlock_handle, 176, 8, 88, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, host_dispose_handle, 184, 8, 92, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, get_callback_addr, 192, 8, 96, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, app, 200, 8, 100, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, ansi, 208, 160, 104, 80),
    DENOIR_MEMBER(PF_UtilCallbacks, colorCB, 368, 64, 184, 32),
    DENOIR_MEMBER(PF_UtilCallbacks, get_platform_data, 432, 8, 216, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, host_get_handle_size, 440, 8, 220, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, iterate_origin_non_clip_src, 448, 8, 224, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, iterate_generic, 456, 8, 228, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, host_resize_handle, 464, 8, 232, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, subpixel_sample16, 472, 8, 236, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, area_sample16, 480, 8, 240, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, fill16, 488, 8, 244, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, premultiply_color16, 496, 8, 248, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, iterate16, 504, 8, 252, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, iterate_origin16, 512, 8, 256, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, iterate_origin_non_clip_src16, 520, 8, 260, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, get_pixel_data8, 528, 8, 264, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, get_pixel_data16, 536, 8, 268, 4),
    DENOIR_MEMBER(PF_UtilCallbacks, reserved, 544, 4, 272, 4),
    DENOIR_MEMBER(PF_InteractCallbacks, checkout_param, 0, 8, 0, 4),
    DENOIR_MEMBER(PF_InteractCallbacks, checkin_param, 8, 8, 4, 4),
    DENOIR_MEMBER(PF_InteractCallbacks, add_param, 16, 8, 8, 4),
    DENOIR_MEMBER(PF_InteractCallbacks, abort, 24, 8, 12, 4),
    DENOIR_MEMBER(PF_InteractCallbacks, progress, 32, 8, 16, 4),
    DENOIR_MEMBER(PF_InteractCallbacks, register_ui, 40, 8, 20, 4),
    DENOIR_MEMBER(PF_InteractCallbacks, checkout_layer_audio, 48, 8, 24, 4),
    DENOIR_MEMBER(PF_InteractCallbacks, checkin_layer_audio, 56, 8, 28, 4),
    DENOIR_MEMBER(PF_InteractCallbacks, get_audio_data, 64, 8, 32, 4),
    DENOIR_MEMBER(PF_InteractCallbacks, reserved_str, 72, 24, 36, 12),
    DENOIR_MEMBER(PF_InteractCallbacks, reserved, 96, 80, 48, 40),
    DENOIR_MEMBER(PF_InData, inter, 0, 176, 0, 88),
    DENOIR_MEMBER(PF_InData, utils, 176, 8, 88, 4),
    DENOIR_MEMBER(PF_InData, effect_ref, 184, 8, 92, 4),
    DENOIR_MEMBER(PF_InData, quality, 192, 4, 96, 4),
    DENOIR_MEMBER(PF_InData, version, 196, 4, 100, 4),
    DENOIR_MEMBER(PF_InData, serial_num, 200, 4, 104, 4),
    DENOIR_MEMBER(PF_InData, appl_id, 204, 4, 108, 4),
    DENOIR_MEMBER(PF_InData, num_params, 208, 4, 112, 4),
    DENOIR_MEMBER(PF_InData, reserved, 212, 4, 116, 4),
    DENOIR_MEMBER(PF_InData, what_cpu, 216, 4, 120, 4),
    DENOIR_MEMBER(PF_InData, what_fpu, 220, 4, 124, 4),
    DENOIR_MEMBER(PF_InData, current_time, 224, 4, 128, 4),
    DENOIR_MEMBER(PF_InData, time_step, 228, 4, 132, 4),
    DENOIR_MEMBER(PF_InData, total_time, 232, 4, 136, 4),
    DENOIR_MEMBER(PF_InData, local_time_step, 236, 4, 140, 4),
    DENOIR_MEMBER(PF_InData, time_scale, 240, 4, 144, 4),
    DENOIR_MEMBER(PF_InData, field, 244, 4, 148, 4),
    DENOIR_MEMBER(PF_InData, shutter_angle, 248, 4, 152, 4),
    DENOIR_MEMBER(PF_InData, width, 252, 4, 156, 4),
    DENOIR_MEMBER(PF_InData, height, 256, 4, 160, 4),
    DENOIR_MEMBER(PF_InData, extent_hint, 260, 16, 164, 16),
    DENOIR_MEMBER(PF_InData, output_origin_x, 276, 4, 180, 4),
    DENOIR_MEMBER(PF_InData, output_origin_y, 280, 4, 184, 4),
    DENOIR_MEMBER(PF_InData, downsample_x, 284, 8, 188, 8),
    DENOIR_MEMBER(PF_InData, downsample_y, 292, 8, 196, 8),
    DENOIR_MEMBER(PF_InData, pixel_aspect_ratio, 300, 8, 204, 8),
    DENOIR_MEMBER(PF_InData, in_flags, 308, 4, 212, 4),
    DENOIR_MEMBER(PF_InData, global_data, 312, 8, 216, 4),
    DENOIR_MEMBER(PF_InData, sequence_data, 320, 8, 220, 4),
    DENOIR_MEMBER(PF_InData, frame_data, 328, 8, 224, 4),
    DENOIR_MEMBER(PF_InData, start_sampL, 336, 4, 228, 4),
    DENOIR_MEMBER(PF_InData, dur_sampL, 340, 4, 232, 4),
    DENOIR_MEMBER(PF_InData, total_sampL, 344, 4, 236, 4),
    DENOIR_MEMBER(PF_InData, src_snd, 352, 32, 240, 24),
    DENOIR_MEMBER(PF_InData, pica_basicP, 384, 8, 264, 4),
    DENOIR_MEMBER(PF_InData, pre_effect_source_origin_x, 392, 4, 268, 4),
    DENOIR_MEMBER(PF_InData, pre_effect_source_origin_y, 396, 4, 272, 4),
    DENOIR_MEMBER(PF_InData, shutter_phase, 400, 4, 276, 4),
    DENOIR_MEMBER(PF_OutData, my_version, 0, 4, 0, 4),
    DENOIR_MEMBER(PF_OutData, name, 4, 32, 4, 32),
    DENOIR_MEMBER(PF_OutData, global_data, 40, 8, 36, 4),
    DENOIR_MEMBER(PF_OutData, num_params, 48, 4, 40, 4),
    DENOIR_MEMBER(PF_OutData, sequence_data, 56, 8, 44, 4),
    DENOIR_MEMBER(PF_OutData, flat_sdata_size, 64, 4, 48, 4),
    DENOIR_MEMBER(PF_OutData, frame_data, 72, 8, 52, 4),
    DENOIR_MEMBER(PF_OutData, width, 80, 4, 56, 4),
    DENOIR_MEMBER(PF_OutData, height, 84, 4, 60, 4),
    DENOIR_MEMBER(PF_OutData, origin, 88, 8, 64, 8),
    DENOIR_MEMBER(PF_OutData, out_flags, 96, 4, 72, 4),
    DENOIR_MEMBER(PF_OutData, return_msg, 100, 256, 76, 256),
    DENOIR_MEMBER(PF_OutData, start_sampL, 356, 4, 332, 4),
    DENOIR_MEMBER(PF_OutData, dur_sampL, 360, 4, 336, 4),
    DENOIR_MEMBER(PF_OutData, dest_snd, 368, 32, 344, 24),
    DENOIR_MEMBER(PF_OutData, out_flags2, 400, 4, 368, 4),
    DENOIR_MEMBER(PF_OutData, origin.h, 88, 4, 64, 4),
    DENOIR_MEMBER(PF_OutData, origin.v, 92, 4, 68, 4),
    DENOIR_MEMBER(SPBasicSuite, AcquireSuite, 0, 8, 0, 4),
    DENOIR_MEMBER(SPBasicSuite, ReleaseSuite, 8, 8, 4, 4),
    DENOIR_MEMBER(SPBasicSuite, IsEqual, 16, 8, 8, 4),
    DENOIR_MEMBER(SPBasicSuite, AllocateBlock, 24, 8, 12, 4),
    DENOIR_MEMBER(SPBasicSuite, FreeBlock, 32, 8, 16, 4),
    DENOIR_MEMBER(SPBasicSuite, ReallocateBlock, 40, 8, 20, 4),
    DENOIR_MEMBER(SPBasicSuite, Undefined, 48, 8, 24, 4),
    DENOIR_MEMBER(PF_ANSICallbacksSuite1, atan, 0, 8, 0, 4),
    DENOIR_MEMBER(PF_ANSICallbacksSuite1, atan2, 8, 8, 4, 4),
    DENOIR_MEMBER(PF_ANSICallbacksSuite1, ceil, 16, 8, 8, 4),
    DENOIR_MEMBER(PF_ANSICallbacksSuite1, cos, 24, 8, 12, 4),
    DENOIR_MEMBER(PF_ANSICallbacksSuite1, exp, 32, 8, 16, 4),
    DENOIR_MEMBER(PF_ANSICallbacksSuite1, fabs, 40, 8, 20, 4),
    DENOIR_MEMBER(PF_ANSICallbacksSuite1, floor, 48, 8, 24, 4),
    DENOIR_MEMBER(PF_ANSICallbacksSuite1, fmod, 56, 8, 28, 4),
    DENOIR_MEMBER(PF_ANSICallbacksSuite1, hypot, 64, 8, 32, 4),
    DENOIR_MEMBER(PF_ANSICallbacksSuite1, log, 72, 8, 36, 4),
    DENOIR_MEMBER(PF_ANSICallbacksSuite1, log10, 80, 8, 40, 4),
    DENOIR_MEMBER(PF_ANSICallbacksSuite1, pow, 88, 8, 44, 4),
    DENOIR_MEMBER(PF_ANSICallbacksSuite1, sin, 96, 8, 48, 4),
    DENOIR_MEMBER(PF_ANSICallbacksSuite1, sqrt, 104, 8, 52, 4),
    DENOIR_MEMBER(PF_ANSICallbacksSuite1, tan, 112, 8, 56, 4),
    DENOIR_MEMBER(PF_ANSICallbacksSuite1, sprintf, 120, 8, 60, 4),
    DENOIR_MEMBER(PF_ANSICallbacksSuite1, strcpy, 128, 8, 64, 4),
    DENOIR_MEMBER(PF_ANSICallbacksSuite1, asin, 136, 8, 68, 4),
    DENOIR_MEMBER(PF_ANSICallbacksSuite1, acos, 144, 8, 72, 4),
    DENOIR_MEMBER(PF_RenderRequest, rect, 0, 16, 0, 16),
    DENOIR_MEMBER(PF_RenderRequest, field, 16, 4, 16, 4),
    DENOIR_MEMBER(PF_RenderRequest, channel_mask, 20, 4, 20, 4),
    DENOIR_MEMBER(PF_RenderRequest, preserve_rgb_of_zero_alpha, 24, 1, 24, 1),
    DENOIR_MEMBER(PF_RenderRequest, unused, 25, 3, 25, 3),
    DENOIR_MEMBER(PF_RenderRequest, reserved, 28, 16, 28, 16),
    DENOIR_MEMBER(PF_CheckoutResult, result_rect, 0, 16, 0, 16),
    DENOIR_MEMBER(PF_CheckoutResult, max_result_rect, 16, 16, 16, 16),
    DENOIR_MEMBER(PF_CheckoutResult, par, 32, 8, 32, 8),
    DENOIR_MEMBER(PF_CheckoutResult, solid, 40, 1, 40, 1),
    DENOIR_MEMBER(PF_CheckoutResult, reservedB, 41, 3, 41, 3),
    DENOIR_MEMBER(PF_CheckoutResult, ref_width, 44, 4, 44, 4),
    DENOIR_MEMBER(PF_CheckoutResult, ref_height, 48, 4, 48, 4),
    DENOIR_MEMBER(PF_CheckoutResult, reserved, 52, 24, 52, 24),
    DENOIR_MEMBER(PF_PreRenderInput, output_request, 0, 44, 0, 44),
    DENOIR_MEMBER(PF_PreRenderInput, bitdepth, 44, 2, 44, 2),
    DENOIR_MEMBER(PF_PreRenderInput, gpu_data, 48, 8, 48, 4),
    DENOIR_MEMBER(PF_PreRenderInput, what_gpu, 56, 4, 52, 4),
    DENOIR_MEMBER(PF_PreRenderInput, device_index, 60, 4, 56, 4),
    DENOIR_MEMBER(PF_PreRenderOutput, result_rect, 0, 16, 0, 16),
    DENOIR_MEMBER(PF_PreRenderOutput, max_result_rect, 16, 16, 16, 16),
    DENOIR_MEMBER(PF_PreRenderOutput, solid, 32, 1, 32, 1),
    DENOIR_MEMBER(PF_PreRenderOutput, reserved, 33, 1, 33, 1),
    DENOIR_MEMBER(PF_PreRenderOutput, flags, 34, 2, 34, 2),
    DENOIR_MEMBER(PF_PreRenderOutput, pre_render_data, 40, 8, 36, 4),
    DENOIR_MEMBER(PF_PreRenderOutput, delete_pre_render_data_func, 48, 8, 40, 4),
    DENOIR_MEMBER(PF_PreRenderCallbacks, checkout_layer, 0, 8, 0, 4),
    DENOIR_MEMBER(PF_PreRenderCallbacks, GuidMixInPtr, 8, 8, 4, 4),
    DENOIR_MEMBER(PF_PreRenderExtra, input, 0, 8, 0, 4),
    DENOIR_MEMBER(PF_PreRenderExtra, output, 8, 8, 4, 4),
    DENOIR_MEMBER(PF_PreRenderExtra, cb, 16, 8, 8, 4),
    DENOIR_MEMBER(PF_SmartRenderInput, output_request, 0, 44, 0, 44),
    DENOIR_MEMBER(PF_SmartRenderInput, bitdepth, 44, 2, 44, 2),
    DENOIR_MEMBER(PF_SmartRenderInput, pre_render_data, 48, 8, 48, 4),
    DENOIR_MEMBER(PF_SmartRenderInput, gpu_data, 56, 8, 52, 4),
    DENOIR_MEMBER(PF_SmartRenderInput, what_gpu, 64, 4, 56, 4),
    DENOIR_MEMBER(PF_SmartRenderInput, device_index, 68, 4, 60, 4),
    DENOIR_MEMBER(PF_SmartRenderCallbacks, checkout_layer_pixels, 0, 8, 0, 4),
    DENOIR_MEMBER(PF_SmartRenderCallbacks, checkin_layer_pixels, 8, 8, 4, 4),
    DENOIR_MEMBER(PF_SmartRenderCallbacks, checkout_output, 16, 8, 8, 4),
    DENOIR_MEMBER(PF_SmartRenderExtra, input, 0, 8, 0, 4),
    DENOIR_MEMBER(PF_SmartRenderExtra, cb, 8, 8, 4, 4),
};
#undef DENOIR_MEMBER

// The width of one argument or result: v void, p pointer, f4/f8 floating
// point, i1..i8 integers and enumerations.
template <typename T>
std::string Width() {
  // void has to be dealt with before any branch that uses sizeof, because sizeof(void) is not
  // valid C++. With if constexpr the branches not taken are discarded for the given T, so they
  // need not compile for it.
  if constexpr (std::is_void_v<T>) {
    // This can only come from a result type, since a function without parameters has an empty
    // argument pack and not a void argument. A callback that returns nothing and takes one pointer
    // reads "v(p)".
    return "v";
  } else if constexpr (std::is_pointer_v<T>) {
    // Pointers carry no width, because it follows from the target and would only make the two
    // published strings differ everywhere. What is pointed at is not told apart either: a pointer
    // to a record, to a function or to void all give "p", so a change of pointee type goes
    // unnoticed here.
    return "p";
  } else if constexpr (std::is_floating_point_v<T>) {
    // sizeof counts bytes, so a double gives "f8" and a float "f4". The letter keeps a double
    // apart from an 8-byte integer, which has the same size but is commonly passed in another kind
    // of register.
    return "f" + std::to_string(sizeof(T));
  } else {
    // The condition depends on T, so it is only tested when this branch is instantiated. A record
    // passed by value or a reference parameter stops the build here, where it would otherwise be
    // given the label of an integer of its size.
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "a scalar argument");
    // Only the width is kept: signed and unsigned integers of 4 bytes both read "i4", and so does
    // an enumeration stored in 4 bytes. Swapping one 4-byte type for another therefore leaves the
    // signature as it was, while a change from 4 to 8 bytes shows.
    return "i" + std::to_string(sizeof(T));
  }
}

// The general template is declared and never defined, so only the two function pointer forms below
// can be used. Naming a data member in DENOIR_SIGNATURE by mistake is then a compile error and not
// a row with a meaningless text.
template <typename Fn>
struct Signature;
// This form matches pointers to functions with a fixed list of parameters and splits them into the
// result R and the pack A. It looks at the type alone; no function is called, and no pointer value
// is needed.
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
  // The argument list is built apart from the result and the brackets so that the form for
  // variadic functions below can take it over and add its own ending.
  static std::string Arguments() {
    // The text has to start empty, because the step that follows puts a comma in front of an
    // argument only when something is already there. The comma fold runs from left to right, so
    // the arguments keep their declared order. For two doubles the text goes from "" to "f8" and
    // then to "f8,f8". With no parameters the fold does nothing and the text stays empty.
    std::string text;
    ((text += (text.empty() ? "" : ",") + Width<A>()), ...);
    return text;
  }
  // The result is written in front of the brackets, in the same form as the published strings,
  // without spaces, since the two are meant to be equal character for character. A function
  // returning a 4-byte integer and taking nothing gives "i4()", as published for
  // SPBasicSuite.Undefined.
  static std::string Text() { return Width<R>() + "(" + Arguments() + ")"; }
};
// The trailing ellipsis of a C variadic function is part of its type, so the form above does not
// match it. Without this one the rows for sprintf and for PF_UtilCallbacks.app would reach the
// undefined general template and fail to compile.
template <typename R, typename... A>
struct Signature<R (*)(A..., ...)> {
  // The table macro asks both forms for Text() by the same name, so a row need not say whether its
  // function is variadic.
  static std::string Text() {
    // This names the pointer type with the same result and the same fixed parameters but no
    // ellipsis, which selects the form above. Fixed arguments are thus written by one piece of
    // code for both kinds of function.
    const std::string fixed = Signature<R (*)(A...)>::Arguments();
    // The ellipsis counts as one more entry, so it needs a comma only after fixed arguments. For
    // sprintf, fixed is "p,p" and the whole becomes "i4(p,p,...)"; with nothing fixed it would be
    // "i4(...)". The brackets around the conditional are needed, because + binds tighter than ?:
    // and the text before it would otherwise become part of the condition.
    return Width<R>() + "(" + fixed + (fixed.empty() ? "" : ",") + "...)";
  }
};

// A row checks how a callback is called, which the offsets and sizes in kMembers cannot do: a
// function pointer has the same size whatever its parameters are, so a missing argument or one of
// the wrong width would pass there.
struct FunctionMember {
  // This has the same "record.member" form as the names in kMembers, so a row here can be matched
  // with the one that gives the member's offset.
  const char* name;
  // The row owns this text, since Signature builds it at run time. That makes kFunctionMembers a
  // table filled during program start and not at compile time, so a static initializer elsewhere
  // should not count on finding it ready.
  std::string signature;
  // The expected text is written by hand in the notation of Width and Signature, so a change to
  // that notation means changing these strings too.
  const char* published_win64;
  // This is a text of its own and not derived from the 64-bit one, because argument widths can
  // differ by target: SPBasicSuite.AllocateBlock takes "i8,p" on 64-bit and "i4,p" on 32-bit.
  // Others keep 8 bytes on both, as host_new_handle does with "p(i8)". A Figure holds numbers
  // only, so the pair is spelled out as two fields, and kWin32 tells which applies.
  const char* published_win32;
};

// decltype is given the bare member access, without extra brackets, so it yields the member's
// declared type. In brackets it would yield a reference to the pointer, which neither form of
// Signature matches. The record is never created, as decltype does not evaluate its operand. The
// commas within the published texts do no harm, since the preprocessor does not split a string
// literal into arguments.
#define DENOIR_SIGNATURE(T, m, sig64, sig32) \
  FunctionMember { #T "." #m, Signature < decltype(std::declval <T&>().m)> ::Text(), sig64, sig32 }

// Every function member: result(arguments) by width.
inline const FunctionMember kFunctionMembers[] = {
    DENOIR_SIGNATURE(PF_ANSICallbacks, atan, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacks, atan2, "f8(f8,f8)", "f8(f8,f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacks, ceil, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacks, cos, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacks, exp, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacks, fabs, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacks, floor, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacks, fmod, "f8(f8,f8)", "f8(f8,f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacks, hypot, "f8(f8,f8)", "f8(f8,f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacks, log, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacks, log10, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacks, pow, "f8(f8,f8)", "f8(f8,f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacks, sin, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacks, sqrt, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacks, tan, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacks, sprintf, "i4(p,p,...)", "i4(p,p,...)"),
    DENOIR_SIGNATURE(PF_ANSICallbacks, strcpy, "p(p,p)", "p(p,p)"),
    DENOIR_SIGNATURE(PF_ANSICallbacks, asin, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacks, acos, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, begin_sampling, "i4(p,i4,i4,p)", "i4(p,i4,i4,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, subpixel_sample, "i4(p,i4,i4,p,p)", "i4(p,i4,i4,p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, area_sample, "i4(p,i4,i4,p,p)", "i4(p,i4,i4,p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, end_sampling, "i4(p,i4,i4,p)", "i4(p,i4,i4,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, composite_rect, "i4(p,p,i4,p,i4,i4,i4,i4,p)",
                     "i4(p,p,i4,p,i4,i4,i4,i4,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, blend, "i4(p,p,p,i4,p)", "i4(p,p,p,i4,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, convolve, "i4(p,p,p,i4,i4,p,p,p,p,p)",
                     "i4(p,p,p,i4,i4,p,p,p,p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, copy, "i4(p,p,p,p,p)", "i4(p,p,p,p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, fill, "i4(p,p,p,p)", "i4(p,p,p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, gaussian_kernel, "i4(p,f8,i4,f8,p,p)", "i4(p,f8,i4,f8,p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, iterate, "i4(p,i4,i4,p,p,p,p,p)", "i4(p,i4,i4,p,p,p,p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, premultiply, "i4(p,i4,p)", "i4(p,i4,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, premultiply_color, "i4(p,p,p,i4,p)", "i4(p,p,p,i4,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, new_world, "i4(p,i4,i4,i4,p)", "i4(p,i4,i4,i4,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, dispose_world, "i4(p,p)", "i4(p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, iterate_origin, "i4(p,i4,i4,p,p,p,p,p,p)",
                     "i4(p,i4,i4,p,p,p,p,p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, iterate_lut, "i4(p,i4,i4,p,p,p,p,p,p,p)",
                     "i4(p,i4,i4,p,p,p,p,p,p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, transfer_rect, "i4(p,i4,i4,i4,p,p,p,p,i4,i4,p)",
                     "i4(p,i4,i4,i4,p,p,p,p,i4,i4,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, transform_world, "i4(p,i4,i4,i4,p,p,p,p,i4,i1,p,p)",
                     "i4(p,i4,i4,i4,p,p,p,p,i4,i1,p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, host_new_handle, "p(i8)", "p(i8)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, host_lock_handle, "p(p)", "p(p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, host_unlock_handle, "v(p)", "v(p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, host_dispose_handle, "v(p)", "v(p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, get_callback_addr, "i4(p,i4,i4,i4,p)", "i4(p,i4,i4,i4,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, app, "i4(p,i4,...)", "i4(p,i4,...)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, get_platform_data, "i4(p,i4,p)", "i4(p,i4,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, host_get_handle_size, "i8(p)", "i8(p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, iterate_origin_non_clip_src, "i4(p,i4,i4,p,p,p,p,p,p)",
                     "i4(p,i4,i4,p,p,p,p,p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, iterate_generic, "i4(i4,p,p)", "i4(i4,p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, host_resize_handle, "i4(i8,p)", "i4(i8,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, subpixel_sample16, "i4(p,i4,i4,p,p)", "i4(p,i4,i4,p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, area_sample16, "i4(p,i4,i4,p,p)", "i4(p,i4,i4,p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, fill16, "i4(p,p,p,p)", "i4(p,p,p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, premultiply_color16, "i4(p,p,p,i4,p)", "i4(p,p,p,i4,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, iterate16, "i4(p,i4,i4,p,p,p,p,p)", "i4(p,i4,i4,p,p,p,p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, iterate_origin16, "i4(p,i4,i4,p,p,p,p,p,p)",
                     "i4(p,i4,i4,p,p,p,p,p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, iterate_origin_non_clip_src16, "i4(p,i4,i4,p,p,p,p,p,p)",
                     "i4(p,i4,i4,p,p,p,p,p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, get_pixel_data8, "i4(p,p,p)", "i4(p,p,p)"),
    DENOIR_SIGNATURE(PF_UtilCallbacks, get_pixel_data16, "i4(p,p,p)", "i4(p,p,p)"),
    DENOIR_SIGNATURE(PF_InteractCallbacks, checkout_param, "i4(p,i4,i4,i4,i4,p)",
                     "i4(p,i4,i4,i4,i4,p)"),
    DENOIR_SIGNATURE(PF_InteractCallbacks, checkin_param, "i4(p,p)", "i4(p,p)"),
    DENOIR_SIGNATURE(PF_InteractCallbacks, add_param, "i4(p,i4,p)", "i4(p,i4,p)"),
    DENOIR_SIGNATURE(PF_InteractCallbacks, abort, "i4(p)", "i4(p)"),
    DENOIR_SIGNATURE(PF_InteractCallbacks, progress, "i4(p,i4,i4)", "i4(p,i4,i4)"),
    DENOIR_SIGNATURE(PF_InteractCallbacks, register_ui, "i4(p,p)", "i4(p,p)"),
    DENOIR_SIGNATURE(PF_InteractCallbacks, checkout_layer_audio, "i4(p,i4,i4,i4,i4,i4,i4,i4,i4,p)",
                     "i4(p,i4,i4,i4,i4,i4,i4,i4,i4,p)"),
    DENOIR_SIGNATURE(PF_InteractCallbacks, checkin_layer_audio, "i4(p,p)", "i4(p,p)"),
    DENOIR_SIGNATURE(PF_InteractCallbacks, get_audio_data, "i4(p,p,p,p,p,p,p,p)",
                     "i4(p,p,p,p,p,p,p,p)"),
    DENOIR_SIGNATURE(SPBasicSuite, AcquireSuite, "i4(p,i4,p)", "i4(p,i4,p)"),
    DENOIR_SIGNATURE(SPBasicSuite, ReleaseSuite, "i4(p,i4)", "i4(p,i4)"),
    DENOIR_SIGNATURE(SPBasicSuite, IsEqual, "i4(p,p)", "i4(p,p)"),
    DENOIR_SIGNATURE(SPBasicSuite, AllocateBlock, "i4(i8,p)", "i4(i4,p)"),
    DENOIR_SIGNATURE(SPBasicSuite, FreeBlock, "i4(p)", "i4(p)"),
    DENOIR_SIGNATURE(SPBasicSuite, ReallocateBlock, "i4(p,i8,p)", "i4(p,i4,p)"),
    DENOIR_SIGNATURE(SPBasicSuite, Undefined, "i4()", "i4()"),
    DENOIR_SIGNATURE(PF_ANSICallbacksSuite1, atan, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacksSuite1, atan2, "f8(f8,f8)", "f8(f8,f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacksSuite1, ceil, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacksSuite1, cos, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacksSuite1, exp, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacksSuite1, fabs, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacksSuite1, floor, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacksSuite1, fmod, "f8(f8,f8)", "f8(f8,f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacksSuite1, hypot, "f8(f8,f8)", "f8(f8,f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacksSuite1, log, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacksSuite1, log10, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacksSuite1, pow, "f8(f8,f8)", "f8(f8,f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacksSuite1, sin, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacksSuite1, sqrt, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacksSuite1, tan, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacksSuite1, sprintf, "i4(p,p,...)", "i4(p,p,...)"),
    DENOIR_SIGNATURE(PF_ANSICallbacksSuite1, strcpy, "p(p,p)", "p(p,p)"),
    DENOIR_SIGNATURE(PF_ANSICallbacksSuite1, asin, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_ANSICallbacksSuite1, acos, "f8(f8)", "f8(f8)"),
    DENOIR_SIGNATURE(PF_PreRenderOutput, delete_pre_render_data_func, "v(p)", "v(p)"),
    DENOIR_SIGNATURE(PF_PreRenderCallbacks, checkout_layer, "i4(p,i4,i4,p,i4,i4,i4,p)",
                     "i4(p,i4,i4,p,i4,i4,i4,p)"),
    DENOIR_SIGNATURE(PF_PreRenderCallbacks, GuidMixInPtr, "i4(p,i4,p)", "i4(p,i4,p)"),
    DENOIR_SIGNATURE(PF_SmartRenderCallbacks, checkout_layer_pixels, "i4(p,i4,p)", "i4(p,i4,p)"),
    DENOIR_SIGNATURE(PF_SmartRenderCallbacks, checkin_layer_pixels, "i4(p,i4)", "i4(p,i4)"),
    DENOIR_SIGNATURE(PF_SmartRenderCallbacks, checkout_output, "i4(p,p)", "i4(p,p)"),
};
#undef DENOIR_SIGNATURE

// One row compares a constant as the headers in host/ define it with its published number. There
// is one published value and no pair, because these numbers are the same on both targets.
struct Constant {
  // The name is typed by hand beside the constant it labels. For the version word it also spells
  // out the arguments, as in "PF_VERSION(1,0,0,3,0)", because the macro gives a different value
  // for each set of them.
  const char* name;
  // The constants come from different enumerations and integer types, so each row casts to one
  // type wide enough for all of them. A signed 64-bit integer holds the negative
  // kSPOutOfMemoryError, -148, as well as the large positive codes without wrapping.
  int64_t value;
  // The three PF_VERSION rows pin the packing of the version word. In 1,0,0,3,0 the leading 1
  // gives 1 << 19 = 524288 and the stage 3 << 9 = 1536, together 525824. Row 1,1,1,3,1 adds 1 <<
  // 15, 1 << 11 and 1, which makes 560641. Row 7,15,15,3,511 sets every field to its largest value
  // and fills all 22 bits, 4194303, so a field too narrow or overlapping its neighbour would show.
  int64_t published;
};

// Every constant host/ defines, the packed version word among them.
inline const Constant kConstants[] = {
    {"PF_Stage_DEVELOP", static_cast<int64_t>(PF_Stage_DEVELOP), 0},
    {"PF_Stage_ALPHA", static_cast<int64_t>(PF_Stage_ALPHA), 1},
    {"PF_Stage_BETA", static_cast<int64_t>(PF_Stage_BETA), 2},
    {"PF_Stage_RELEASE", static_cast<int64_t>(PF_Stage_RELEASE), 3},
    {"PF_MAX_EFFECT_NAME_LEN", static_cast<int64_t>(PF_MAX_EFFECT_NAME_LEN), 31},
    {"PF_MAX_EFFECT_PARAM_NAME_LEN", static_cast<int64_t>(PF_MAX_EFFECT_PARAM_NAME_LEN), 31},
    {"PF_MAX_PARAM_DESCRIPTION_LEN", static_cast<int64_t>(PF_MAX_PARAM_DESCRIPTION_LEN), 31},
    {"PF_MAX_PARAM_VALUE_LEN", static_cast<int64_t>(PF_MAX_PARAM_VALUE_LEN), 31},
    {"PF_MAX_EFFECT_MSG_LEN", static_cast<int64_t>(PF_MAX_EFFECT_MSG_LEN), 255},
    {"PF_MAX_CHAN8", static_cast<int64_t>(PF_MAX_CHAN8), 255},
    {"PF_MAX_CHAN16", static_cast<int64_t>(PF_MAX_CHAN16), 32768},
    {"PF_Field_FRAME", static_cast<int64_t>(PF_Field_FRAME), 0},
    {"PF_Field_UPPER", static_cast<int64_t>(PF_Field_UPPER), 1},
    {"PF_Field_LOWER", static_cast<int64_t>(PF_Field_LOWER), 2},
    {"PF_Param_LAYER", static_cast<int64_t>(PF_Param_LAYER), 0},
    {"PF_Param_SLIDER", static_cast<int64_t>(PF_Param_SLIDER), 1},
    {"PF_Param_FIX_SLIDER", static_cast<int64_t>(PF_Param_FIX_SLIDER), 2},
    {"PF_Param_ANGLE", static_cast<int64_t>(PF_Param_ANGLE), 3},
    {"PF_Param_CHECKBOX", static_cast<int64_t>(PF_Param_CHECKBOX), 4},
    {"PF_Param_COLOR", static_cast<int64_t>(PF_Param_COLOR), 5},
    {"PF_Err_NONE", static_cast<int64_t>(PF_Err_NONE), 0},
    {"PF_Err_OUT_OF_MEMORY", static_cast<int64_t>(PF_Err_OUT_OF_MEMORY), 4},
    {"PF_Err_INTERNAL_STRUCT_DAMAGED", static_cast<int64_t>(PF_Err_INTERNAL_STRUCT_DAMAGED), 512},
    {"PF_Err_INVALID_INDEX", static_cast<int64_t>(PF_Err_INVALID_INDEX), 513},
    {"PF_Err_UNRECOGNIZED_PARAM_TYPE", static_cast<int64_t>(PF_Err_UNRECOGNIZED_PARAM_TYPE), 514},
    {"PF_Err_INVALID_CALLBACK", static_cast<int64_t>(PF_Err_INVALID_CALLBACK), 515},
    {"PF_Err_BAD_CALLBACK_PARAM", static_cast<int64_t>(PF_Err_BAD_CALLBACK_PARAM), 516},
    {"PF_Interrupt_CANCEL", static_cast<int64_t>(PF_Interrupt_CANCEL), 517},
    {"PF_Err_CANNOT_PARSE_KEYFRAME_TEXT", static_cast<int64_t>(PF_Err_CANNOT_PARSE_KEYFRAME_TEXT),
     518},
    {"PF_WorldFlag_DEEP", static_cast<int64_t>(PF_WorldFlag_DEEP), 1},
    {"PF_WorldFlag_WRITEABLE", static_cast<int64_t>(PF_WorldFlag_WRITEABLE), 2},
    {"PF_OutFlag_NONE", static_cast<int64_t>(PF_OutFlag_NONE), 0},
    {"PF_OutFlag_KEEP_RESOURCE_OPEN", static_cast<int64_t>(PF_OutFlag_KEEP_RESOURCE_OPEN), 1},
    {"PF_OutFlag_USE_OUTPUT_EXTENT", static_cast<int64_t>(PF_OutFlag_USE_OUTPUT_EXTENT), 64},
    {"PF_OutFlag_DISPLAY_ERROR_MESSAGE", static_cast<int64_t>(PF_OutFlag_DISPLAY_ERROR_MESSAGE),
     256},
    {"PF_OutFlag_PIX_INDEPENDENT", static_cast<int64_t>(PF_OutFlag_PIX_INDEPENDENT), 1024},
    {"PF_OutFlag_PiPL_OVERRIDES_OUTDATA_OUTFLAGS",
     static_cast<int64_t>(PF_OutFlag_PiPL_OVERRIDES_OUTDATA_OUTFLAGS), 8388608},
    {"PF_OutFlag_DEEP_COLOR_AWARE", static_cast<int64_t>(PF_OutFlag_DEEP_COLOR_AWARE), 33554432},
    {"PF_OutFlag2_NONE", static_cast<int64_t>(PF_OutFlag2_NONE), 0},
    {"PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG",
     static_cast<int64_t>(PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG), 8},
    {"PF_OutFlag2_SUPPORTS_SMART_RENDER", static_cast<int64_t>(PF_OutFlag2_SUPPORTS_SMART_RENDER),
     1024},
    {"PF_OutFlag2_FLOAT_COLOR_AWARE", static_cast<int64_t>(PF_OutFlag2_FLOAT_COLOR_AWARE), 4096},
    {"PF_Cmd_ABOUT", static_cast<int64_t>(PF_Cmd_ABOUT), 0},
    {"PF_Cmd_GLOBAL_SETUP", static_cast<int64_t>(PF_Cmd_GLOBAL_SETUP), 1},
    {"PF_Cmd_UNUSED_0", static_cast<int64_t>(PF_Cmd_UNUSED_0), 2},
    {"PF_Cmd_GLOBAL_SETDOWN", static_cast<int64_t>(PF_Cmd_GLOBAL_SETDOWN), 3},
    {"PF_Cmd_PARAMS_SETUP", static_cast<int64_t>(PF_Cmd_PARAMS_SETUP), 4},
    {"PF_Cmd_SEQUENCE_SETUP", static_cast<int64_t>(PF_Cmd_SEQUENCE_SETUP), 5},
    {"PF_Cmd_SEQUENCE_RESETUP", static_cast<int64_t>(PF_Cmd_SEQUENCE_RESETUP), 6},
    {"PF_Cmd_SEQUENCE_FLATTEN", static_cast<int64_t>(PF_Cmd_SEQUENCE_FLATTEN), 7},
    {"PF_Cmd_SEQUENCE_SETDOWN", static_cast<int64_t>(PF_Cmd_SEQUENCE_SETDOWN), 8},
    {"PF_Cmd_DO_DIALOG", static_cast<int64_t>(PF_Cmd_DO_DIALOG), 9},
    {"PF_Cmd_FRAME_SETUP", static_cast<int64_t>(PF_Cmd_FRAME_SETUP), 10},
    {"PF_Cmd_RENDER", static_cast<int64_t>(PF_Cmd_RENDER), 11},
    {"PF_Cmd_FRAME_SETDOWN", static_cast<int64_t>(PF_Cmd_FRAME_SETDOWN), 12},
    {"PF_Cmd_SMART_PRE_RENDER", static_cast<int64_t>(PF_Cmd_SMART_PRE_RENDER), 23},
    {"PF_Cmd_SMART_RENDER", static_cast<int64_t>(PF_Cmd_SMART_RENDER), 24},
    {"PF_ValueDisplayFlag_NONE", static_cast<int64_t>(PF_ValueDisplayFlag_NONE), 0},
    {"PF_ValueDisplayFlag_PERCENT", static_cast<int64_t>(PF_ValueDisplayFlag_PERCENT), 1},
    {"PF_ValueDisplayFlag_PIXEL", static_cast<int64_t>(PF_ValueDisplayFlag_PIXEL), 2},
    {"PF_ChannelMask_ALPHA", static_cast<int64_t>(PF_ChannelMask_ALPHA), 1},
    {"PF_ChannelMask_RED", static_cast<int64_t>(PF_ChannelMask_RED), 2},
    {"PF_ChannelMask_GREEN", static_cast<int64_t>(PF_ChannelMask_GREEN), 4},
    {"PF_ChannelMask_BLUE", static_cast<int64_t>(PF_ChannelMask_BLUE), 8},
    {"PF_ChannelMask_ARGB", static_cast<int64_t>(PF_ChannelMask_ARGB), 15},
    {"PF_GPU_Framework_NONE", static_cast<int64_t>(PF_GPU_Framework_NONE), 0},
    {"PF_GPU_Framework_OPENCL", static_cast<int64_t>(PF_GPU_Framework_OPENCL), 1},
    {"PF_GPU_Framework_METAL", static_cast<int64_t>(PF_GPU_Framework_METAL), 2},
    {"PF_GPU_Framework_CUDA", static_cast<int64_t>(PF_GPU_Framework_CUDA), 3},
    {"kPFANSISuiteVersion1", static_cast<int64_t>(kPFANSISuiteVersion1), 1},
    {"kSPNoError", static_cast<int64_t>(kSPNoError), 0},
    {"kSPUnimplementedError", static_cast<int64_t>(kSPUnimplementedError), 558452048},
    {"kSPBadParameterError", static_cast<int64_t>(kSPBadParameterError), 1348563565},
    {"kSPOutOfMemoryError", static_cast<int64_t>(kSPOutOfMemoryError), -148},
    {"kSPSuiteNotFoundError", static_cast<int64_t>(kSPSuiteNotFoundError), 1394689636},
    {"A_Fixed_ONE", static_cast<int64_t>(A_Fixed_ONE), 65536},
    {"PF_VERSION(1,0,0,3,0)", static_cast<int64_t>(PF_VERSION(1, 0, 0, 3, 0)), 525824},
    {"PF_VERSION(1,1,1,3,1)", static_cast<int64_t>(PF_VERSION(1, 1, 1, 3, 1)), 560641},
    {"PF_VERSION(7,15,15,3,511)", static_cast<int64_t>(PF_VERSION(7, 15, 15, 3, 511)), 4194303},
};

// This is the counterpart of Constant for values that are text and cannot be cast to an integer.
// It has nothing to do with the Text() functions of Signature, which live in the scope of that
// template.
struct Text {
  // The label is the identifier of the constant, not its content, so a mismatch can be traced to
  // the declaration.
  const char* name;
  // This points at the constant itself and copies nothing.
  const char* value;
  // Value and published are both plain pointers, so they have to be compared by their characters,
  // for instance with strcmp. An == would compare addresses, and two equal string literals need
  // not share one.
  const char* published;
};
// The table has a single row but is an array like the others, so it can be walked by the same kind
// of loop and a further text constant needs only another row. Case and spaces are part of the
// published text and count in a comparison.
inline const Text kTexts[] = {
    {"kPFANSISuite", kPFANSISuite, "PF ANSI Suite"},
};

}  // namespace denoir::host_test

#endif
