#pragma once

// The bridge's one shared state behind its one lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/result.hpp"
#include "core/settings.hpp"
#include "core/sync_memory.hpp"
#include "core/sync_reason.hpp"
#include "core/sync_schedule.hpp"

namespace tovrin {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

struct StateData {
  std::filesystem::path settings_path;
  Settings settings;
  // The syncs: the last success and whether the website refused the token are
  // remembered in memory_file from one run to the next; the rest is this run's.
  std::optional<std::uint64_t> last_update_unix_seconds;
  std::string last_success_message;
  SyncSchedule schedule;
  std::optional<bool> last_sync_ok;
  std::optional<std::string> last_sync_message;
  std::optional<SyncReason> last_sync_reason;
  // The website refused the token (401, 403): the file is not uploaded again until a
  // token is verified or a check of the token succeeds.
  bool token_rejected = false;
  // The release feed's address (empty: the bridge never asks it) and what it said,
  // remembered in memory_file as well.
  std::string release_feed;
  ReleaseMemory release;
  // Where the remembered part goes; nothing where the system offers no state folder.
  std::optional<std::filesystem::path> memory_file;
  // Settled saves of the SavedVariables file the watcher has seen, and how many of
  // them the sync in progress had seen when it read the file (nothing until it has
  // read it): a save between its read and its result is one it did not upload.
  std::uint64_t game_saves_seen = 0;
  std::optional<std::uint64_t> game_saves_at_read;
  // Whether the last read of the SavedVariables file failed.
  bool saved_variables_unreadable = false;
  // Why the add-on data file was not brought up to date after a good upload, until
  // a data file is written again. Kept here, not in the page, because the page may be
  // released and loaded again while the window is hidden; this run's only.
  std::optional<std::string> addon_data_problem;
};

// How the syncs start: what the last run remembered, where to remember this run's,
// and the spread of the retries (empty: random).
struct SyncStart {
  Moment now;
  SyncMemory memory;
  std::optional<std::filesystem::path> memory_file;
  std::function<double()> uniform;
};

class BridgeState {
 public:
  // Nothing remembered: the first scheduled sync falls one interval after start.
  // For a clock whose steady time reads as its wall time (a test's, a benchmark's):
  // a host on the system's clock starts from read_moment instead.
  BridgeState(std::filesystem::path settings_path, Settings settings, std::uint64_t now_unix_seconds);
  // With a SavedVariables path set, a remembered success takes the schedule up where
  // it left off and is shown from the start.
  BridgeState(std::filesystem::path settings_path, Settings settings, SyncStart start);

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

// The remembered part of the state, as memory_file keeps it.
SyncMemory sync_memory_of(const StateData& state);
// Writes it where the state says; a file that cannot be written is skipped.
void remember_syncs(const StateData& state);

}  // namespace tovrin
