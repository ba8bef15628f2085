#include "core/token_commands.hpp"

#include "core/text.hpp"

namespace tovrin {
namespace {

void clear_verification(Settings& settings) {
  settings.verified_member.clear();
  settings.verified_guild.clear();
  settings.verified_at_unix_seconds.reset();
}

// The website's refusal was of the token that is gone now: syncs upload again, and
// the next failure is retried after the shortest pause.
void forget_refusal(StateData& state) {
  state.schedule.start_afresh();
  if (!state.token_rejected) return;
  state.token_rejected = false;
  remember_syncs(state);
}

// The page checks a token with the website at the stored address and then stores
// it, naming the address it checked. A member may save another address while the
// check runs (a slow website): the token must then not be tied to the new address,
// which never saw it, nor be sent there by the next sync. Nothing is stored; the
// member checks it again with the address now saved.
Result<void> refuse_a_moved_address(const StateData& state, std::optional<std::string_view> checked_website) {
  if (!checked_website || *checked_website == state.settings.api_base_url) return {};
  return Error{std::string(kAddressMovedDuringCheckText)};
}

// A new or removed token is never verified; the page verifies and records next. A
// new token belongs to the website it was checked with from now on: the address
// the caller checked, or else the stored one.
Result<void> forget_verification(CommandContext& context, bool token_stored,
                                 std::optional<std::string_view> checked_website) {
  return context.state.locked([&](StateData& state) -> Result<void> {
    clear_verification(state.settings);
    forget_refusal(state);
    if (token_stored) {
      state.settings.verified_website = std::string(checked_website.value_or(state.settings.api_base_url));
    }
    return save_settings(state.settings_path, state.settings);
  });
}

// A name as the website sent it, made safe to store and show: no bidirectional
// controls (which could make the token line read as something else), trimmed, and
// at most kMaxWebsiteNameLength characters.
std::string website_name(std::string_view name) {
  return text::shorten(text::trim(text::without_bidi_controls(name)), kMaxWebsiteNameLength);
}

}  // namespace

Result<std::optional<std::string>> get_token(CommandContext& context) {
  auto stored = context.credentials.read();
  if (!stored) return stored;
  if (*stored && !text::is_valid_utf8(**stored)) return Error{"Data is not UTF-8 encoded"};
  return stored;
}

Result<bool> has_token(CommandContext& context) {
  auto token = get_token(context);
  if (!token) return std::move(token).take_error();
  return token->has_value();
}

Result<void> save_token(CommandContext& context, std::string_view token,
                        std::optional<std::string_view> checked_website) {
  const auto trimmed = text::trim(token);
  if (trimmed.empty()) return Error{"Paste the sync token a GM or Officer created for you."};
  if (text::utf16_length(trimmed) > kMaxTokenUtf16Units) {
    return Error{"Attribute 'password encoded as UTF-16' is longer than platform limit of " +
                 std::to_string(kMaxTokenUtf16Units * 2) + " chars"};
  }
  // Looked at before the credential store is touched, so that a refusal leaves the
  // earlier token in place.
  auto same_address = context.state.locked(
      [&](StateData& state) -> Result<void> { return refuse_a_moved_address(state, checked_website); });
  if (!same_address) return same_address;
  if (auto written = context.credentials.write(trimmed); !written) return written;
  return forget_verification(context, /*token_stored=*/true, checked_website);
}

Result<void> clear_token(CommandContext& context) {
  if (auto removed = context.credentials.remove(); !removed) return removed;
  return forget_verification(context, /*token_stored=*/false, std::nullopt);
}

Result<BridgeStatus> save_token_verification(CommandContext& context, std::string_view member_name,
                                             std::string_view guild_name,
                                             std::optional<std::string_view> checked_website) {
  auto status = context.state.locked([&](StateData& state) -> Result<BridgeStatus> {
    if (auto same_address = refuse_a_moved_address(state, checked_website); !same_address) {
      return std::move(same_address).take_error();
    }
    Settings& s = state.settings;
    s.verified_member = website_name(member_name);
    s.verified_guild = website_name(guild_name);
    if (s.verified_member.empty() && s.verified_guild.empty()) {
      // The website refused the token: its names go, the website it belongs to stays.
      s.verified_at_unix_seconds.reset();
    } else {
      s.verified_at_unix_seconds = context.clock.now_unix_seconds();
      s.verified_website = std::string(checked_website.value_or(s.api_base_url));
    }
    // Recorded after the website accepted the token: it is no longer refused.
    forget_refusal(state);
    if (auto saved = save_settings(state.settings_path, s); !saved) return std::move(saved).take_error();
    return snapshot_status(state, read_moment(context.clock));
  });
  if (status) complete_status(*status, context.launch_at_login);
  return status;
}

}  // namespace tovrin
