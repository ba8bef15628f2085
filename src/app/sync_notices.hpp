#pragma once

// What the member hears of syncs while nobody looks at the window. The bridge syncs
// for weeks hidden in the tray; a token the website revoked, a file that moved or a
// website that is down must not go unnoticed until the guild asks why the data is
// old. So the tray's tooltip always tells the last outcome, and a failure while the
// window is hidden brings one desktop notification:
//
// - at once when only the member can put it right: the token rejected, the token
//   issued for another guild, the address changed away from the token's website, a
//   SavedVariables file that cannot be read;
// - otherwise (the website unreachable, too slow, failing) once three syncs in a row
//   have failed, since one failure on a laptop waking up is nothing to tell;
// - at most once per run of failures: the next only after a sync has succeeded;
// - never while the window is shown, where the page already says it.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/services/page_activity.hpp"

namespace tovrin::app {

inline constexpr std::string_view kSyncFailedTitle = "Tovrin Bridge could not sync";

// The page's own texts for the website's refusals that need the member.
inline constexpr std::string_view kTokenRejectedMessage = "Token rejected by the website (revoked or expired).";
inline constexpr std::string_view kOtherGuildMessage = "This token was issued for a different guild.";
inline constexpr std::string_view kAddressChangedMessage =
    "The website address changed since the token was verified. Press Verify & save to use the token with this website.";

// "Tovrin Bridge — last sync at 14:05" after a success (the local time of day),
// "Tovrin Bridge — sync failed: " and the message after a failure. The tray shortens
// it to what its notification area shows.
std::string sync_tooltip(const SyncRecord& record);

class SyncFailureNotices {
 public:
  // How many failures in a row make a passing failure worth telling.
  static constexpr unsigned kFailuresWorthTelling = 3;

  // Each recorded result, in order. True when the member should be told of this one
  // now, with kSyncFailedTitle and the record's message.
  bool should_notify(const SyncRecord& record, bool window_shown);

 private:
  unsigned failures_in_row_ = 0;
  bool told_ = false;
};

}  // namespace tovrin::app
