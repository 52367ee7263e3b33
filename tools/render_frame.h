// One frame of denoir render: its file read, converted into the host's
// worlds, rendered through the module, converted back and written.
#ifndef DENOIR_TOOLS_RENDER_FRAME_H
#define DENOIR_TOOLS_RENDER_FRAME_H

#include <optional>
#include <string>
#include <vector>

#include "sim/world.h"
#include "tools/frame_file.h"
#include "tools/frame_job.h"
#include "tools/module_host.h"
#include "tools/render_options.h"

namespace denoir::cli {

// What every frame of one render shares.
struct Context {
  const RenderOptions& options;
  Session& session;
  bool classic = false;
  Downsampling down;
  PF_Fixed blend = 0;
  // The memory this process may use when the render starts; a frame that
  // needs more is refused before it is read. 0: not known.
  size_t memory_limit = 0;
};

// What a frame reports.
struct Outcome {
  bool ok = false;
  std::string line;
  std::vector<std::string> notes;
  AlphaRange alpha;  // float results: alpha found outside 0..1 in the file
  // The output failed in a way every further frame would meet (no space, no
  // permission): the sequence stops.
  bool stop = false;
  // --skip-existing: another render completed the output meanwhile, and it
  // is kept as it is.
  bool kept = false;
};

// What one worker keeps from frame to frame: the file's pixels and the two
// host worlds, made again only when a frame needs another size or depth.
struct Worker {
  std::vector<Block> blocks;
  Block small;      // a downsampled result
  OpenMovie movie;  // the movie whose frames the worker reads, kept open
  std::optional<sim::World> input, output;

  void Worlds(sim::Depth depth, int width, int height);
};

// Renders one frame through worker's buffers and the session's instance
// worker_index (classic) or its one instance (smart). Reports in outcome;
// never throws for a bad file.
void RenderFrame(const Context& ctx, const FrameJob& job, int worker_index, Worker& worker,
                 Outcome* outcome);

// "3 pixels (1 above 1, 1 below 0, 1 NaN)".
// "1.2 GiB", "310.5 MiB": an amount of memory for messages.
std::string MemoryText(size_t bytes);
std::string AlphaText(const AlphaRange& alpha);

// What the job's frame holds in memory: its file's pixels and the two host
// worlds of its size at the render depth, and an eighth more for the codec's
// line buffers; 0 when unknown.
size_t FrameNeed(const FrameJob& job, const std::optional<int>& depth);
// The same from what FrameBytes gave: file bytes, s its first part.
size_t FrameNeed(size_t file, const OIIO::ImageSpec& s, const std::optional<int>& depth);

}  // namespace denoir::cli

#endif
