#pragma once

#include "core/command_context.hpp"
#include "core/result.hpp"

namespace tovrin {

// Hides the bridge's window; it neither minimises first nor touches the tray.
Result<void> minimize_to_tray(CommandContext& context);

}  // namespace tovrin
