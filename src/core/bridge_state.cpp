/*
 * Builds the shared state from the settings and the remembered syncs, and turns it back into the
 * record kept on disk.
 */
#include "core/bridge_state.hpp"

namespace tovrin {

BridgeState::BridgeState(std::filesystem::path settings_path, Settings settings, std::uint64_t now_unix_seconds)
    : BridgeState(std::move(settings_path), std::move(settings),
                  SyncStart{{now_unix_seconds, now_unix_seconds}, {}, {}, {}}) {}

BridgeState::BridgeState(std::filesystem::path settings_path, Settings settings, SyncStart start) {
  data_.settings_path = std::move(settings_path);
  data_.schedule = SyncSchedule(std::move(start.uniform));
  data_.memory_file = std::move(start.memory_file);
  // A record that cannot be true by this clock counts as none, as an unreadable file.
  const SyncMemory memory = believed_sync_memory(std::move(start.memory), start.now.wall);
  // The refusal and the release memory carry over even when no path is set; only the last success
  // depends on one.
  data_.token_rejected = memory.token_rejected;
  data_.release = memory.release;
  // Without a file to sync there is no schedule to take up, only one to begin.
  std::optional<std::uint64_t> last_success;
  if (!settings.saved_variables_path.empty()) last_success = memory.last_success_unix_seconds;
  if (last_success) {
    data_.last_update_unix_seconds = last_success;
    data_.last_sync_ok = true;
    data_.last_sync_message = data_.last_success_message = memory.last_success_message;
    data_.last_sync_reason = SyncReason::Ok;
  }
  // Widened to 64 bits before multiplying, so a large interval cannot wrap: 30 minutes gives 1800
  // seconds. The settings are read here, before the next line moves them away.
  data_.schedule.start(start.now, std::uint64_t{settings.update_interval_minutes} * 60, last_success);
  data_.settings = std::move(settings);
}

Result<std::string> copy_saved_variables_path(BridgeState& state) {
  return state.locked([](StateData& data) -> Result<std::string> { return data.settings.saved_variables_path; });
}

SyncMemory sync_memory_of(const StateData& state) {
  SyncMemory memory;
  memory.last_success_unix_seconds = state.last_update_unix_seconds;
  // A message is kept only together with the time of its success.
  if (state.last_update_unix_seconds) memory.last_success_message = state.last_success_message;
  memory.token_rejected = state.token_rejected;
  memory.release = state.release;
  return memory;
}

// The write's result is dropped on purpose. The state is read directly, so call this from inside
// BridgeState::locked when it is the shared one.
void remember_syncs(const StateData& state) {
  if (state.memory_file) (void)write_sync_memory(*state.memory_file, sync_memory_of(state));
}

}  // namespace tovrin
