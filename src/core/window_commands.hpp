#pragma once

#include <string_view>

#include "core/command_context.hpp"
#include "core/result.hpp"

namespace tovrin {

// Hides the bridge's window; it neither minimises first nor touches the tray.
Result<void> minimize_to_tray(CommandContext& context);

// The page says whether it is in the middle of a sync; the host decides what that
// means for the window's page. Always succeeds.
Result<void> report_page_activity(CommandContext& context, bool syncing);

// The page's download of the website's data failed after a good upload. The sync
// stays recorded as it was (the download is best effort); the host only notes why,
// for support. Always succeeds.
Result<void> report_download_failure(CommandContext& context, std::string_view message);

}  // namespace tovrin
