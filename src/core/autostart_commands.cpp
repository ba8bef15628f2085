/*
 * Passes the page's launch-at-login requests to the service in the command context, asking it
 * again after a successful change.
 */
#include "core/autostart_commands.hpp"

namespace tovrin {

Result<bool> get_autostart(CommandContext& context) { return context.launch_at_login.is_enabled(); }

Result<bool> set_autostart(CommandContext& context, bool enabled) {
  auto changed = enabled ? context.launch_at_login.enable() : context.launch_at_login.disable();
  if (!changed) return std::move(changed).take_error();
  return context.launch_at_login.is_enabled();
}

}  // namespace tovrin
