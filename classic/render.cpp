// The classic render: the source layer's 8-bit pixels, black removed, into
// the output world row by row at the size the host downsampled both worlds
// to, with progress after every row, then the host's blend back toward the
// source by the slider.
#include "classic/handlers.h"
#include "core/mix.h"
#include "core/scalar_kernels.h"

namespace denoir::classic {
namespace {

constexpr char kMissingTable[] = "Levels invoked without lookup table";

A_long Smaller(A_long a, A_long b) { return a < b ? a : b; }

bool SameRect(const PF_LRect& a, const PF_LRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The part of rect inside the world; empty (but well formed) when none is.
A_long Clamped(A_long v, A_long low, A_long high) { return v < low ? low : v > high ? high : v; }

PF_Rect Within(const PF_LRect& rect, const PF_EffectWorld& world) {
  PF_Rect r;
  r.left = Clamped(rect.left, 0, world.width);
  r.top = Clamped(rect.top, 0, world.height);
  r.right = Clamped(rect.right, r.left, world.width);
  r.bottom = Clamped(rect.bottom, r.top, world.height);
  return r;
}

// The one message the module shows: the instance has no usable table.
PF_Err MissingTable(PF_InData* in_data, PF_OutData* out_data) {
  in_data->utils->ansi.strcpy(out_data->return_msg, kMissingTable);
  out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
  return PF_Err_INTERNAL_STRUCT_DAMAGED;
}

const PF_Pixel* RowOf(const PF_EffectWorld& world, A_long row) {
  return reinterpret_cast<const PF_Pixel*>(static_cast<const unsigned char*>(world.data) +
                                           static_cast<intptr_t>(row) * world.rowbytes);
}
PF_Pixel* RowOf(PF_EffectWorld& world, A_long row) {
  return reinterpret_cast<PF_Pixel*>(static_cast<unsigned char*>(world.data) +
                                     static_cast<intptr_t>(row) * world.rowbytes);
}

// Clears, to transparent black, the pixels of the output that the source
// does not cover: those right of the first columns of each row, and the rows
// below the first rows. Nothing of the output stays as the host left it.
void ClearBeyond(PF_EffectWorld& output, A_long columns, A_long rows) {
  const PF_Pixel clear = {0, 0, 0, 0};
  for (A_long row = 0; row < output.height; ++row) {
    PF_Pixel* const pixels = RowOf(output, row);
    for (A_long x = row < rows ? columns : 0; x < output.width; ++x) pixels[x] = clear;
  }
}

// The host's blend over the first columns of the first rows: each channel
// of the output mixed toward the source's by ratio.
void MixTowardSource(const PF_EffectWorld& source, PF_EffectWorld& output, A_long columns,
                     A_long rows, PF_Fixed ratio) {
  const PF_Fixed r = ratio < 0 ? 0 : ratio > PF_FIXED_ONE ? PF_FIXED_ONE : ratio;
  for (A_long row = 0; row < rows; ++row) {
    const PF_Pixel* const from = RowOf(source, row);
    PF_Pixel* const to = RowOf(output, row);
    for (A_long x = 0; x < columns; ++x) {
      to[x] = PF_Pixel{
          MixChannel(to[x].alpha, from[x].alpha, r), MixChannel(to[x].red, from[x].red, r),
          MixChannel(to[x].green, from[x].green, r), MixChannel(to[x].blue, from[x].blue, r)};
    }
  }
}

}  // namespace

// Reads out_data->sequence_data, params[0] (source layer), params[1] (blend
// ratio), in_data's extent hint, and output; writes every pixel of the
// output: converted where the source covers it, transparent black elsewhere.
// Returns 512 with the missing-table message and 0x100 in
// out_data->out_flags when the table is absent, short or cannot be locked;
// otherwise the first non-zero progress result, or blend's result.
PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
              PF_LayerDef* output) {
  PF_UtilCallbacks* const utils = in_data->utils;
  const PF_Handle table_handle = out_data->sequence_data;
  // A shorter block is not this module's table; reading it as one would run
  // past its end. Checked before the lock, so there is nothing to undo. A
  // refused lock locked nothing and is not undone either.
  if (table_handle == nullptr || !HoldsTable(utils, table_handle)) {
    return MissingTable(in_data, out_data);
  }
  if (utils->host_lock_handle(table_handle) == nullptr) return MissingTable(in_data, out_data);
  const auto* const table = static_cast<const uint8_t*>(*table_handle);

  const PF_Fixed ratio = params[1]->u.fd.value;
  const PF_EffectWorld& source = params[0]->u.ld;

  if (!SameRect(in_data->extent_hint, output->extent_hint)) {
    // A hint may reach beyond the world; the fill is asked for what lies
    // inside it, never for pixels outside the buffer.
    PF_Rect area = Within(output->extent_hint, *output);
    utils->fill(in_data->effect_ref, nullptr, &area, output);  // result ignored
  }

  // Every output pixel the source covers is converted. The host sized both
  // worlds for its downsampling, and may make them larger than in_data's
  // size at that scale (rounding the size up, or padding): what it hands out
  // is what it shows. So the counts are the worlds' own, where they agree
  // with the downsampled frame its counts, and the render computes nothing
  // in floating point: the float mode the host's thread runs in cannot
  // change them.
  const A_long columns = Smaller(source.width, output->width);
  const A_long rows = Smaller(source.height, output->height);
  ClearBeyond(*output, columns, rows);

  PF_Err err = PF_Err_NONE;
  for (A_long row = 0; row < rows; ++row) {
    scalar::RemoveBlackRow8(RowOf(source, row), RowOf(*output, row), columns, table);
    err = in_data->inter.progress(in_data->effect_ref, row + 1, rows);
    if (err != PF_Err_NONE) break;  // cancelled or failed: the rows so far stay
  }
  if (err == PF_Err_NONE) {
    if (source.width == output->width && source.height == output->height) {
      err = utils->blend(in_data->effect_ref, output, &source, ratio, output);
    } else {
      // The host blends worlds of one size only: where the source covers the
      // output, the module mixes as the host does.
      MixTowardSource(source, *output, columns, rows, ratio);
    }
  }

  utils->host_unlock_handle(table_handle);
  return err;
}

}  // namespace denoir::classic
