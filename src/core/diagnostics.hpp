#pragma once

// The diagnostics a member copies for an officer helping them: one plain-text report
// of the version, the system, the settings, the schedule and the last lines of the
// sync log, one fact a line ("Name: value"). Never the token: whether one is stored,
// and its verification record, but nothing of the token itself, and every occurrence
// of its text (in a website's message that was logged, say) reads "[token]".
//
//   Tovrin Bridge diagnostics
//   Made: 2027-01-04T10:30:42Z
//   Version: 0.1.0
//   Built for: Linux x86_64
//   Operating system: …            (the system report's facts, a line each)
//   Tray host: yes                 (the shell's facts, or "Shell: none in this process")
//   Website address: https://guild.example.com
//   …
//   Sync log: /home/ann/.local/state/com.tovrin.bridge/sync.log (the last 2 lines follow)
//     2026-12-14T14:05:09+01:00 ok Uploaded 3 characters.
//     2026-12-14T14:35:10+01:00 failed token-rejected Token rejected by the website (revoked or expired).
//
// A file that is missing or cannot be read (state.json, the sync log) is a line
// saying so, never a failure of the report.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/command_context.hpp"
#include "core/result.hpp"

namespace tovrin {

// The sync log's lines the report carries, the newest last; where the log holds fewer
// (it was just rotated), the rest come from the old file before it.
inline constexpr std::size_t kDiagnosticsLogLines = 50;
// A sync log larger than this is not read (the bridge's own rotates at 256 KiB).
inline constexpr std::uintmax_t kMaxDiagnosticsLogBytes = 1024 * 1024;
// What stands in the report where the token's text was.
inline constexpr std::string_view kTokenPlaceholder = "[token]";

Result<std::string> get_diagnostics(CommandContext& context);

// text with every occurrence of secret replaced by the placeholder (an empty secret
// changes nothing).
std::string without_secret(std::string_view text, std::string_view secret);

}  // namespace tovrin
