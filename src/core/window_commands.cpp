/*
 * Carries out the window's and page's commands on a shared CommandContext: the window and the
 * page-activity host are reached through pointers that may be null, the stored state only inside
 * state.locked. Without a window, hiding is an error; without a host, its notice is skipped.
 */
#include "core/window_commands.hpp"

#include <string>
#include <utility>

#include "core/status.hpp"
#include "core/text.hpp"

namespace tovrin {

Result<void> minimize_to_tray(CommandContext& context) {
  if (context.main_window == nullptr) return Error{"Bridge window is unavailable."};
  return context.main_window->hide();
}

Result<void> report_page_activity(CommandContext& context, bool syncing, bool by_member) {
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
  // Shortened once, so the host and the stored problem get the same text; it is moved into the
  // state only after the host has been called.
  std::string shortened = text::shorten(message, kMaxSyncMessageLength);
  if (context.page_activity != nullptr) context.page_activity->download_failed(shortened, how);
  // Returns before the lock, so a problem stored earlier stays.
  if (how == DownloadFailure::NoData) return {};
  return context.state.locked([&](StateData& state) -> Result<void> {
    state.addon_data_problem = std::move(shortened);
    return {};
  });
}

void addon_data_written(CommandContext& context) {
  (void)context.state.locked([](StateData& state) -> Result<void> {
    state.addon_data_problem.reset();
    return {};
  });
  if (context.page_activity != nullptr) context.page_activity->download_written();
}

}  // namespace tovrin
