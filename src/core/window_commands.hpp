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
// tells the member when the add-on's data goes stale. A failure (not a website that
// serves no data: the add-on's file is as up to date as the website has it) is kept
// as the status's add-on data problem until a data file is written. Fails only on a
// poisoned lock, after the host has heard.
Result<void> report_download_failure(CommandContext& context, std::string_view message, DownloadFailure how);

// The add-on data file was written from the website's document: the kept problem
// goes, and the host hears of it. The file stands whatever the lock says: a poisoned
// lock keeps the problem where no command can read it any more.
void addon_data_written(CommandContext& context);

}  // namespace tovrin
