#include "tools/render/render_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <numeric>
#include <set>
#include <thread>

#include "tools/base/process_limits.h"
#include "tools/base/status.h"
#include "tools/formats/image_file.h"
#include "tools/formats/movie_file.h"
#include "tools/formats/output_file.h"
#include "tools/formats/stale_files.h"
#include "tools/render/frames.h"

namespace denoir::cli {
namespace {

namespace fs = std::filesystem;

// A path as it names a file, for comparing outputs with inputs.
std::string Identity(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? path : p.string();
}

// The frames missing between those found, at the step they share (a
// sequence rendered on twos misses no frame between its own).
void FindMissing(const std::vector<long>& found, RenderPlan* plan) {
  long step = 0;
  for (size_t i = 1; i < found.size(); ++i) step = std::gcd(step, found[i] - found[i - 1]);
  if (step == 0) return;
  for (size_t i = 1; i < found.size(); ++i) {
    if (found[i] - found[i - 1] == step) continue;
    plan->missing.push_back(FrameRun{found[i - 1] + step, found[i] - step, step});
    plan->missing_count += static_cast<size_t>((found[i] - found[i - 1]) / step - 1);
  }
}

}  // namespace

std::string FrameRunsText(const std::vector<FrameRun>& runs, size_t max_runs) {
  std::string text;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i == max_runs) return text + ",... (" + std::to_string(runs.size()) + " runs in all)";
    const FrameRun& r = runs[i];
    std::string run = std::to_string(r.first);
    if (r.last != r.first) {
      run += "-" + std::to_string(r.last);
      if (r.step != 1) run += "x" + std::to_string(r.step);
    }
    text += (text.empty() ? "" : ",") + run;
  }
  return text;
}

std::vector<FrameRun> FrameRunsOf(const std::vector<long>& frames) {
  std::vector<FrameRun> runs;
  for (long f : frames) {
    if (!runs.empty() && runs.back().last + 1 == f) {
      runs.back().last = f;
    } else {
      runs.push_back(FrameRun{f, f, 1});
    }
  }
  return runs;
}

namespace {

// The frames a --frames list names; a list that cannot be read is a usage
// error.
std::vector<long> NamedFrames(const std::string& list) {
  std::string why;
  auto frames = ParseFrameList(list, &why);
  if (!frames) throw UsageError(why);
  return std::move(*frames);
}

// Whether a name is on disk, a link to nothing included.
bool OnDisk(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A frame that --frames names and that has no input, held in the plan's runs
// of them (and among the first few for their lines) rather than as a job.
void SetAside(FrameJob job, RenderPlan* plan) {
  const long f = *job.frame;
  std::vector<FrameRun>& runs = plan->absent;
  if (!runs.empty() && f == runs.back().last + 1) {
    runs.back().last = f;
  } else {
    runs.push_back(FrameRun{f, f, 1});
  }
  if (plan->absent_first.size() < 5) plan->absent_first.push_back(std::move(job));
  ++plan->absent_count;
}

}  // namespace

bool PlanFrames(const RenderOptions& o, RenderPlan* plan, std::string* error,
                bool set_aside_absent) {
  std::string why;
  const auto in_pattern = FramePattern::ParseInput(o.input, &why);
  if (!why.empty()) throw UsageError(why);
  const long movie = in_pattern ? 0 : MovieFrames(o.input);
  // Into a single image a run of '@' is part of OUT's name.
  const auto out_pattern = FramePattern::Parse(o.output, &why, in_pattern || movie);
  if (!why.empty()) throw UsageError(why);

  if (movie) {
    if (!out_pattern) throw UsageError(o.input + ": " + MovieAsPicture(movie));
    if (std::string refusal = MovieRefusal(o.input); !refusal.empty()) {
      *error = o.input + ": " + refusal;
      return false;
    }
    std::vector<long> frames;
    if (o.frames) {
      frames = NamedFrames(*o.frames);
    } else {
      for (long f = 0; f < movie; ++f) frames.push_back(kFirstMovieFrame + f);
    }
    plan->movie_frames = movie;
    for (long f : frames) {
      FrameJob job{f, o.input, out_pattern->Path(f)};
      job.movie = true;
      if (set_aside_absent && !MovieHolds(f, movie) && !OnDisk(job.out)) {
        SetAside(std::move(job), plan);
      } else {
        plan->jobs.push_back(std::move(job));
      }
    }
    if (plan->jobs.empty()) {
      *error = o.input + ": has none of the " + std::to_string(plan->absent_count) +
               " frames --frames names (" + FrameRunsText(plan->absent) + "; " +
               MovieRangeText(movie) + ")";
      return false;
    }
    return true;
  }
  if (!in_pattern && !out_pattern) {
    if (o.frames)
      throw UsageError(
          "--frames needs a frame pattern (####, @@@@ or %04d) in IN and OUT, or a movie IN");
    plan->jobs = {FrameJob{std::nullopt, o.input, o.output}};
    return true;
  }
  if (!in_pattern) throw UsageError("OUT holds a frame pattern but IN does not");
  if (!out_pattern) {
    throw UsageError("IN holds a frame pattern, so OUT needs one too (#### or %04d)");
  }

  std::vector<long> frames;
  if (o.frames) {
    frames = NamedFrames(*o.frames);
  } else {
    frames = in_pattern->FindOnDisk();
    if (frames.empty()) {
      *error = o.input + ": no files on disk match the frame pattern (--frames names frames)";
      return false;
    }
    plan->found = FrameRun{frames.front(), frames.back(), 1};
    FindMissing(frames, plan);
  }
  // A million frames named and five on disk: the jobs are the five.
  for (long f : frames) {
    FrameJob job{f, in_pattern->InputPath(f), out_pattern->Path(f)};
    if (!set_aside_absent || !o.frames || OnDisk(job.in) || OnDisk(job.out)) {
      plan->jobs.push_back(std::move(job));
    } else {
      SetAside(std::move(job), plan);
    }
  }
  if (plan->jobs.empty()) {
    *error = o.input + ": no such file for any of the " + std::to_string(plan->absent_count) +
             " frames --frames names (" + FrameRunsText(plan->absent) + ")";
    return false;
  }
  return true;
}

bool CheckOutputs(const RenderOptions& o, RenderPlan* plan, std::vector<std::string>* errors) {
  std::vector<FrameJob>& jobs = plan->jobs;
  // Inputs by name and, for those on disk, by file: a link to an input under
  // another name is the input too.
  std::map<std::string, std::string> inputs;
  std::map<std::pair<dev_t, ino_t>, std::string> input_files;
  for (const FrameJob& j : jobs) {
    inputs.emplace(Identity(j.in), j.in);
    struct stat st;
    if (stat(j.in.c_str(), &st) == 0)
      input_files.emplace(std::make_pair(st.st_dev, st.st_ino), j.in);
  }
  std::map<std::string, std::string> outputs;
  std::vector<size_t> existing;           // jobs whose output is there (--skip-existing)
  std::set<std::string> missing_folders;  // each said once, for all its frames
  for (size_t k = 0; k < jobs.size(); ++k) {
    const FrameJob& j = jobs[k];
    const std::string prefix = FramePrefix(j);
    const std::string folder = FolderOf(j.out);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
      if (missing_folders.insert(folder).second) {
        errors->push_back((j.frame ? o.output : j.out) + ": its folder " + folder +
                          " does not exist");
      }
      continue;
    }
    const std::string id = Identity(j.out);
    const std::string* input = nullptr;
    if (auto in = inputs.find(id); in != inputs.end()) input = &in->second;
    struct stat st;
    // A link to nothing is there too: it is no complete output.
    const bool exists = stat(j.out.c_str(), &st) == 0 || lstat(j.out.c_str(), &st) == 0;
    if (input == nullptr && exists) {
      auto in = input_files.find(std::make_pair(st.st_dev, st.st_ino));
      if (in != input_files.end()) input = &in->second;
    }
    if (input) {
      errors->push_back(prefix + j.out + ": is the input " + *input +
                        "; the tool never writes over an input");
      continue;
    }
    if (!outputs.emplace(id, j.out).second) {
      errors->push_back(prefix + j.out + ": is the output of another frame as well");
      continue;
    }
    std::string why;
    if (!CheckOutputPath(j.out, o.force || o.skip_existing, &why)) {
      errors->push_back(prefix + j.out + ": " + why);
      continue;
    }
    if (o.skip_existing && exists) existing.push_back(k);
  }
  if (!errors->empty()) return false;

  // What killed renders of these outputs left behind goes first.
  std::vector<std::string> outs;
  for (const FrameJob& j : jobs) outs.push_back(j.out);
  const std::vector<std::string> removed = RemoveStaleTemporaries(outs);
  if (!removed.empty()) {
    std::string list;
    for (size_t i = 0; i < removed.size() && i < 3; ++i) list += (i ? ", " : "") + removed[i];
    if (removed.size() > 3) list += ", ...";
    plan->notes.push_back("denoir: note: removed " + std::to_string(removed.size()) +
                          (removed.size() == 1 ? " temporary file" : " temporary files") +
                          " left by a render that was killed: " + list);
  }

  if (!existing.empty()) {
    // Whole outputs are kept; the others (cut short, empty) are made again.
    std::vector<std::string> incomplete(existing.size());
    OnEveryCore(existing.size(), [&](size_t i) {
      std::string why;
      if (!CompleteImage(jobs[existing[i]].out, &why)) incomplete[i] = why.empty() ? "?" : why;
    });
    std::vector<bool> keep(jobs.size(), false);
    for (size_t i = 0; i < existing.size(); ++i) {
      FrameJob& j = jobs[existing[i]];
      if (incomplete[i].empty()) {
        keep[existing[i]] = true;
        continue;
      }
      j.replace = true;
      plan->notes.push_back("denoir: note: " + FramePrefix(j) + j.out + ": is not complete (" +
                            incomplete[i] + "); rendered again");
    }
    std::vector<FrameJob> left;
    for (size_t k = 0; k < jobs.size(); ++k) {
      if (!keep[k]) left.push_back(std::move(jobs[k]));
    }
    plan->kept = jobs.size() - left.size();
    jobs = std::move(left);
  }

  // Each folder once: one that takes no file stops the render before its
  // first frame, with one error.
  std::set<std::string> folders;
  for (const FrameJob& j : jobs) {
    const std::string folder = FolderOf(j.out);
    if (!folders.insert(folder).second) continue;
    FileError failure;
    if (!CheckFolderWritable(folder, &failure)) {
      errors->push_back((j.frame ? "" : j.out + ": ") + failure.text);
      return false;
    }
  }
  return true;
}

}  // namespace denoir::cli
