#pragma once

// What the page tells the host about its own work. The host may act on it (a shell
// lets the page go only while it is idle, tells the member of failed syncs); hosts
// that do not care pass none.

#include <cstdint>
#include <string>

namespace tovrin {

// One sync result as it was recorded.
struct SyncRecord {
  bool ok = false;
  std::string message;
  std::uint64_t at_unix_seconds = 0;
  // The sync failed because the SavedVariables file could not be read (no path set,
  // the file gone or unreadable): something only the member can put right.
  bool file_unreadable = false;
};

class PageActivity {
 public:
  virtual ~PageActivity() = default;
  // The page started (true) or finished (false) a sync. Called on the command thread.
  virtual void syncing_changed(bool syncing) = 0;
  // A sync result was recorded. Called on the command thread, after the state changed.
  virtual void sync_recorded(const SyncRecord& record) { (void)record; }
  // The download that follows a good upload failed, for this reason. Called on the
  // command thread.
  virtual void download_failed(const std::string& message) { (void)message; }
};

}  // namespace tovrin
