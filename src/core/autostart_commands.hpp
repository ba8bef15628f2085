#pragma once

// Launch at login, as the page switches it.

#include "core/command_context.hpp"
#include "core/result.hpp"

namespace tovrin {

Result<bool> get_autostart(CommandContext& context);
// Returns what the service reports after the change, not simply what was asked.
Result<bool> set_autostart(CommandContext& context, bool enabled);

}  // namespace tovrin
