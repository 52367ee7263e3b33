// What a render is asked to do, as the command line states it: the types the
// render's plan and frame steps share, below them all.
#ifndef DENOIR_TOOLS_RENDER_OPTIONS_H
#define DENOIR_TOOLS_RENDER_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>

#include "tools/pixels/pixel_map.h"

namespace denoir::cli {

struct RenderOptions {
  std::string input, output;
  std::string module = "smart";           // smart, classic or a path
  std::optional<int> depth;               // 8, 16 or 32
  std::optional<double> blend;            // 0..1, the classic slider
  std::optional<std::string> downsample;  // "X" or "X,Y", each num/den
  std::optional<std::string> frames;
  std::optional<SampleType> type;    // the output's sample type
  std::optional<std::string> layer;  // the layer rendered (default: the unnamed RGBA)
  int jobs = 0;                      // 0: one per core, as many as memory holds
  bool quiet = false, force = false;
  // Outputs there already and complete are kept and their frames skipped.
  bool skip_existing = false;
  // EXR results hold associated colour unless straight; premultiply asks for
  // the default.
  bool premultiply = false, straight = false;
  // How the input's colour is stored, where the file's own convention or tag
  // is wrong: true associated (premultiplied), false straight.
  std::optional<bool> input_associated;
  bool clamp_alpha = false;  // float results: alpha clamped to 0..1
  bool keep_date = false;    // results keep the input's DateTime
  // Progress bar on standard error; taken from the terminal when unset.
  std::optional<bool> bar;
};

// The downsampling factors of --downsample: "1/2" for both directions or
// "1/2,1/3" for x then y; each num/den with 1 <= num <= den.
struct Downsampling {
  int32_t x_num = 1;
  uint32_t x_den = 1;
  int32_t y_num = 1;
  uint32_t y_den = 1;
};

}  // namespace denoir::cli

#endif
