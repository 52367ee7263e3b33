// One frame of denoir render: its file read, converted into the host's
// worlds, rendered through the module, converted back and written.
#ifndef DENOIR_TOOLS_RENDER_FRAME_H
#define DENOIR_TOOLS_RENDER_FRAME_H

#include <optional>
#include <string>
#include <vector>

#include "sim/world.h"
#include "tools/formats/frame_file.h"
#include "tools/modules/module_host.h"
#include "tools/render/frame_job.h"
#include "tools/render/memory_budget.h"
#include "tools/render/render_options.h"

namespace denoir::cli {

// What every frame of one render shares.
struct Context {
  const RenderOptions& options;
  Session& session;
  bool classic = false;
  Downsampling down;
  PF_Fixed blend = 0;
  // The memory this process may use for its frames, shared by the workers:
  // a frame that needs more is refused before it is read, one that does not
  // fit beside the frames under way waits for them.
  MemoryBudget& memory;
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
  size_t held = 0;  // of the memory budget, for these buffers
  size_t need = 0;  // what the frame under way needs, once its header is read

  void Worlds(sim::Depth depth, int width, int height);
  // Gives back every buffer.
  void Release();
};

// Renders one frame through worker's buffers and the session's instance
// worker_index (classic) or its one instance (smart). Reports in outcome;
// never throws for a bad file.
void RenderFrame(const Context& ctx, const FrameJob& job, int worker_index, Worker& worker,
                 Outcome* outcome);

// "1.2 GiB", "310.5 MiB": an amount of memory for messages.
std::string MemoryText(size_t bytes);
// "3 pixels (1 above 1, 1 below 0, 1 NaN)".
std::string AlphaText(const AlphaRange& alpha);

// Why a frame that needs need bytes is refused, or failed, within the limit
// this process may use: both figures, said alike early (from its header) and
// late (an allocation that failed).
std::string MemoryFailure(size_t need, size_t limit, bool late);

// What the job's frame holds in memory: its file's pixels and the two host
// worlds of its size at the render depth, and the codec's line buffers for
// each of its threads; 0 when unknown.
size_t FrameNeed(const FrameJob& job, const std::optional<int>& depth);
// The same from what FrameBytes gave: file bytes, s its first part.
size_t FrameNeed(size_t file, const OIIO::ImageSpec& s, const std::optional<int>& depth);

}  // namespace denoir::cli

#endif
