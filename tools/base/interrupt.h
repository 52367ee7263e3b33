// Stopping a command between frames: the signals that ask for it set a flag
// that the frames' loops read.
#ifndef DENOIR_TOOLS_INTERRUPT_H
#define DENOIR_TOOLS_INTERRUPT_H

namespace denoir::cli {

// Ctrl-C, SIGTERM, SIGHUP and SIGPIPE set a flag that stops a render between
// frames; SIGXFSZ is ignored, so that a write past the file-size limit fails.
void InstallInterruptHandler();
bool Interrupted();

}  // namespace denoir::cli

#endif
