#pragma once

#include <string_view>

#include "core/command_context.hpp"
#include "core/result.hpp"
#include "core/services/page_activity.hpp"

namespace tovrin {

// Hides the bridge's window; it neither minimizes first nor touches the tray.
Result<void> minimize_to_tray(CommandContext& context);

// The page says whether it is in the middle of a sync, and whether the member asked
// for it: a sync the member asks for starts the retries afresh. The host decides
// what the rest means for the window's page. Always succeeds.
Result<void> report_page_activity(CommandContext& context, bool syncing, bool by_member);

// The page's download of the website's data failed after a good upload. The sync
// stays recorded as it was (the download is best effort); the host notes why and
// tells the member when the add-on's data goes stale. Always succeeds.
Result<void> report_download_failure(CommandContext& context, std::string_view message, DownloadFailure how);

}  // namespace tovrin
