// What the tool answers: its exit statuses, and the error that makes a
// command line's usage failure. Every command's layer includes this one.
#ifndef DENOIR_TOOLS_STATUS_H
#define DENOIR_TOOLS_STATUS_H

#include <stdexcept>

namespace denoir::cli {

// Exit statuses of the tool.
enum ExitStatus {
  kExitOk = 0,
  kExitFailed = 1,    // bad input, a failed frame or module command
  kExitUsage = 2,     // the command line itself is wrong
  kExitInternal = 3,  // the host's ledger caught a misuse
  kExitInterrupted = 130,
};

// A command line that cannot be carried out as given; the caller prints it
// with the usage line and exits with kExitUsage.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace denoir::cli

#endif
