#pragma once

// Syncing soon after the game saves its SavedVariables file. The shell watches the
// file and, once a change has settled, calls note_game_save: the next-update time
// falls due now, and the sync runs as for any due update.

#include "core/command_context.hpp"
#include "core/result.hpp"

namespace tovrin {

// A settled save of the watched file. Moves the next update to now while the option
// is on; otherwise changes nothing.
Result<void> note_game_save(BridgeState& state, Clock& clock);

Result<bool> get_sync_when_game_saves(CommandContext& context);

// Switches the option and saves the settings.
Result<void> set_sync_when_game_saves(CommandContext& context, bool enabled);

}  // namespace tovrin
