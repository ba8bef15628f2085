/*
 * Words the tray's tooltips and decides which failures earn a desktop notice. SyncFailureNotices
 * carries its counters from one result to the next, so it must see them in order, and a success
 * wipes them. StaleDataNotices keeps a separate count for downloads, cleared by a written file.
 */
#include "app/background/sync_notices.hpp"

#include "app/background/local_time.hpp"
#include "core/identity.hpp"

namespace tovrin::app {

std::string sync_tooltip(const SyncRecord& record, std::uint64_t now_unix_seconds) {
  std::string text(identity::kProductName);
  if (record.ok) return text + " \u2014 last sync at " + time_of_day_or_date(record.at_unix_seconds, now_unix_seconds);
  return text + " \u2014 sync failed: " + record.message;
}

std::string stale_data_tooltip(std::string_view why) {
  return std::string(identity::kProductName) + " \u2014 add-on data not updated: " + std::string(why);
}

bool SyncFailureNotices::should_notify(const SyncRecord& record, bool window_shown) {
  if (record.ok) {
    *this = SyncFailureNotices{};
    return false;
  }
  ++failures_in_row_;
  unreadable_in_row_ = record.reason == SyncReason::FileUnreadable ? unreadable_in_row_ + 1 : 0;
  // A file that cannot be read once is often a drive still mounting after a wake; the
  // second time in a row it is the member's to mend.
  const bool for_the_member = needs_the_member(record.reason) && (record.reason != SyncReason::FileUnreadable ||
                                                                  unreadable_in_row_ >= kUnreadableWorthTelling);
  // The counters have already moved, so two failures seen in the window and a third while hidden
  // do give a notice.
  if (window_shown) return false;
  if (for_the_member) {
    if (told_member_) return false;
    // Setting told_ as well keeps later passing failures of this run quiet.
    told_member_ = told_ = true;
    return true;
  }
  if (told_ || failures_in_row_ < kFailuresWorthTelling) return false;
  told_ = true;
  return true;
}

bool StaleDataNotices::download_failed(DownloadFailure how) {
  if (how == DownloadFailure::NoData) return false;
  ++failures_in_row_;
  // Equality makes the third failure return true and the fourth false, while stale() stays true.
  return failures_in_row_ == kFailuresWorthTelling;
}

void StaleDataNotices::download_written() { failures_in_row_ = 0; }

}  // namespace tovrin::app
