#include "core/settings.hpp"

#include "core/file_io.hpp"
#include "core/settings_fields.hpp"
#include "core/settings_reader.hpp"

namespace tovrin {

std::string render_settings_json(const Settings& settings) {
  std::string out = "{";
  std::string_view separator = "\n";
  for (const SettingsField& field : kSettingsFields) {
    const auto value = written_settings_value(settings, field);
    if (!value) continue;
    out += separator;
    out += "  \"";
    out += field.key;
    out += "\": ";
    out += *value;
    separator = ",\n";
  }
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
