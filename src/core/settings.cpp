#include "core/settings.hpp"

#include <nlohmann/json.hpp>

#include "core/file_io.hpp"
#include "core/settings_reader.hpp"

namespace tovrin {
namespace {

std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

}  // namespace

std::string render_settings_json(const Settings& s) {
  std::string out = "{\n";
  out += "  \"update_interval_minutes\": " + std::to_string(s.update_interval_minutes) + ",\n";
  out += "  \"api_base_url\": " + quoted(s.api_base_url) + ",\n";
  out += "  \"saved_variables_path\": " + quoted(s.saved_variables_path) + ",\n";
  out += "  \"verified_member\": " + quoted(s.verified_member) + ",\n";
  out += "  \"verified_guild\": " + quoted(s.verified_guild) + ",\n";
  out += "  \"verified_at_unix_seconds\": " +
         (s.verified_at_unix_seconds ? std::to_string(*s.verified_at_unix_seconds) : std::string("null"));
  if (!s.sync_when_game_saves) out += ",\n  \"sync_when_game_saves\": false";
  out += ",\n  \"verified_website\": " + (s.verified_website ? quoted(*s.verified_website) : std::string("null"));
  out += "\n}";
  return out;
}

Result<Settings> load_settings(const std::filesystem::path& path) {
  // A file that cannot even be queried is treated as absent: the bridge starts
  // with its defaults and writes nothing until the member changes something.
  if (!file_io::stat_file(path)) return Settings{};
  auto content = file_io::read_file(path);
  if (!content) return std::move(content).take_error();
  auto settings = parse_settings_json(*content);
  if (!settings) return settings;
  if (settings->update_interval_minutes < kMinUpdateIntervalMinutes ||
      settings->update_interval_minutes > kMaxUpdateIntervalMinutes) {
    return Error{"Saved update interval is outside the supported range."};
  }
  return settings;
}

Result<void> save_settings(const std::filesystem::path& path, const Settings& settings) {
  return file_io::replace_file(path, render_settings_json(settings));
}

Result<PreparedSettings> prepare_settings(AppPaths& paths) {
  auto home = paths.config_home();
  if (!home) return std::move(home).take_error();
  // Start-up errors reach only the standard error stream, where a bare
  // "Permission denied" would not say which file is meant.
  const auto folder = *home / file_io::path_from_utf8(identity::kAppId);
  if (auto made = file_io::create_directories(folder); !made) {
    return Error{"Cannot create the settings folder " + file_io::path_to_utf8(folder) + ": " + made.error()};
  }
  auto path = folder / file_io::path_from_utf8(identity::kSettingsFileName);
  auto settings = load_settings(path);
  if (!settings) {
    return Error{"Cannot load the settings file " + file_io::path_to_utf8(path) + ": " + settings.error()};
  }
  return PreparedSettings{std::move(path), std::move(*settings)};
}

}  // namespace tovrin
