/*
 * Lets a game save bring the next update forward when a setting allows it, and reads and writes
 * that setting, all inside state.locked.
 */
#include "core/game_save_sync.hpp"

namespace tovrin {

Result<void> note_game_save(BridgeState& state, Clock& clock) {
  return state.locked([&](StateData& data) -> Result<void> {
    // With the option off this is still a success, and the save goes uncounted.
    if (!data.settings.sync_when_game_saves) return {};
    ++data.game_saves_seen;
    data.schedule.due_now(read_moment(clock));
    return {};
  });
}

Result<bool> get_sync_when_game_saves(CommandContext& context) {
  return context.state.locked([](StateData& data) -> Result<bool> { return data.settings.sync_when_game_saves; });
}

Result<void> set_sync_when_game_saves(CommandContext& context, bool enabled) {
  return context.state.locked([&](StateData& data) -> Result<void> {
    data.settings.sync_when_game_saves = enabled;
    return save_settings(data.settings_path, data.settings);
  });
}

}  // namespace tovrin
