/*
 * Looks at the disk afresh on each call; the reason CompleteImage gives is dropped.
 */
#include "tools/render/frame_job.h"

#include <sys/stat.h>

#include "tools/formats/output_file.h"

namespace denoir::cli {

bool CompletedMeanwhile(const FrameJob& job) {
  struct stat st;
  std::string why;
  return stat(job.out.c_str(), &st) == 0 && CompleteImage(job.out, &why);
}

}  // namespace denoir::cli
