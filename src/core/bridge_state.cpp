#include "core/bridge_state.hpp"

namespace tovrin {

BridgeState::BridgeState(std::filesystem::path settings_path, Settings settings,
                         std::uint64_t now_unix_seconds) {
  data_.settings_path = std::move(settings_path);
  data_.next_update_unix_seconds =
      now_unix_seconds + std::uint64_t{settings.update_interval_minutes} * 60;
  data_.settings = std::move(settings);
}

Result<std::string> copy_saved_variables_path(BridgeState& state) {
  return state.locked([](StateData& data) -> Result<std::string> { return data.settings.saved_variables_path; });
}

}  // namespace tovrin
