#include "core/token_commands.hpp"

#include "core/text.hpp"

namespace tovrin {
namespace {

void clear_verification(Settings& settings) {
  settings.verified_member.clear();
  settings.verified_guild.clear();
  settings.verified_at_unix_seconds.reset();
}

// A new or removed token is never verified; the page verifies and records next.
Result<void> forget_verification(CommandContext& context) {
  return context.state.locked([](StateData& state) -> Result<void> {
    clear_verification(state.settings);
    return save_settings(state.settings_path, state.settings);
  });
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

Result<void> save_token(CommandContext& context, std::string_view token) {
  const auto trimmed = text::trim(token);
  if (trimmed.empty()) return Error{"Paste the sync token a GM or Officer created for you."};
  if (text::utf16_length(trimmed) > kMaxTokenUtf16Units) {
    return Error{"Attribute 'password encoded as UTF-16' is longer than platform limit of " +
                 std::to_string(kMaxTokenUtf16Units * 2) + " chars"};
  }
  if (auto written = context.credentials.write(trimmed); !written) return written;
  return forget_verification(context);
}

Result<void> clear_token(CommandContext& context) {
  if (auto removed = context.credentials.remove(); !removed) return removed;
  return forget_verification(context);
}

Result<BridgeStatus> save_token_verification(CommandContext& context, std::string_view member_name,
                                             std::string_view guild_name) {
  auto status = context.state.locked([&](StateData& state) -> Result<BridgeStatus> {
    Settings& s = state.settings;
    s.verified_member = std::string(text::trim(member_name));
    s.verified_guild = std::string(text::trim(guild_name));
    if (s.verified_member.empty() && s.verified_guild.empty()) {
      s.verified_at_unix_seconds.reset();
    } else {
      s.verified_at_unix_seconds = context.clock.now_unix_seconds();
    }
    if (auto saved = save_settings(state.settings_path, s); !saved) return std::move(saved).take_error();
    return snapshot_status(state);
  });
  if (status) complete_status(*status, context.launch_at_login);
  return status;
}

}  // namespace tovrin
