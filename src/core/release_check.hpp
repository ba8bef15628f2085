#pragma once

// The release notice's commands. The page fetches the release feed (a JSON object in
// the shape of a GitHub "latest release" answer) at most once a day and hands its
// answer here; the core reads it, compares the version with its own, remembers the
// check and decides whether the member is told. Nothing is ever downloaded or run:
// the member reads the release page in their own browser and installs it themselves.
//
// The answer is taken only as a 200 whose body (at most 1 MiB) is a JSON object with
// a text `tag_name` that is a version ("v1.2.3" or "1.2.3") and a text `html_url`
// that release_page_allowed takes; `draft` or `prerelease` true makes it a release the
// bridge ignores. Anything else tells the member nothing and leaves one line in the
// sync log (through PageActivity::release_checked).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/bridge_state.hpp"
#include "core/command_context.hpp"
#include "core/release_memory.hpp"
#include "core/result.hpp"

namespace tovrin {

// How often the feed is asked.
inline constexpr std::uint64_t kReleaseCheckEverySeconds = 24 * 60 * 60;
// The largest answer that is read; the page stops reading there too.
inline constexpr std::size_t kMaxReleaseAnswerBytes = 1024 * 1024;

// What the page got from the feed: an HTTP status and the body, or, where no answer
// could be read (no answer within the deadline, too large, unreachable, redirected
// elsewhere), the page's words for why.
struct ReleaseAnswer {
  int status = 0;
  std::string body;
  std::optional<std::string> failure;
};

// The release the answer names, nothing for a draft or a pre-release, or why the
// answer says nothing usable (the words follow "The release check failed: ").
Result<std::optional<Release>> read_release_answer(int status, std::string_view body, std::string_view feed);

// Whether the bridge has its own version below release's.
bool newer_than_this_bridge(const Release& release);

// The status record's two keys: the feed's address while a check is due (once a day,
// and at once when the last check lies over a day ahead of the clock), else nothing;
// and the release the page tells of: one newer than this bridge, not skipped, whose
// page is allowed for the feed set now.
std::optional<std::string> release_check_due(const StateData& state, std::uint64_t now_unix_seconds);
std::optional<Release> release_to_show(const StateData& state);
nlohmann::ordered_json release_json(const std::optional<Release>& release);

// check_release: reads the answer, remembers the check (a failed one too, so the feed
// is asked again only the next day), and tells the member of a newer version once.
// Replies with what release_to_show says now.
Result<std::optional<Release>> check_release(CommandContext& context, const ReleaseAnswer& answer);
// skip_release: the member never hears of this version again; a newer one is told.
Result<std::optional<Release>> skip_release(CommandContext& context, std::string_view version);
// open_release_page: the page of the release release_to_show names, in the member's
// browser. The page never names the address itself.
Result<void> open_release_page(CommandContext& context);

}  // namespace tovrin
