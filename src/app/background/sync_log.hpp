#pragma once

// A small log for support: one line per recorded sync result and per failure and
// recovery of the page's web process, so that "it stopped syncing last week" can be
// looked up. Never the token, never the file's contents: only the bridge's own
// messages, which say neither.
//
//   2026-12-14T14:05:09+01:00 ok Uploaded 3 characters, …
//   2026-12-14T14:35:10+01:00 failed token-rejected Token rejected by the website (revoked or expired).
//   2026-12-14T14:40:10+01:00 not-run not-run The sync did not run: the page did not answer.
//   2026-12-14T15:02:00+01:00 page The page's web process ended; the page is loaded again in 1 s.
//   2026-12-14T15:32:01+01:00 download-failed The website's answer is larger than 32 MiB.
//   2026-12-14T16:02:01+01:00 no-data Download failed (404): unknown error
//   2026-12-15T09:00:02+01:00 release Tovrin Bridge 0.2.0 is available: https://…
//   2026-12-16T09:00:02+01:00 release The release check failed: the feed answered with status 503.
//
// A failure names its reason's code after its outcome; a sync that never reached
// the website (no token stored, the page not answering) is "not-run".
//
// At its size limit the file becomes sync.log.1 (one old file kept) and a new one
// starts. Writing it never fails anything: a log that cannot be written is skipped.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/services/app_paths.hpp"
#include "core/services/page_activity.hpp"

namespace tovrin::app {

class SyncLog {
 public:
  static constexpr std::uintmax_t kRotateAtBytes = 256 * 1024;

  // The log in the bridge's folder of the user's state home; nothing is written
  // where there is none.
  static SyncLog in_state_home(AppPaths& paths);
  explicit SyncLog(std::optional<std::filesystem::path> file, std::uintmax_t rotate_at = kRotateAtBytes);

  void sync_recorded(const SyncRecord& record);
  // A line about the page itself: its process failed, it was loaded again.
  void page_event(std::uint64_t at_unix_seconds, std::string_view what);
  // The download after a good upload failed: the add-on's data file was not written.
  void download_failed(std::uint64_t at_unix_seconds, std::string_view why, DownloadFailure how);

  // A check of the release feed: a newer version told, or why the answer said nothing.
  void release_event(std::uint64_t at_unix_seconds, std::string_view what);

  const std::optional<std::filesystem::path>& file() const { return file_; }

 private:
  void append(std::uint64_t at_unix_seconds, std::string_view outcome, std::string_view message);

  std::optional<std::filesystem::path> file_;
  std::uintmax_t rotate_at_;
};

}  // namespace tovrin::app
