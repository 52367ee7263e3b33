// What the DENOIR render tests share: a render that checks nothing outside
// the output's pixels was written, a started scene of varied pixels, and the
// callbacks and blend a render is expected to show.
#ifndef DENOIR_TESTS_CLASSIC_RENDER_SUPPORT_H
#define DENOIR_TESTS_CLASSIC_RENDER_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/classic/classic_session.h"

namespace denoir::classic_test {

using sim::ClassicFrame;
using sim::Depth;
using sim::World;

// Renders one frame and checks what no render may do: write the source or
// anything around either world's pixels.
inline PF_Err RenderFrame(sim::Effect& effect, const ClassicFrame& frame,
                          const sim::EditRecords& edit = {}) {
  const std::vector<uint8_t> source_before = frame.source->Pixels();
  const PF_Err err = effect.RenderClassic(frame, edit);
  EXPECT_EQ(frame.source->Pixels(), source_before) << "the source was written";
  EXPECT_TRUE(frame.source->OutsideUntouched()) << "written around the source";
  EXPECT_TRUE(frame.output->OutsideUntouched()) << "written around the output";
  return err;
}

// A started instance with a source of varied pixels and an output that shows
// every pixel written.
struct Scene {
  Scene(int width, int height, int out_width = -1, int out_height = -1)
      : source(Depth::k8, width, height),
        output(Depth::k8, out_width < 0 ? width : out_width, out_height < 0 ? height : out_height) {
    source.FillPattern(static_cast<uint32_t>(width * 131 + height));
    FillUnwritten(output);
    before = output.Pixels();
    frame.source = &source;
    frame.output = &output;
  }
  std::vector<uint8_t> Expected(int columns, int rows,
                                const uint8_t* table = ReferenceTable().data()) const {
    return Pass(source, before, output.width(), columns, rows, table);
  }

  World source, output;
  std::vector<uint8_t> before;
  ClassicFrame frame;
};

// The progress calls of a pass over rows rows: 1..rows of rows (the first
// calls of them).
inline std::vector<std::pair<A_long, A_long>> Progress(A_long rows, A_long calls = -1) {
  std::vector<std::pair<A_long, A_long>> p;
  for (A_long i = 1; i <= (calls < 0 ? rows : calls); ++i) p.emplace_back(i, rows);
  return p;
}

// The callbacks of a render that converts rows rows, in order.
inline std::vector<std::string> RenderCalls(int progress_calls, bool fill, bool blend) {
  std::vector<std::string> calls = {"host_get_handle_size", "host_lock_handle"};
  if (fill) calls.push_back("fill");
  calls.insert(calls.end(), progress_calls, "progress");
  if (blend) calls.push_back("blend");
  calls.push_back("host_unlock_handle");
  return calls;
}

// The host's blend of two same-sized 8-bit images: 16.16 fixed point,
// rounded half up.
inline std::vector<uint8_t> Blended(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                    PF_Fixed ratio) {
  std::vector<uint8_t> mixed(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    mixed[i] = static_cast<uint8_t>((a[i] * (65536 - ratio) + b[i] * ratio + 32768) >> 16);
  }
  return mixed;
}

}  // namespace denoir::classic_test

#endif
