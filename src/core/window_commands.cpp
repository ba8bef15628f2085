#include "core/window_commands.hpp"

namespace tovrin {

Result<void> minimize_to_tray(CommandContext& context) {
  if (context.main_window == nullptr) return Error{"Bridge window is unavailable."};
  return context.main_window->hide();
}

}  // namespace tovrin
