#include "tools/render/render_frame.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/downsample.h"
#include "sim/downsample.h"
#include "tools/base/library_messages.h"
#include "tools/pixels/file_header.h"
#include "tools/pixels/pixel_map.h"
#include "tools/pixels/sample_type.h"

namespace denoir::cli {
void Worker::Worlds(sim::Depth depth, int width, int height) {
  if (!input || input->depth() != depth || input->width() != width || input->height() != height) {
    input.reset();
    output.reset();
    input.emplace(depth, width, height);
    output.emplace(depth, width, height);
  }
}

void Worker::Release() {
  blocks.clear();
  small = Block();
  input.reset();
  output.reset();
}

std::string MemoryFailure(size_t need, size_t limit, bool late) {
  const std::string what =
      "needs " + MemoryText(need) + " of memory for its pixels and the host's two worlds, ";
  if (!late) return what + "more than the " + MemoryText(limit) + " this process may use";
  return what + "and ran out of memory within the " + MemoryText(limit) + " this process may use";
}

std::string MemoryText(size_t bytes) {
  char text[32];
  const double mib = static_cast<double>(bytes) / (1 << 20);
  if (mib >= 1024) {
    std::snprintf(text, sizeof text, "%.1f GiB", mib / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", mib);
  }
  return text;
}

std::string AlphaText(const AlphaRange& a) {
  std::string parts;
  auto add = [&](uint64_t n, const char* what) {
    if (n) parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + what;
  };
  add(a.above, "above 1");
  add(a.below, "below 0");
  add(a.nan, "NaN");
  return std::to_string(a.count()) + (a.count() == 1 ? " pixel" : " pixels") + " (" + parts + ")";
}

// Renders one frame: reads, converts, renders through the module, converts
// back and writes. Reports in outcome; never throws for a bad file.
void RenderFrame(const Context& ctx, const FrameJob& job, int worker_index, Worker& worker,
                 Outcome* outcome) {
  const RenderOptions& o = ctx.options;
  const std::string prefix = FramePrefix(job);
  // The libraries' own lines are folded into this frame's one message.
  LibraryMessages held;
  auto fail = [&](const std::string& what) {
    outcome->ok = false;
    outcome->line = "denoir: " + prefix + what;
  };
  auto kept = [&] {
    *outcome = Outcome{};
    outcome->ok = outcome->kept = true;
    outcome->line = "denoir: " + prefix + job.out +
                    ": completed by another render meanwhile, kept (--skip-existing)";
  };
  if (o.skip_existing && CompletedMeanwhile(job)) return kept();

  // Sized from its header, before a byte of its pixels is read: refused
  // when larger than the memory allowed, else waiting for its room.
  worker.need = 0;
  std::unique_lock<std::mutex> sizing = ctx.memory.Sizing();
  const FrameCheck fits = [&](size_t bytes, const OIIO::ImageSpec& first,
                              const std::function<void()>& close) -> std::string {
    worker.need = FrameNeed(bytes, first, o.depth);
    // A frame that waits holds nothing meanwhile: no buffer, no open file,
    // and lets the next frame be sized (it may fit in what its job holds).
    const auto release = [&] {
      worker.Release();
      close();
      if (sizing.owns_lock()) sizing.unlock();
    };
    const bool taken = ctx.memory.Take(worker.need, &worker.held, release);
    if (sizing.owns_lock()) sizing.unlock();
    if (taken) return "";
    return MemoryFailure(worker.need, ctx.memory.limit(), false);
  };

  const bool associated = AssociatedFormat(job.out) && !o.straight;
  // Associated colour is made before it is rounded to the file's type, so an
  // integer layer is held at least as half.
  OIIO::TypeDesc at_least = o.type ? TypeOf(*o.type) : OIIO::TypeDesc::UNKNOWN;
  if (associated) at_least = WiderType(at_least, OIIO::TypeDesc::HALF);
  Frame frame;
  std::string error;
  const bool read = ReadFrame(job.in, o.layer, at_least, &worker.blocks, &frame, &error, fits,
                              job.movie_frame(), &worker.movie);
  if (sizing.owns_lock()) sizing.unlock();
  if (!read) return fail(job.in + ": " + error);
  const SampleType file_type = frame.layer.type;
  if (o.input_associated && !frame.layer.added_alpha) frame.layer.associated = *o.input_associated;

  sim::Depth depth = DefaultDepth(file_type);
  if (o.depth) {
    depth = static_cast<sim::Depth>(*o.depth);
  } else if (ctx.classic && file_type != SampleType::kU8) {
    return fail(job.in + ": holds " + SampleTypeName(file_type) +
                " samples and the classic module renders 8 bits only (--depth 8 converts it)");
  }

  FramePart& part = frame.parts[frame.layer.part];
  const int file_width = part.image_spec.width, file_height = part.image_spec.height;
  int width = file_width, height = file_height;
  if (ctx.classic) {
    width = DownsampledCount(file_width, ctx.down.x_num, ctx.down.x_den);
    height = DownsampledCount(file_height, ctx.down.y_num, ctx.down.y_den);
    if (width <= 0 || height <= 0) {
      return fail(job.in + ": downsampled, its " + std::to_string(file_width) + "x" +
                  std::to_string(file_height) + " pixels leave none to render");
    }
  }
  const bool downsampled = width != file_width || height != file_height;
  if (downsampled) {
    const std::vector<std::string> others = frame.OtherChannels();
    if (!others.empty()) {
      std::string list;
      for (const std::string& c : others) list += (list.empty() ? "" : ", ") + c;
      return fail(job.in + ": holds channels beside the picture (" + list +
                  "), which a downsampled frame cannot carry unchanged; render it without "
                  "--downsample");
    }
  }

  worker.Worlds(depth, width, height);
  sim::World& input = *worker.input;
  sim::World& output = *worker.output;
  SampleView view = frame.LayerView();
  SampleView source = view;
  if (frame.layer.added_alpha) source.alpha = -1;  // full alpha
  if (!downsampled) {
    ToWorld(source, input, frame.layer.associated);
  } else {
    // The host's copy of the layer at the downsampled size.
    sim::World full(depth, file_width, file_height);
    ToWorld(source, full, frame.layer.associated);
    sim::Downsample(full, input);
    // The result is a picture of its own at that size.
    OIIO::ImageSpec& s = part.image_spec;
    s.width = s.full_width = width;
    s.height = s.full_height = height;
    s.x = s.y = s.full_x = s.full_y = 0;
    part.pixels = worker.small.Reserve(static_cast<size_t>(width) * height * s.nchannels *
                                       part.memory.size());
    view = frame.LayerView();
  }

  const std::string module = ModuleLabel(ctx.session.module());
  if (ctx.classic) {
    sim::ClassicFrame classic_frame;
    classic_frame.source = &input;
    classic_frame.output = &output;
    classic_frame.values = {{1, ctx.blend}};
    classic_frame.downsample_x = PF_RationalScale{ctx.down.x_num, ctx.down.x_den};
    classic_frame.downsample_y = PF_RationalScale{ctx.down.y_num, ctx.down.y_den};
    classic_frame.width = file_width;
    classic_frame.height = file_height;
    sim::Effect& instance = ctx.session.instance(worker_index);
    if (PF_Err err = instance.RenderClassic(classic_frame)) {
      return fail(CommandFailure(module, PF_Cmd_RENDER, err, instance.shown_message()) + " for " +
                  job.in);
    }
  } else {
    const sim::SmartFrameResult r = ctx.session.instance(0).RenderSmart(input, output);
    const PF_Cmd cmd = r.pre_render ? PF_Cmd_SMART_PRE_RENDER : PF_Cmd_SMART_RENDER;
    if (PF_Err err = r.pre_render ? r.pre_render : r.render) {
      return fail(module + ": " + CommandText(cmd) + " returned error " + ErrorWordText(err) +
                  " for " + job.in);
    }
  }

  outcome->alpha = FromWorld(output, StoreOptions{associated, o.clamp_alpha}, view);

  FrameWriteOptions write;
  write.overwrite = o.force || job.replace;
  write.associated = associated;
  write.keep_date = o.keep_date;
  write.type = o.type;
  std::vector<std::string> notes;
  OIIO::TypeDesc written;
  FileError failure;
  if (!WriteFrame(job.out, frame, write, &failure, &notes, &written)) {
    if (failure.appeared && o.skip_existing && CompletedMeanwhile(job)) return kept();
    outcome->stop = failure.folder_gone || StopsTheSequence(failure.code);
    return fail(job.out + ": " + failure.text);
  }
  // An integer file holds alpha in 0..1 whatever the render gave.
  if (written != OIIO::TypeDesc::HALF && written != OIIO::TypeDesc::FLOAT) outcome->alpha = {};
  for (const std::string& note : notes) {
    outcome->notes.push_back("denoir: note: " + prefix + job.out + ": " + note);
  }
  if (outcome->alpha.count() && !job.frame) {
    outcome->notes.push_back(
        "denoir: note: " + job.out + ": " + AlphaText(outcome->alpha) +
        (o.clamp_alpha ? " had alpha outside 0..1, clamped to 0..1 (NaN kept)"
                       : " have alpha outside 0..1, which breaks \"over\"; --clamp-alpha "
                         "clamps it"));
  }

  outcome->ok = true;
  outcome->line = "denoir: " + prefix + job.in + " -> " + job.out + " (" + std::to_string(width) +
                  "x" + std::to_string(height) + ", " + module + " at " + sim::DepthName(depth) +
                  (frame.layer.name.empty() ? "" : ", layer " + frame.layer.name) + ")";
}

size_t FrameNeed(const FrameJob& job, const std::optional<int>& depth) {
  LibraryMessages held;  // a damaged file is reported by its frame
  OIIO::ImageSpec s;
  const size_t file = FrameBytes(job.in, &s, job.movie_frame());
  return FrameNeed(file, s, depth);
}

size_t FrameNeed(size_t file, const OIIO::ImageSpec& s, const std::optional<int>& depth) {
  if (!file) return 0;
  const sim::Depth d =
      depth ? static_cast<sim::Depth>(*depth) : DefaultDepth(SampleTypeOf(s.format));
  const size_t need = file + 2 * s.image_pixels() * sim::PixelSize(d);
  // The codec's buffers: OpenEXR's reader and writer keep lines for each of
  // their threads (measured 49 MiB for a 3840x2160 half frame and 91 MiB
  // for a float one with 15 threads), counted as 128 rows of the file a
  // thread, and an eighth of the frame at least.
  int threads = 1;
  OIIO::getattribute("exr_threads", threads);
  const size_t row =
      static_cast<size_t>(s.width) * static_cast<size_t>(s.nchannels) * HeldType(s.format).size();
  return need + std::max(need / 8, static_cast<size_t>(std::max(threads, 1)) * 128 * row);
}

}  // namespace denoir::cli
