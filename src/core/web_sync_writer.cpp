/*
 * Locates the data file, renders the document and replaces the file, in that order, so a missing
 * setting or folder ends the command before any text is rendered. Each failure is returned as an
 * Error for the caller to show.
 */
#include "core/web_sync_writer.hpp"

#include <filesystem>
#include <utility>

#include "core/file_io.hpp"
#include "core/saved_variables_path.hpp"
#include "core/text.hpp"
#include "core/web_sync_location.hpp"
#include "core/web_sync_lua.hpp"

namespace tovrin {
Result<std::string> web_sync_data_path(BridgeState& state, const PathStyle& style) {
  auto setting = copy_saved_variables_path(state);
  if (!setting) return std::move(setting).take_error();

  // Trimmed before the test so that a setting of blanks alone counts as unset.
  const std::string_view saved_variables_path = text::trim(*setting);
  if (saved_variables_path.empty()) return Error{"Set the SavedVariables file path first."};
  // Only a hand-edited settings file can hold one; save_sync_config refuses it.
  if (auto checked = check_saved_variables_path_has_no_nul(saved_variables_path); !checked) {
    return std::move(checked).take_error();
  }

  auto location = locate_web_sync_data(saved_variables_path, style);
  if (!location) {
    return Error{"Could not find the WTF folder above the SavedVariables path, so the addon folder is unknown."};
  }
  // Tested here so that the message names the missing folder instead of a failed file write.
  if (!file_io::is_directory(file_io::path_from_utf8(location->addon_folder))) {
    return Error{"Addon folder not found: " + location->addon_folder};
  }
  return std::move(location->file);
}

Result<WebSyncWriteResult> write_web_sync_data(BridgeState& state, const WebSyncDataInput& data) {
  auto path = web_sync_data_path(state);
  if (!path) return std::move(path).take_error();

  const std::string lua = render_web_sync_lua(data);
  if (auto written = file_io::replace_file(file_io::path_from_utf8(*path), lua); !written) {
    return Error{"Could not write " + *path + ": " + written.error()};
  }
  // The path is moved out only now because the failure message above still reads it.
  return WebSyncWriteResult{std::move(*path), data.member_tenure.size(), data.calendar.size()};
}

// ordered_json keeps the order of insertion; plain nlohmann::json would sort calendarEvents first.
nlohmann::ordered_json to_json(const WebSyncWriteResult& result) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["path"] = result.path;
  json["records"] = result.records;
  json["calendarEvents"] = result.calendar_events;
  return json;
}

}  // namespace tovrin
