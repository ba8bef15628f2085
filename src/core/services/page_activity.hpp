#pragma once

// What the page tells the host about its own work. The host may act on it (a shell
// lets the page go only while it is idle, watches over due syncs, tells the member
// of failed syncs); hosts that do not care pass none. Every call comes on the
// command thread.

#include <cstdint>
#include <optional>
#include <string>

#include "core/release_memory.hpp"
#include "core/sync_reason.hpp"

namespace tovrin {

// One sync result as it was recorded.
struct SyncRecord {
  bool ok = false;
  std::string message;
  std::uint64_t at_unix_seconds = 0;
  SyncReason reason = SyncReason::Ok;
};

// A check of the release feed as it was recorded: the release to tell the member of
// (once per version, never a skipped one), or why the answer said nothing usable.
struct ReleaseCheckRecord {
  std::uint64_t at_unix_seconds = 0;
  std::optional<Release> to_announce;
  std::string failure;  // empty: the answer was read
};

// How a download after a good upload ended, when it wrote nothing.
enum class DownloadFailure {
  // The website serves no data document (404, nothing in the answer): nothing to write.
  NoData,
  // Anything else: the add-on's data file was not brought up to date.
  Failed,
};

class PageActivity {
 public:
  virtual ~PageActivity() = default;
  // The page started (true) or finished (false) a sync; by_member when the member
  // asked for it.
  virtual void syncing_changed(bool syncing, bool by_member) = 0;
  // The sync in progress read the SavedVariables file, this many bytes.
  virtual void saved_variables_read(std::uint64_t bytes) { (void)bytes; }
  // A sync result was recorded, after the state changed.
  virtual void sync_recorded(const SyncRecord& record) { (void)record; }
  // The download that follows a good upload failed, for this reason.
  virtual void download_failed(const std::string& message, DownloadFailure how) {
    (void)message;
    (void)how;
  }
  // The add-on's data file was written from the website's document.
  virtual void download_written() {}
  // The page handed in the release feed's answer, after the state changed.
  virtual void release_checked(const ReleaseCheckRecord& record) { (void)record; }
};

}  // namespace tovrin
