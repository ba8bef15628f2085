/*
 * Translates sync outcomes to their written codes and back through one shared table, so that both
 * directions agree, and picks out the outcomes that call for the member. The table is searched row
 * by row.
 */
#include "core/sync_reason.hpp"

#include <array>
#include <utility>

namespace tovrin {
namespace {

// The row count is written out: with fewer rows than it says, the rest would be {Ok, ""}, and an
// empty code would parse as Ok.
constexpr std::array<std::pair<SyncReason, std::string_view>, 12> kCodes{{
    {SyncReason::Ok, "ok"},
    {SyncReason::TokenRejected, "token-rejected"},
    {SyncReason::OtherGuild, "other-guild"},
    {SyncReason::AddressChanged, "address-changed"},
    {SyncReason::FileUnreadable, "file-unreadable"},
    {SyncReason::NoToken, "no-token"},
    {SyncReason::Timeout, "timeout"},
    {SyncReason::Unreachable, "unreachable"},
    {SyncReason::WebsiteError, "website-error"},
    {SyncReason::WebPage, "web-page"},
    {SyncReason::CommandFailed, "command-failed"},
    {SyncReason::NotRun, "not-run"},
}};

}  // namespace

std::string_view reason_code(SyncReason reason) {
  for (const auto& [known, code] : kCodes) {
    if (known == reason) return code;
  }
  // Reached only by a value without a row in kCodes.
  return "website-error";
}

std::optional<SyncReason> parse_reason_code(std::string_view code) {
  for (const auto& [reason, known] : kCodes) {
    if (known == code) return reason;
  }
  return std::nullopt;
}

bool needs_the_member(SyncReason reason) {
  switch (reason) {
    case SyncReason::TokenRejected:
    case SyncReason::OtherGuild:
    case SyncReason::AddressChanged:
    case SyncReason::FileUnreadable:
    case SyncReason::NoToken:
      return true;
    // A new reason lands here unless it is listed above.
    default:
      return false;
  }
}

}  // namespace tovrin
