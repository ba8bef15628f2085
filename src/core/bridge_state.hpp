#pragma once

// The bridge's one shared state behind its one lock.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/result.hpp"
#include "core/settings.hpp"

namespace tovrin {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

struct StateData {
  std::filesystem::path settings_path;
  Settings settings;
  // Facts of this run; never saved.
  std::optional<std::uint64_t> last_update_unix_seconds;
  std::uint64_t next_update_unix_seconds = 0;
  std::optional<bool> last_sync_ok;
  std::optional<std::string> last_sync_message;
  // Settled saves of the SavedVariables file the watcher has seen, and how many of
  // them the last read of the file came after: a save between the two is one that
  // the sync in progress did not upload.
  std::uint64_t game_saves_seen = 0;
  std::uint64_t game_saves_before_read = 0;
  // Whether the last read of the SavedVariables file failed.
  bool saved_variables_unreadable = false;
};

class BridgeState {
 public:
  // The first scheduled sync falls one interval after start.
  BridgeState(std::filesystem::path settings_path, Settings settings, std::uint64_t now_unix_seconds);

  BridgeState(const BridgeState&) = delete;
  BridgeState& operator=(const BridgeState&) = delete;

  // Runs fn(StateData&) under the lock and returns its Result. A poisoned lock gives
  // the poisoned-lock text without running fn. An exception escaping fn poisons the
  // lock for good (the state may be half-changed) and propagates.
  template <class Fn>
  auto locked(Fn&& fn) -> std::invoke_result_t<Fn, StateData&> {
    std::lock_guard guard(mutex_);
    if (poisoned_) return Error{kPoisonedLockText};
    try {
      return std::forward<Fn>(fn)(data_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  StateData data_;
};

// The SavedVariables path setting, copied out under the lock so that the file work
// that follows runs without it.
Result<std::string> copy_saved_variables_path(BridgeState& state);

}  // namespace tovrin
