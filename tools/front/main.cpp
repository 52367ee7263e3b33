// The denoir command line: reads it by the option table, then runs the
// command it names.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/base/interrupt.h"
#include "tools/base/library_messages.h"
#include "tools/base/process_limits.h"
#include "tools/commands/check.h"
#include "tools/commands/demo.h"
#include "tools/commands/info.h"
#include "tools/commands/submit.h"
#include "tools/front/command_line.h"
#include "tools/render/render.h"

namespace {

using namespace denoir::cli;

int Run(const CommandLine& line, Request& request) {
  switch (line.command().id) {
    case CommandId::kRender:
      InstallInterruptHandler();
      return RunRender(request.render);
    case CommandId::kSubmit:
      request.submit.render = request.render;
      request.submit.render_words = line.SharedWords();
      return RunSubmit(request.submit);
    case CommandId::kCheck:
      return RunCheck(request.check);
    case CommandId::kInfo:
      return RunInfo(request.info.module, stdout);
    case CommandId::kDemo:
      InstallInterruptHandler();
      return RunDemo(request.demo.dir, request.demo.force, stdout);
  }
  return kExitInternal;
}

}  // namespace

int main(int argc, char** argv) {
  HoldLibraryMessages();
  const Tool& tool = TheTool();
  // The image library's pools, before anything opens a file, as large as
  // the CPUs this process may use and no larger; smaller, down to none,
  // where the process cannot start that many threads.
  std::string threads_error;
  if (!LimitLibraryThreads(CpuBudget(), &threads_error)) {
    std::fprintf(stderr, "%s: %s\n", tool.name, threads_error.c_str());
    // The library's half-made pool is not taken down: nothing may wait on it.
    std::fflush(nullptr);
    std::_Exit(kExitFailed);
  }
  CommandLine line(tool);
  Request request;
  if (const auto status = line.Parse(argc, argv, &request)) return *status;
  try {
    return Run(line, request);
  } catch (const UsageError& e) {
    return line.UsageFailure(e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: internal error: %s\n", tool.name, e.what());
    return kExitInternal;
  }
}
