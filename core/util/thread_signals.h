#pragma once

namespace tirov {
namespace util {

// Keeps SIGXFSZ off the calling thread, which must be one the module started (a worker), never a
// thread of the browser. A write past the process's file-size limit (RLIMIT_FSIZE) raises
// SIGXFSZ at the writing thread, and its default action ends the process: the browser with the
// save. Ignoring it process-wide is the browser's choice, not a module's, so the module decides
// only for its own threads. Blocked there, the signal stays pending on that thread until it ends
// (it is never unblocked), and the write fails with EFBIG, which a save reports as a failed write
// and cleans up after (its temporary file removed). Checking the limit before each write instead
// would race with a change of the limit and miss the other writes of those threads (the log).
// Threads started from such a thread (PortAudio's, libcurl's) inherit the mask.
void block_file_size_signal();

}  // namespace util
}  // namespace tirov
