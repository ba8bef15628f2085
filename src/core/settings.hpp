#pragma once

// The values the bridge keeps between runs, and settings.json that holds them: the
// interval, the website address, the SavedVariables path, the last verification,
// and whether a save of the game starts a sync.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/identity.hpp"
#include "core/result.hpp"
#include "core/services/app_paths.hpp"

namespace tovrin {

inline constexpr std::uint32_t kMinUpdateIntervalMinutes = 1;
inline constexpr std::uint32_t kMaxUpdateIntervalMinutes = 1440;

// Each member is one key of settings.json, with its row in settings_fields.hpp.
struct Settings {
  std::uint32_t update_interval_minutes = 30;
  std::string api_base_url{identity::kDefaultApiBaseUrl};
  std::string saved_variables_path;
  std::string verified_member;
  std::string verified_guild;
  std::optional<std::uint64_t> verified_at_unix_seconds;
  bool sync_when_game_saves = true;
  // The website address the token was checked with when it was last stored or
  // verified: the page sends the token only to that address's origin. Nothing while no
  // token was stored since the bridge began without a settings file (a new bridge, or
  // one whose file was lost): a token found in the keyring then belongs to no website
  // until it is verified again.
  std::optional<std::string> verified_website;

  bool operator==(const Settings&) const = default;
};

// The file's exact layout: one key a line in the order of settings_fields.hpp,
// two-space indent, no final line break. sync_when_game_saves is written only while it
// is off. verified_website is always written, null when there is none.
std::string render_settings_json(const Settings& settings);

// Reads settings.json; a file that does not exist (or cannot be queried) gives the
// defaults, with no website for the token. A file without verified_website pins the
// token to the address the file holds: that is where its token was last used.
Result<Settings> load_settings(const std::filesystem::path& path);

// Replaces settings.json whole; on failure the previous file stays intact.
Result<void> save_settings(const std::filesystem::path& path, const Settings& settings);

struct PreparedSettings {
  std::filesystem::path path;
  Settings settings;
};

// Start-up: find and create the settings folder, then load settings.json from it.
Result<PreparedSettings> prepare_settings(AppPaths& paths);

}  // namespace tovrin
