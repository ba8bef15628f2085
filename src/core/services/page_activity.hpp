#pragma once

// What the page tells the host about its own work. The host may act on it (a shell
// lets the page go only while it is idle); hosts that do not care pass none.

namespace tovrin {

class PageActivity {
 public:
  virtual ~PageActivity() = default;
  // The page started (true) or finished (false) a sync. Called on the command thread.
  virtual void syncing_changed(bool syncing) = 0;
};

}  // namespace tovrin
