#include "core/window_commands.hpp"

namespace tovrin {

Result<void> minimize_to_tray(CommandContext& context) {
  if (context.main_window == nullptr) return Error{"Bridge window is unavailable."};
  return context.main_window->hide();
}

Result<void> report_page_activity(CommandContext& context, bool syncing) {
  if (context.page_activity != nullptr) context.page_activity->syncing_changed(syncing);
  return {};
}

}  // namespace tovrin
