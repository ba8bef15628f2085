#pragma once

// Shared pieces of the core tests: a temporary folder per test, a settable clock,
// and a command context over in-memory services.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/bridge_state.hpp"
#include "core/command_context.hpp"
#include "core/result.hpp"
#include "core/services/clock.hpp"
#include "core/services/main_window.hpp"
#include "platform/memory/memory_credential_store.hpp"
#include "platform/memory/memory_launch_at_login.hpp"

namespace tovrin::testing {

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t start) : now(start) {}
  std::uint64_t now_unix_seconds() override { return now; }
  // Moving now moves the steady clock with it; step_wall moves only the wall clock.
  std::uint64_t steady_seconds() override { return now + steady_offset; }
  void step_wall(std::int64_t seconds) {
    now = static_cast<std::uint64_t>(static_cast<std::int64_t>(now) + seconds);
    steady_offset -= static_cast<std::uint64_t>(seconds);
  }
  std::uint64_t now;
  std::uint64_t steady_offset = 0;  // wraps; only the sum counts
};

// Both clocks kept in milliseconds and read in whole seconds, ticking over at
// different moments of each second as a system's two clocks do: read a moment apart,
// the difference of their whole seconds flickers by one.
class TickingClock final : public Clock {
 public:
  TickingClock(std::uint64_t wall_start_ms, std::uint64_t steady_start_ms)
      : wall_ms(wall_start_ms), steady_ms(steady_start_ms) {}
  std::uint64_t now_unix_seconds() override { return wall_ms / 1000; }
  std::uint64_t steady_seconds() override { return steady_ms / 1000; }
  void advance_ms(std::uint64_t ms) {
    wall_ms += ms;
    steady_ms += ms;
  }
  // Sets the wall clock that many seconds on (back when negative); the steady one stays.
  void step_wall(std::int64_t seconds) {
    wall_ms = static_cast<std::uint64_t>(static_cast<std::int64_t>(wall_ms) + seconds * 1000);
  }
  std::uint64_t wall_ms;
  std::uint64_t steady_ms;
};

class FakeWindow final : public MainWindow {
 public:
  Result<void> hide() override {
    if (hide_failure) return Error{*hide_failure};
    hidden = true;
    return {};
  }
  bool hidden = false;
  std::optional<std::string> hide_failure;
};

void write_bytes(const std::filesystem::path& path, std::string_view bytes);
// Moves a file's or folder's last write that many minutes back (links followed).
void age_by_minutes(const std::filesystem::path& path, int minutes);
std::string read_bytes(const std::filesystem::path& path);

// A whole bridge over in-memory services, its settings file in a temporary folder.
struct Bridge {
  explicit Bridge(Settings settings = {}, std::uint64_t now = 1'700'000'000);

  // Runs a command with args given as JSON text ("" for none).
  Result<nlohmann::ordered_json> run(std::string_view name, std::string_view args_json = "{}");

  TempDir dir;
  ManualClock clock;
  // Where in its ±20 % each spread retry falls: 0 the shortest, 1 the longest.
  double spread = 0.5;
  MemoryCredentialStore credentials;
  MemoryLaunchAtLogin launch_at_login;
  FakeWindow window;
  std::unique_ptr<BridgeState> state;
  CommandContext context;
  std::filesystem::path settings_path() const { return dir / "settings.json"; }
  std::filesystem::path memory_path() const { return dir / "state" / "state.json"; }
};

}  // namespace tovrin::testing
