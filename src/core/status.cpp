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
    const Moment now = read_moment(context.clock);
    if (auto changed = change(state, now); !changed) return std::move(changed).take_error();
    return snapshot_status(state, now);
  });
  if (status) complete_status(*status, context.launch_at_login);
  return status;
}

// The reason a result is recorded with: a success is always ok, a failure never is.
SyncReason settled_reason(const StateData& state, bool ok, std::optional<SyncReason> reported) {
  if (ok) return SyncReason::Ok;
  if (!reported || *reported == SyncReason::Ok) {
    return state.saved_variables_unreadable ? SyncReason::FileUnreadable : SyncReason::WebsiteError;
  }
  // A file the game was writing just then is read again next time: nothing for the
  // member to do.
  if (*reported == SyncReason::FileUnreadable && !state.saved_variables_unreadable) return SyncReason::CommandFailed;
  return *reported;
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
  json["syncDue"] = s.sync_due;
  json["tokenRejected"] = s.token_rejected;
  json["lastSyncReason"] =
      s.last_sync_reason ? nlohmann::ordered_json(reason_code(*s.last_sync_reason)) : nlohmann::ordered_json(nullptr);
  return json;
}

BridgeStatus snapshot_status(const StateData& state, Moment now) {
  const Settings& s = state.settings;
  BridgeStatus status;
  status.update_interval_minutes = s.update_interval_minutes;
  status.last_update_unix_seconds = state.last_update_unix_seconds;
  status.next_update_unix_seconds = state.schedule.due_unix_seconds(now);
  status.sync_due = state.schedule.is_due(now);
  status.token_rejected = state.token_rejected;
  status.last_sync_reason = state.last_sync_reason;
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
  return change_and_snapshot(context, [](StateData&, Moment) -> Result<void> { return {}; });
}

Result<BridgeStatus> record_sync_result(CommandContext& context, bool ok, std::string message,
                                        std::optional<SyncReason> reason) {
  message = text::shorten(message, kMaxSyncMessageLength);
  SyncRecord record;
  auto status = change_and_snapshot(context, [&](StateData& state, Moment now) -> Result<void> {
    const SyncReason settled = settled_reason(state, ok, reason);
    const std::uint64_t interval = minutes_to_seconds(state.settings.update_interval_minutes);
    record = SyncRecord{ok, message, now.wall, settled};
    const SyncMemory remembered = sync_memory_of(state);
    state.last_sync_ok = ok;
    state.last_sync_message = std::move(message);
    state.last_sync_reason = settled;
    switch (settled) {
      case SyncReason::Ok:
        state.last_update_unix_seconds = now.wall;
        state.last_success_message = *state.last_sync_message;
        state.token_rejected = false;
        state.schedule.succeeded(now, interval);
        break;
      case SyncReason::NoToken:
        state.schedule.not_run_for_member(now, interval);
        break;
      default:
        state.schedule.failed(now, interval);
        break;
    }
    if (settled == SyncReason::TokenRejected || settled == SyncReason::OtherGuild) state.token_rejected = true;
    if (settled == SyncReason::TokenRejected) {
      // The website no longer accepts the token: its verification goes, the token and
      // the website it belongs to stay, so the member sees it needs a new check rather
      // than a missing token. The result stands even where the settings cannot be
      // saved: it happened, and the schedule must move on.
      Settings& s = state.settings;
      if (!s.verified_member.empty() || !s.verified_guild.empty() || s.verified_at_unix_seconds) {
        s.verified_member.clear();
        s.verified_guild.clear();
        s.verified_at_unix_seconds.reset();
        (void)save_settings(state.settings_path, s);
      }
    }
    // The game saved after this sync read the file: what it saved has not been
    // uploaded yet. A sync that never read it (the page never answered) uploaded no
    // save at all; its retry, on the schedule's terms, takes them, or a page that
    // never answers would be asked again at once every time it was given up on.
    if (state.settings.sync_when_game_saves && state.game_saves_at_read &&
        state.game_saves_seen != *state.game_saves_at_read) {
      state.schedule.due_now(now);
    }
    state.game_saves_at_read.reset();
    if (sync_memory_of(state) != remembered) remember_syncs(state);
    return {};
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
    state.schedule.restart(read_moment(context.clock), minutes_to_seconds(minutes));
    return save_settings(state.settings_path, state.settings);
  });
}

}  // namespace tovrin
