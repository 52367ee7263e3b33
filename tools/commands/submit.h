// denoir submit: a frame sequence rendered on a Slurm farm, as one job
// array whose tasks each render a chunk of frames with --skip-existing, and
// a job after it that checks every output (denoir check). Submitting the
// same command again renders only what is not complete.
#ifndef DENOIR_TOOLS_SUBMIT_H
#define DENOIR_TOOLS_SUBMIT_H

#include <optional>
#include <string>
#include <vector>

#include "tools/render/render_options.h"

namespace denoir::cli {

struct SubmitOptions {
  RenderOptions render;                   // IN, OUT and the render's options
  std::vector<std::string> render_words;  // the same as typed, but --frames
  int chunk = 10;                         // frames per task
  std::optional<std::string> partition, time, mem;
  std::optional<int> cpus;          // per task
  std::vector<std::string> sbatch;  // further options, passed as they are
  std::string logs = "denoir-logs";
  bool dry_run = false;
};

// Plans the frames as denoir render does (the module loaded, every check
// made), then submits the frames that are not complete. Returns the exit
// status. Throws UsageError.
int RunSubmit(SubmitOptions& options);

// A word for the shell, in single quotes unless it needs none.
std::string ShellWord(const std::string& word);

// The frames cut into chunks of at most size, each as a --frames list.
std::vector<std::string> Chunks(const std::vector<long>& frames, size_t size);

}  // namespace denoir::cli

#endif
