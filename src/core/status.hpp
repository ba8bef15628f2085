#pragma once

// The status record the page shows, and the schedule's commands.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/bridge_state.hpp"
#include "core/command_context.hpp"
#include "core/release_memory.hpp"
#include "core/result.hpp"
#include "core/settings.hpp"
#include "core/sync_reason.hpp"
#include "core/sync_schedule.hpp"

namespace tovrin {

// A recorded sync message is kept to this many characters: it goes back to the page
// at every poll, into the tray's tooltip and the sync log.
inline constexpr std::size_t kMaxSyncMessageLength = 1000;

struct BridgeStatus {
  // The settings as they were at the snapshot; the record shows those the settings
  // table names for it.
  Settings settings;
  std::optional<std::uint64_t> last_update_unix_seconds;
  std::uint64_t next_update_unix_seconds = 0;
  bool sync_engine_ready = false;
  std::optional<bool> last_sync_ok;
  std::optional<std::string> last_sync_message;
  bool autostart_enabled = false;
  bool sync_due = false;
  bool token_rejected = false;
  std::optional<SyncReason> last_sync_reason;
  std::optional<std::string> addon_data_problem;
  // The release feed's address while a check is due, and the release the page tells of
  // (release_check.hpp).
  std::optional<std::string> release_check;
  std::optional<Release> new_release;
};

// Keys in the order the page expects them, all always present.
nlohmann::ordered_json to_json(const BridgeStatus& status);

// Phase one, under the lock: everything but the launch-at-login flag.
BridgeStatus snapshot_status(const StateData& state, Moment now);
// Phase two, after the lock is released: a failing query reads as "not enabled".
void complete_status(BridgeStatus& status, LaunchAtLogin& launch_at_login);

Result<BridgeStatus> get_status(CommandContext& context);
// A failure without a reason is taken for the website's, or for the file's where the
// last read of the SavedVariables file failed.
Result<BridgeStatus> record_sync_result(CommandContext& context, bool ok, std::string message,
                                        std::optional<SyncReason> reason = std::nullopt);
Result<void> set_update_interval(CommandContext& context, std::uint32_t minutes);

}  // namespace tovrin
