#pragma once

// What the member hears of a newer release: one desktop notice per version (the core
// decides which check announces it), whose click opens the release page in the
// member's browser, and a line in the sync log. A check that read nothing usable is
// only logged. Nothing is downloaded or installed: the member does that.

#include <string>
#include <string_view>

#include "core/release_memory.hpp"

namespace tovrin::app {

inline constexpr std::string_view kReleaseNoticeBody = "Click to open its release page in your browser.";
// The click's action, where the desktop shows it as a button.
inline constexpr std::string_view kReleaseNoticeAction = "Open the release page";

// "Tovrin Bridge 1.4.0 is available"
std::string release_notice_title(const Release& release);
// The sync log's line: "Tovrin Bridge 1.4.0 is available: https://…".
std::string release_log_line(const Release& release);

}  // namespace tovrin::app
