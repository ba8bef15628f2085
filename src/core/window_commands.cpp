/*
 * Passes window and page requests to the services in the command context: a missing window is an
 * error, while a missing page_activity just leaves the report undelivered.
 */
#include "core/window_commands.hpp"

#include "core/status.hpp"
#include "core/text.hpp"

namespace tovrin {

Result<void> minimize_to_tray(CommandContext& context) {
  if (context.main_window == nullptr) return Error{"Bridge window is unavailable."};
  return context.main_window->hide();
}

Result<void> report_page_activity(CommandContext& context, bool syncing, bool by_member) {
  // Only the start of a sync the member asked for resets the schedule; its end, or an automatic
  // sync, leaves it alone. The reset comes before the host is told.
  if (syncing && by_member) {
    auto afresh = context.state.locked([](StateData& state) -> Result<void> {
      state.schedule.start_afresh();
      return {};
    });
    if (!afresh) return afresh;
  }
  if (context.page_activity != nullptr) context.page_activity->syncing_changed(syncing, by_member);
  return {};
}

Result<void> report_download_failure(CommandContext& context, std::string_view message, DownloadFailure how) {
  if (context.page_activity != nullptr) {
    context.page_activity->download_failed(text::shorten(message, kMaxSyncMessageLength), how);
  }
  return {};
}

}  // namespace tovrin
