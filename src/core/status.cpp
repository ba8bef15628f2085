#include "core/status.hpp"

#include "core/release_check.hpp"
#include "core/settings_fields.hpp"
#include "core/text.hpp"

namespace tovrin {
namespace {

using OrderedJson = nlohmann::ordered_json;

template <class T>
OrderedJson or_null(const std::optional<T>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// One key of the status record: a setting, named and shown as its row in the settings
// table says, or one of the state's values.
struct StatusKey {
  std::string_view setting;  // the key in settings.json
  std::string_view name;
  OrderedJson (*value)(const BridgeStatus&) = nullptr;
};

constexpr StatusKey from_settings(std::string_view key) { return {key, {}, nullptr}; }
constexpr StatusKey from_state(std::string_view name, OrderedJson (*value)(const BridgeStatus&)) {
  return {{}, name, value};
}

// The record in the order the page receives it.
constexpr StatusKey kStatusRecord[] = {
    from_settings("update_interval_minutes"),
    from_state("lastUpdateUnixSeconds", [](const BridgeStatus& s) { return or_null(s.last_update_unix_seconds); }),
    from_state("nextUpdateUnixSeconds", [](const BridgeStatus& s) { return OrderedJson(s.next_update_unix_seconds); }),
    from_state("syncEngineReady", [](const BridgeStatus& s) { return OrderedJson(s.sync_engine_ready); }),
    from_settings("api_base_url"),
    from_settings("saved_variables_path"),
    from_state("lastSyncOk", [](const BridgeStatus& s) { return or_null(s.last_sync_ok); }),
    from_state("lastSyncMessage", [](const BridgeStatus& s) { return or_null(s.last_sync_message); }),
    from_state("autostartEnabled", [](const BridgeStatus& s) { return OrderedJson(s.autostart_enabled); }),
    from_settings("verified_member"),
    from_settings("verified_guild"),
    from_settings("verified_at_unix_seconds"),
    from_settings("verified_website"),
    from_state("syncDue", [](const BridgeStatus& s) { return OrderedJson(s.sync_due); }),
    from_state("tokenRejected", [](const BridgeStatus& s) { return OrderedJson(s.token_rejected); }),
    from_state("lastSyncReason",
               [](const BridgeStatus& s) {
                 return s.last_sync_reason ? OrderedJson(reason_code(*s.last_sync_reason)) : OrderedJson(nullptr);
               }),
    from_state("addonDataProblem", [](const BridgeStatus& s) { return or_null(s.addon_data_problem); }),
    from_state("releaseCheck", [](const BridgeStatus& s) { return or_null(s.release_check); }),
    from_state("newRelease", [](const BridgeStatus& s) { return release_json(s.new_release); }),
};

constexpr bool each_shown_setting_has_one_place() {
  for (const SettingsField& field : kSettingsFields) {
    int places = 0;
    for (const StatusKey& key : kStatusRecord) places += key.setting == field.key ? 1 : 0;
    if (places != (field.status.name.empty() ? 0 : 1)) return false;
  }
  for (const StatusKey& key : kStatusRecord) {
    if (!key.setting.empty() && !settings_field_index(key.setting)) return false;
  }
  return true;
}
static_assert(each_shown_setting_has_one_place(),
              "a setting with a name in the status record takes exactly one place in kStatusRecord");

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

nlohmann::ordered_json to_json(const BridgeStatus& status) {
  OrderedJson json;
  for (const StatusKey& key : kStatusRecord) {
    if (key.setting.empty()) {
      json[std::string(key.name)] = key.value(status);
      continue;
    }
    const SettingsField& field = kSettingsFields[*settings_field_index(key.setting)];
    json[std::string(field.status.name)] = settings_record_value(status.settings, field, field.status.shown);
  }
  return json;
}

BridgeStatus snapshot_status(const StateData& state, Moment now) {
  BridgeStatus status;
  status.settings = state.settings;
  status.last_update_unix_seconds = state.last_update_unix_seconds;
  status.next_update_unix_seconds = state.schedule.due_unix_seconds(now);
  status.sync_due = state.schedule.is_due(now);
  status.token_rejected = state.token_rejected;
  status.last_sync_reason = state.last_sync_reason;
  status.sync_engine_ready = !state.settings.saved_variables_path.empty();
  status.last_sync_ok = state.last_sync_ok;
  status.last_sync_message = state.last_sync_message;
  status.addon_data_problem = state.addon_data_problem;
  status.release_check = release_check_due(state, now.wall);
  status.new_release = release_to_show(state);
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
