#pragma once

// Why a sync ended as it did. The page reports it beside its message; the retry
// rules, the notices and the tooltip decide from it, never from the message, which
// is for people.

#include <optional>
#include <string_view>

namespace tovrin {

enum class SyncReason {
  Ok,
  // The website refused the token (401): revoked, expired or mistyped.
  TokenRejected,
  // The token belongs to another guild (403).
  OtherGuild,
  // The saved address is not the website the token was verified with.
  AddressChanged,
  // The SavedVariables file could not be read (no path set, gone, unreadable).
  FileUnreadable,
  // No token is stored: the sync did not run.
  NoToken,
  // The website did not answer within the request's deadline.
  Timeout,
  // The request got no answer at all (no connection, refused, blocked).
  Unreachable,
  // The website answered with an error, a refused redirect, or too much.
  WebsiteError,
  // The website answered with a web page (a proxy's, a portal's, a maintenance page).
  WebPage,
  // One of the bridge's own commands failed during the sync.
  CommandFailed,
  // The page never reported the due sync: recorded by the bridge itself.
  NotRun,
};

// The code as the page and the sync log write it ("ok", "token-rejected", …).
std::string_view reason_code(SyncReason reason);
// Nothing for a code the bridge does not know.
std::optional<SyncReason> parse_reason_code(std::string_view code);

// Only the member can put it right: told at once rather than after a few in a row.
bool needs_the_member(SyncReason reason);

}  // namespace tovrin
