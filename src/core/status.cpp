#include "core/status.hpp"

#include "core/text.hpp"

namespace tovrin {
namespace {

std::optional<std::string> trimmed_or_null(const std::string& name) {
  const auto trimmed = text::trim(name);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

std::uint64_t minutes_to_seconds(std::uint32_t minutes) { return std::uint64_t{minutes} * 60; }

// Takes the lock, runs change, snapshots, releases, then asks launch at login.
template <class Change>
Result<BridgeStatus> change_and_snapshot(CommandContext& context, Change&& change) {
  auto status = context.state.locked([&](StateData& state) -> Result<BridgeStatus> {
    change(state);
    return snapshot_status(state);
  });
  if (status) complete_status(*status, context.launch_at_login);
  return status;
}

}  // namespace

nlohmann::ordered_json to_json(const BridgeStatus& s) {
  nlohmann::ordered_json json;
  json["updateIntervalMinutes"] = s.update_interval_minutes;
  json["lastUpdateUnixSeconds"] = or_null(s.last_update_unix_seconds);
  json["nextUpdateUnixSeconds"] = s.next_update_unix_seconds;
  json["syncEngineReady"] = s.sync_engine_ready;
  json["apiBaseUrl"] = s.api_base_url;
  json["savedVariablesPath"] = s.saved_variables_path;
  json["lastSyncOk"] = or_null(s.last_sync_ok);
  json["lastSyncMessage"] = or_null(s.last_sync_message);
  json["autostartEnabled"] = s.autostart_enabled;
  json["verifiedMember"] = or_null(s.verified_member);
  json["verifiedGuild"] = or_null(s.verified_guild);
  json["verifiedAtUnixSeconds"] = or_null(s.verified_at_unix_seconds);
  json["verifiedWebsite"] = or_null(s.verified_website);
  return json;
}

BridgeStatus snapshot_status(const StateData& state) {
  const Settings& s = state.settings;
  BridgeStatus status;
  status.update_interval_minutes = s.update_interval_minutes;
  status.last_update_unix_seconds = state.last_update_unix_seconds;
  status.next_update_unix_seconds = state.next_update_unix_seconds;
  status.sync_engine_ready = !s.saved_variables_path.empty();
  status.api_base_url = s.api_base_url;
  status.saved_variables_path = s.saved_variables_path;
  status.last_sync_ok = state.last_sync_ok;
  status.last_sync_message = state.last_sync_message;
  status.verified_member = trimmed_or_null(s.verified_member);
  status.verified_guild = trimmed_or_null(s.verified_guild);
  status.verified_at_unix_seconds = s.verified_at_unix_seconds;
  status.verified_website = s.verified_website;
  return status;
}

void complete_status(BridgeStatus& status, LaunchAtLogin& launch_at_login) {
  const auto enabled = launch_at_login.is_enabled();
  status.autostart_enabled = enabled.ok() && *enabled;
}

Result<BridgeStatus> get_status(CommandContext& context) {
  return change_and_snapshot(context, [](StateData&) {});
}

Result<BridgeStatus> record_sync_result(CommandContext& context, bool ok, std::string message) {
  message = text::shorten(message, kMaxSyncMessageLength);
  SyncRecord record;
  auto status = change_and_snapshot(context, [&](StateData& state) {
    const auto now = context.clock.now_unix_seconds();
    record = SyncRecord{ok, message, now, !ok && state.saved_variables_unreadable};
    state.last_sync_ok = ok;
    state.last_sync_message = std::move(message);
    if (ok) {
      state.last_update_unix_seconds = now;
      state.next_update_unix_seconds = now + minutes_to_seconds(state.settings.update_interval_minutes);
    } else {
      state.next_update_unix_seconds = now + kRetryAfterFailureSeconds;
    }
    // The game saved while this sync ran: what it saved has not been uploaded yet.
    if (state.settings.sync_when_game_saves && state.game_saves_seen != state.game_saves_before_read) {
      state.next_update_unix_seconds = now;
    }
  });
  if (status && context.page_activity != nullptr) context.page_activity->sync_recorded(record);
  return status;
}

Result<void> set_update_interval(CommandContext& context, std::uint32_t minutes) {
  if (minutes < kMinUpdateIntervalMinutes || minutes > kMaxUpdateIntervalMinutes) {
    return Error{"Update interval must be between 1 and 1440 minutes."};
  }
  return context.state.locked([&](StateData& state) -> Result<void> {
    state.settings.update_interval_minutes = minutes;
    state.next_update_unix_seconds = context.clock.now_unix_seconds() + minutes_to_seconds(minutes);
    return save_settings(state.settings_path, state.settings);
  });
}

}  // namespace tovrin
