/*
 * Shrinks a world by area averaging, and computes rounded-up downsampled sizes. Downsample checks
 * the two worlds and picks the pixel type from their depth; DownsampleAs then averages in two
 * passes, with weights that Spans works out once per axis. The weights are whole numbers, so
 * integer depths stay exact until the one rounding division at the end.
 */
#include "sim/downsample.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace denoir::sim {
namespace {

// In units of 1 / (out × full) of the image's extent, output pixel o spans
// [o × full, (o + 1) × full) and source pixel i spans [i × out, (i + 1) ×
// out): the overlaps are whole numbers, and each output pixel's weights add
// up to full.
struct Span {
  // The source index that weights[0] belongs to; weights[k] belongs to first + k.
  int first;
  std::vector<uint64_t> weights;
};

// For 5 source pixels into 2, output 0 spans [0, 5) and source pixels span 2 units each, giving
// first 0 and weights 2, 2, 1. Output 1 spans [5, 10), giving first 2 and weights 1, 2, 2. Pixel 2
// is shared between both, and each set adds up to 5.
std::vector<Span> Spans(int n_full, int n_out) {
  std::vector<Span> result(static_cast<size_t>(n_out));
  for (int o = 0; o < n_out; ++o) {
    // The product is formed in 64 bits, as output index times source size can exceed an int.
    const int64_t lo = static_cast<int64_t>(o) * n_full, hi = lo + n_full;
    const int first = static_cast<int>(lo / n_out);
    // The end hi is exclusive, so hi - 1 keeps out a source pixel that only touches the boundary
    // and would get weight 0.
    const int last = static_cast<int>((hi - 1) / n_out);
    result[o].first = first;
    for (int i = first; i <= last; ++i) {
      const int64_t a = std::max<int64_t>(lo, static_cast<int64_t>(i) * n_out);
      const int64_t b = std::min<int64_t>(hi, static_cast<int64_t>(i + 1) * n_out);
      result[o].weights.push_back(static_cast<uint64_t>(b - a));
    }
  }
  return result;
}

template <typename Pixel>
void DownsampleAs(const World& full, World& small) {
  using Channel = decltype(Pixel{}.alpha);
  // Integer channels sum exactly; float ones in double precision.
  using Sum = std::conditional_t<std::is_floating_point_v<Channel>, double, uint64_t>;
  const int width = full.width(), height = full.height();
  const int out_width = small.width(), out_height = small.height();
  const std::vector<Span> xs = Spans(width, out_width), ys = Spans(height, out_height);

  // Columns first, kept as sums, then rows.
  std::vector<Sum> columns(static_cast<size_t>(out_width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const auto* row = static_cast<const Pixel*>(full.Row(y));
    for (int o = 0; o < out_width; ++o) {
      // Four sums per entry, in rows of out_width: this pass narrows the width but keeps all the
      // source rows.
      Sum* sum = &columns[(static_cast<size_t>(y) * out_width + o) * 4];
      for (size_t k = 0; k < xs[o].weights.size(); ++k) {
        const Pixel& p = row[xs[o].first + static_cast<int>(k)];
        const Sum w = static_cast<Sum>(xs[o].weights[k]);
        sum[0] += w * p.alpha;
        sum[1] += w * p.red;
        sum[2] += w * p.green;
        sum[3] += w * p.blue;
      }
    }
  }
  // Weights add up to width across and height down, so their products add up to width × height,
  // the divisor for every output pixel.
  const Sum total = static_cast<Sum>(static_cast<uint64_t>(width) * height);
  auto mean = [&](Sum s) {
    if constexpr (std::is_floating_point_v<Channel>) {
      return static_cast<Channel>(s / total);
    } else {
      // Adding half the divisor rounds to nearest: with a total of 4, a sum of 6 gives (6 + 2) / 4
      // = 2, and a sum of 5 gives 1.
      return static_cast<Channel>((s + total / 2) / total);
    }
  };
  for (int o = 0; o < out_height; ++o) {
    auto* out = static_cast<Pixel*>(small.Row(o));
    for (int x = 0; x < out_width; ++x) {
      Sum sum[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < ys[o].weights.size(); ++k) {
        const Sum* c =
            &columns[(static_cast<size_t>(ys[o].first + static_cast<int>(k)) * out_width + x) * 4];
        for (int ch = 0; ch < 4; ++ch) sum[ch] += static_cast<Sum>(ys[o].weights[k]) * c[ch];
      }
      out[x] = Pixel{mean(sum[0]), mean(sum[1]), mean(sum[2]), mean(sum[3])};
    }
  }
}

}  // namespace

// Size 5 at 1/2 gives (5 + 2 - 1) / 2 = 3. A zero den returns size here, before any division,
// because no unsigned num is below it.
int32_t RoundedUpCount(int32_t size, int32_t num, uint32_t den) {
  if (static_cast<uint32_t>(num) >= den) return size;
  const int64_t product = static_cast<int64_t>(num) * size;
  // Division truncates toward zero: up for a negative product already.
  return static_cast<int32_t>(product > 0 ? (product + den - 1) / den : product / den);
}

void Downsample(const World& full, World& small) {
  if (full.depth() != small.depth() || small.width() > full.width() ||
      small.height() > full.height()) {
    throw std::invalid_argument("downsample: worlds of different depths, or a larger copy");
  }
  // Past this point small has pixels and full is at least as large, so the divisor in DownsampleAs
  // is not zero.
  if (small.width() == 0 || small.height() == 0) return;
  VisitDepth(full.depth(),
             [&](auto depth) { DownsampleAs<typename decltype(depth)::Pixel>(full, small); });
}

}  // namespace denoir::sim
