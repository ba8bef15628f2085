#pragma once

// What the member hears of syncs while nobody looks at the window. The bridge syncs
// for weeks hidden in the tray; a token the website revoked, a file that moved or a
// website that is down must not go unnoticed until the guild asks why the data is
// old. So the tray's tooltip always tells the last outcome, and a failure while the
// window is hidden brings one desktop notification:
//
// - at once when only the member can put it right (the reason says so: the token
//   rejected or of another guild, the address changed away from the token's
//   website, no token stored), and for a SavedVariables file that cannot be read at
//   the second such result in a row (the first may be a drive still mounting);
// - otherwise (the website unreachable, too slow, failing, the page not answering)
//   once three syncs in a row have failed, since one failure on a laptop waking up
//   is nothing to tell;
// - at most once per run of failures, the next only after a sync has succeeded; but
//   a run told for passing failures that turns into one the member must mend gets
//   that one notice too;
// - never while the window is shown, where the page already says it.
//
// The add-on's data goes stale the same way, quietly: the upload succeeds but the
// download after it keeps failing. Three such failures in a row (a website that
// serves no data at all does not count) are told like a failed sync, once, until a
// download writes the data file again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/services/page_activity.hpp"

namespace tovrin::app {

inline constexpr std::string_view kSyncFailedTitle = "Tovrin Bridge could not sync";
inline constexpr std::string_view kDataStaleTitle = "Tovrin Bridge could not update the add-on's data";
// The page host's program could not be started: the window and the syncs wait for it.
inline constexpr std::string_view kCannotShowTitle = "Tovrin Bridge cannot open its window";
inline constexpr std::string_view kReinstallText = "reinstall Tovrin Bridge";

// "Tovrin Bridge — last sync at 14:05" after a success (the local time of day, with
// the date when it was not today), "Tovrin Bridge — sync failed: " and the message
// after a failure. The tray shortens it to what its notification area shows.
std::string sync_tooltip(const SyncRecord& record, std::uint64_t now_unix_seconds);
// "Tovrin Bridge — add-on data not updated: " and why.
std::string stale_data_tooltip(std::string_view why);

class SyncFailureNotices {
 public:
  // How many failures in a row make a passing failure worth telling.
  static constexpr unsigned kFailuresWorthTelling = 3;
  // How many unreadable files in a row make it the member's to mend.
  static constexpr unsigned kUnreadableWorthTelling = 2;

  // Each recorded result, in order. True when the member should be told of this one
  // now, with kSyncFailedTitle and the record's message.
  bool should_notify(const SyncRecord& record, bool window_shown);

 private:
  unsigned failures_in_row_ = 0;
  unsigned unreadable_in_row_ = 0;
  bool told_ = false;         // anything told in this run
  bool told_member_ = false;  // a failure the member must mend told in this run
};

// Counts the downloads that wrote nothing.
class StaleDataNotices {
 public:
  static constexpr unsigned kFailuresWorthTelling = 3;

  // A download failed. True the first time a run of them is worth telling: the
  // tooltip then says so, and a notice tells the member unless the window is shown.
  bool download_failed(DownloadFailure how);
  void download_written();
  bool stale() const { return failures_in_row_ >= kFailuresWorthTelling; }

 private:
  unsigned failures_in_row_ = 0;
};

}  // namespace tovrin::app
