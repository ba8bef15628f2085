#include "core/sync_config.hpp"

#include <algorithm>

#include "core/identity.hpp"
#include "core/saved_variables_path.hpp"
#include "core/settings_fields.hpp"
#include "core/text.hpp"

namespace tovrin {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text begins with prefix (lower case) in any case of ASCII letters.
bool begins_with_any_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char c) { return p == ascii_lower(c); });
}

// The path as stored: trimmed, and refused when it holds a NUL.
Result<std::string> stored_path(std::string_view saved_variables_path) {
  std::string path(text::trim(saved_variables_path));
  if (auto checked = check_saved_variables_path_has_no_nul(path); !checked) return std::move(checked).take_error();
  return path;
}

// A new connection deserves the shortest retry again.
Result<void> store_connection(CommandContext& context, std::optional<std::string> url, std::string path) {
  return context.state.locked([&](StateData& state) -> Result<void> {
    if (url) state.settings.api_base_url = std::move(*url);
    state.settings.saved_variables_path = std::move(path);
    state.schedule.start_afresh();
    return save_settings(state.settings_path, state.settings);
  });
}

}  // namespace

nlohmann::ordered_json to_json(const SyncConfig& config) {
  nlohmann::ordered_json json;
  for (const SettingsField& field : kSettingsFields) {
    if (field.connection.name.empty()) continue;
    json[std::string(field.connection.name)] = settings_record_value(config.settings, field, field.connection.shown);
  }
  return json;
}

Result<std::string> normalize_api_base_url(std::string_view address) {
  const auto trimmed = text::trim(address);
  if (trimmed.empty()) return std::string(identity::kDefaultApiBaseUrl);
  if (text::contains_white_space(trimmed)) return Error{"The website address cannot contain spaces."};

  std::string url(trimmed);
  // Browsers read a scheme in any case: "HTTPS://" typed in capitals is https, where
  // taking it for a host name would send the token in plain text to a host called
  // "https". The scheme is stored in lower case, as a browser writes it.
  bool has_scheme = false;
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (begins_with_any_case(url, scheme)) {
      url.replace(0, scheme.size(), scheme);
      has_scheme = true;
      break;
    }
  }
  if (!has_scheme) url.insert(0, "http://");
  while (!url.empty() && url.back() == '/') url.pop_back();

  const auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos || scheme_end + 3 >= url.size()) {
    return Error{"Enter a website URL or IP address, for example " + std::string(identity::kExampleWebAddress) +
                 " or " + std::string(identity::kExampleIpAddress) + "."};
  }
  return url;
}

Result<SyncConfig> get_sync_config(CommandContext& context) {
  return context.state.locked([](StateData& state) -> Result<SyncConfig> { return SyncConfig{state.settings}; });
}

Result<void> save_sync_config(CommandContext& context, std::string_view api_base_url,
                              std::string_view saved_variables_path) {
  auto url = normalize_api_base_url(api_base_url);
  if (!url) return std::move(url).take_error();
  auto path = stored_path(saved_variables_path);
  if (!path) return std::move(path).take_error();
  return store_connection(context, std::move(*url), std::move(*path));
}

Result<void> save_saved_variables_path(CommandContext& context, std::string_view saved_variables_path) {
  auto path = stored_path(saved_variables_path);
  if (!path) return std::move(path).take_error();
  return store_connection(context, std::nullopt, std::move(*path));
}

}  // namespace tovrin
