// The two phases of a smart render.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/denoir_core.h"
#include "smart/handlers.h"

namespace denoir::smart {
namespace {

constexpr PF_ParamIndex kInputLayer = 0;
constexpr A_long kInputCheckout = 0;

PixelFormatCode FormatForBitDepth(A_short bitdepth) {
  switch (bitdepth) {
    case 8:
      return PixelFormat8;
    case 16:
      return PixelFormat16;
    default:
      return PixelFormatFloat;
  }
}

size_t PixelBytes(PixelFormatCode format) {
  switch (format) {
    case PixelFormat8:
      return sizeof(PF_Pixel);
    case PixelFormat16:
      return sizeof(PF_Pixel16);
    default:
      return sizeof(PF_PixelFloat);
  }
}

// Where the input lands in the output. Each world's first pixel sits at its
// origin in the layer's coordinates; the part of the layer both cover, as a
// rectangle of each world's own pixels.
struct Placement {
  PF_LRect in_input, in_output;
  bool whole;  // the two worlds cover the same area
  bool Empty() const {
    return in_output.left >= in_output.right || in_output.top >= in_output.bottom;
  }
};

Placement Place(const PF_EffectWorld& input, const PF_EffectWorld& output) {
  // In 64 bits: an origin and a width may add up beyond 32.
  const int64_t left = std::max<int64_t>(input.origin_x, output.origin_x);
  const int64_t top = std::max<int64_t>(input.origin_y, output.origin_y);
  const int64_t right = std::min<int64_t>(int64_t{input.origin_x} + input.width,
                                          int64_t{output.origin_x} + output.width);
  const int64_t bottom = std::min<int64_t>(int64_t{input.origin_y} + input.height,
                                           int64_t{output.origin_y} + output.height);
  Placement p{};
  if (left < right && top < bottom) {
    auto in = [&](const PF_EffectWorld& w) {
      return PF_LRect{static_cast<A_long>(left - w.origin_x), static_cast<A_long>(top - w.origin_y),
                      static_cast<A_long>(right - w.origin_x),
                      static_cast<A_long>(bottom - w.origin_y)};
    };
    p.in_input = in(input);
    p.in_output = in(output);
  }
  p.whole = input.origin_x == output.origin_x && input.origin_y == output.origin_y &&
            input.width == output.width && input.height == output.height;
  return p;
}

uint8_t* RowStart(const PF_EffectWorld& world, A_long row) {
  return static_cast<uint8_t*>(world.data) + static_cast<intptr_t>(row) * world.rowbytes;
}

// Transparent black (all bytes zero, in every format) everywhere in the
// output but inside keep.
void ClearOutside(const PF_EffectWorld& output, const PF_LRect& keep, size_t pixel_bytes) {
  const bool any = keep.left < keep.right && keep.top < keep.bottom;
  for (A_long row = 0; row < output.height; ++row) {
    uint8_t* const start = RowStart(output, row);
    if (!any || row < keep.top || row >= keep.bottom) {
      std::memset(start, 0, pixel_bytes * static_cast<size_t>(output.width));
      continue;
    }
    std::memset(start, 0, pixel_bytes * static_cast<size_t>(keep.left));
    std::memset(start + pixel_bytes * static_cast<size_t>(keep.right), 0,
                pixel_bytes * static_cast<size_t>(output.width - keep.right));
  }
}

// The part of a world inside rect, as a world of its own over the same rows.
PF_EffectWorld Region(const PF_EffectWorld& world, const PF_LRect& rect, size_t pixel_bytes) {
  PF_EffectWorld region = world;
  region.data = RowStart(world, rect.top) + pixel_bytes * static_cast<size_t>(rect.left);
  region.width = rect.right - rect.left;
  region.height = rect.bottom - rect.top;
  return region;
}

}  // namespace

// Reads extra->input->output_request and the time fields of in_data; asks for
// the input layer over the same request with preserve_rgb_of_zero_alpha set;
// writes extra->output's two rectangles even when the checkout fails; returns
// the checkout's error word.
PF_Err SmartPreRender(PF_InData* in_data, PF_OutData*, PF_ParamDef*[], PF_LayerDef*,
                      PF_PreRenderExtra* extra) {
  PF_RenderRequest request = extra->input->output_request;
  request.preserve_rgb_of_zero_alpha = 1;
  PF_CheckoutResult result{};  // a failed checkout passes on zero rectangles
  const PF_Err err = extra->cb->checkout_layer(in_data->effect_ref, kInputLayer, kInputCheckout,
                                               &request, in_data->current_time, in_data->time_step,
                                               in_data->time_scale, &result);
  extra->output->result_rect = result.result_rect;
  extra->output->max_result_rect = result.max_result_rect;
  return err;
}

// Reads the input checkout, in_data->global_data (the table) and
// extra->input->bitdepth; writes every pixel of the output world: the host's
// copy of the input, placed by the two worlds' origins and converted in
// place, and transparent black where the input does not reach. Returns a
// failed checkout's or copy's error word at once; 0 without a further call
// when the input checkout hands back no world; 512 without writing a pixel
// when the table or the output world is missing.
PF_Err SmartRender(PF_InData* in_data, PF_OutData*, PF_ParamDef*[], PF_LayerDef*,
                   PF_SmartRenderExtra* extra) {
  PF_EffectWorld* input = nullptr;
  PF_EffectWorld* output = nullptr;
  if (PF_Err err = extra->cb->checkout_layer_pixels(in_data->effect_ref, kInputCheckout, &input)) {
    return err;
  }
  // The host has no pixels of the layer in the area asked for: nothing to
  // render is no damage, and the output stays as the host made it.
  if (input == nullptr) return PF_Err_NONE;
  if (PF_Err err = extra->cb->checkout_output(in_data->effect_ref, &output)) return err;

  // The table's handle stays locked from global setup on: its first word is
  // the block's address.
  const PF_Handle global = in_data->global_data;
  const auto* table = global ? static_cast<const uint8_t*>(*global) : nullptr;
  if (table == nullptr || output == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;

  const PixelFormatCode format = FormatForBitDepth(extra->input->bitdepth);
  Placement placed = Place(*input, *output);
  if (!placed.Empty()) {
    // Worlds that line up exactly are copied whole, as two null rectangles.
    PF_Rect* const from = placed.whole ? nullptr : &placed.in_input;
    PF_Rect* const to = placed.whole ? nullptr : &placed.in_output;
    if (PF_Err err = in_data->utils->copy(in_data->effect_ref, input, output, from, to)) {
      return err;  // nothing written: the output never received its input
    }
  }
  ClearOutside(*output, placed.in_output, PixelBytes(format));
  if (placed.Empty()) return PF_Err_NONE;
  const PF_EffectWorld region = Region(*output, placed.in_output, PixelBytes(format));
  RemoveBlackInPlace(&region, table, format);
  return PF_Err_NONE;
}

}  // namespace denoir::smart
