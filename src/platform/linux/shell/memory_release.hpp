#pragma once

// Hands memory the process no longer uses back to the system, for a process that is
// about to sit idle for a long while.

namespace tovrin::linux_shell {

// Returns the heap's free pages (malloc_trim) and pages out the file-backed pages of
// this process alone: the code and read-only data of the libraries it loaded, the
// web engine's above all, which an idle bridge does not run. Nothing is lost: a page
// that is needed again is read back in from its file, as after any reclaim by the
// kernel. Pages that other processes share stay where they are.
void return_idle_memory();

}  // namespace tovrin::linux_shell
