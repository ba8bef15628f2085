/*
 * Words the tooltip from the latest record and decides which failures bring a notification, using
 * a failure count and a told flag that a success resets.
 */
#include "app/sync_notices.hpp"

#include "app/local_time.hpp"
#include "core/identity.hpp"

namespace tovrin::app {
namespace {

// Messages are matched by exact text, so the constants must equal the page's wording.
bool needs_the_member(const SyncRecord& record) {
  return record.file_unreadable || record.message == kTokenRejectedMessage || record.message == kOtherGuildMessage ||
         record.message == kAddressChangedMessage;
}

}  // namespace

std::string sync_tooltip(const SyncRecord& record) {
  std::string text(identity::kProductName);
  if (record.ok) return text + " \u2014 last sync at " + hours_and_minutes(to_local_time(record.at_unix_seconds));
  return text + " \u2014 sync failed: " + record.message;
}

bool SyncFailureNotices::should_notify(const SyncRecord& record, bool window_shown) {
  if (record.ok) {
    failures_in_row_ = 0;
    told_ = false;
    return false;
  }
  // Counted even while the window is shown: after two failures seen there, a third with it hidden
  // notifies.
  ++failures_in_row_;
  if (told_ || window_shown) return false;
  if (!needs_the_member(record) && failures_in_row_ < kFailuresWorthTelling) return false;
  told_ = true;
  return true;
}

}  // namespace tovrin::app
