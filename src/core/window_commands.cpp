#include "core/window_commands.hpp"

#include "core/status.hpp"
#include "core/text.hpp"

namespace tovrin {

Result<void> minimize_to_tray(CommandContext& context) {
  if (context.main_window == nullptr) return Error{"Bridge window is unavailable."};
  return context.main_window->hide();
}

Result<void> report_page_activity(CommandContext& context, bool syncing) {
  if (context.page_activity != nullptr) context.page_activity->syncing_changed(syncing);
  return {};
}

Result<void> report_download_failure(CommandContext& context, std::string_view message) {
  if (context.page_activity != nullptr) {
    context.page_activity->download_failed(text::shorten(message, kMaxSyncMessageLength));
  }
  return {};
}

}  // namespace tovrin
