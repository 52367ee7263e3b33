#include "tools/base/interrupt.h"

#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <initializer_list>

namespace denoir::cli {
namespace {

std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) { g_interrupted.store(true); }

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // A hang-up (the terminal closed) and a broken pipe (standard error read
  // by a program that has stopped, as in denoir render ... 2>&1 | head) stop
  // the render as Ctrl-C does: the frames under way are written whole and
  // the temporary files go.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
  // Past the file-size limit a write fails with EFBIG and is reported, where
  // the signal would end the process with its temporary files left behind.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool Interrupted() { return g_interrupted.load(); }

}  // namespace denoir::cli
