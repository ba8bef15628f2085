#pragma once

#include "core/command_context.hpp"
#include "core/result.hpp"

namespace tovrin {

// Hides the bridge's window; it neither minimises first nor touches the tray.
Result<void> minimize_to_tray(CommandContext& context);

// The page says whether it is in the middle of a sync; the host decides what that
// means for the window's page. Always succeeds.
Result<void> report_page_activity(CommandContext& context, bool syncing);

}  // namespace tovrin
