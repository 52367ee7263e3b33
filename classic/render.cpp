// The classic render: the source layer's 8-bit pixels, black removed, into
// the output world row by row at the host's downsampling, with progress after
// every row, then the host's blend back toward the source by the slider.
#include "classic/handlers.h"
#include "core/downsample.h"
#include "core/scalar_kernels.h"

namespace denoir::classic {
namespace {

constexpr char kMissingTable[] = "Levels invoked without lookup table";

A_long Smallest(A_long a, A_long b, A_long c) {
  A_long m = a;
  if (b < m) m = b;
  if (c < m) m = c;
  return m;
}

bool SameRect(const PF_LRect& a, const PF_LRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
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

}  // namespace

// Reads out_data->sequence_data, params[0] (source layer), params[1] (blend
// ratio), in_data's size, downsampling and extent hint, and output; writes the
// output's pixels. Returns 512 with the missing-table message and 0x100 in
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
    utils->fill(in_data->effect_ref, nullptr, &output->extent_hint, output);  // result ignored
  }

  // Never past the edge of either world, whatever the host's frame size says.
  const A_long columns = Smallest(
      DownsampledCount(in_data->width, in_data->downsample_x.num, in_data->downsample_x.den),
      source.width, output->width);
  const A_long rows = Smallest(
      DownsampledCount(in_data->height, in_data->downsample_y.num, in_data->downsample_y.den),
      source.height, output->height);

  PF_Err err = PF_Err_NONE;
  for (A_long row = 0; row < rows; ++row) {
    scalar::RemoveBlackRow8(RowOf(source, row), RowOf(*output, row), columns, table);
    err = in_data->inter.progress(in_data->effect_ref, row + 1, rows);
    if (err != PF_Err_NONE) break;  // cancelled or failed: the rows so far stay
  }
  if (err == PF_Err_NONE) err = utils->blend(in_data->effect_ref, output, &source, ratio, output);

  utils->host_unlock_handle(table_handle);
  return err;
}

}  // namespace denoir::classic
