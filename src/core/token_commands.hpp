#pragma once

// The member's sync token in the credential store, and the record of its last
// verification kept in the settings.

#include <optional>
#include <string>
#include <string_view>

#include "core/command_context.hpp"
#include "core/result.hpp"
#include "core/status.hpp"

namespace tovrin {

// The credential store's limit, in UTF-16 code units, on every platform.
inline constexpr std::size_t kMaxTokenUtf16Units = 1280;
// A member's or guild's name from the website is kept to this many characters.
inline constexpr std::size_t kMaxWebsiteNameLength = 100;

// The answer of save_token and save_token_verification when the address the page
// checked the token with (checked_website) is no longer the stored one.
inline constexpr std::string_view kAddressMovedDuringCheckText =
    "The website address changed while the token was being checked. Press Verify & save to check it with the "
    "address saved now.";

Result<bool> has_token(CommandContext& context);
Result<std::optional<std::string>> get_token(CommandContext& context);
// The token becomes the website's it was checked with: checked_website, which must
// still be the stored address, or without it the stored address.
Result<void> save_token(CommandContext& context, std::string_view token,
                        std::optional<std::string_view> checked_website);
Result<void> clear_token(CommandContext& context);
Result<BridgeStatus> save_token_verification(CommandContext& context, std::string_view member_name,
                                             std::string_view guild_name,
                                             std::optional<std::string_view> checked_website);

}  // namespace tovrin
