#pragma once

// The command write_web_sync_data: renders the website data document as the add-on
// data file and puts it in the Quellmoor add-on's folder, found from the
// SavedVariables path setting.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/bridge_state.hpp"
#include "core/path_style.hpp"
#include "core/result.hpp"
#include "core/web_sync_data.hpp"

namespace tovrin {

struct WebSyncWriteResult {
  std::string path;                   // the file written
  std::uint64_t records = 0;          // entries of memberTenure
  std::uint64_t calendar_events = 0;  // elements of calendar
};

// The full path of the add-on data file. Holds the state's lock only to copy the
// setting. Fails when the setting is blank, when no WTF folder is above it, or when
// the add-on folder is missing or not a folder; never creates a folder.
Result<std::string> web_sync_data_path(BridgeState& state, const PathStyle& style = native_path_style());

// Replaces the add-on data file whole with the document's Lua text. The text goes to
// a temporary file that is renamed over the old one, so a failed write (disk full,
// read-only file) leaves the previous file as it was. Changes no setting or status.
Result<WebSyncWriteResult> write_web_sync_data(BridgeState& state, const WebSyncDataInput& data);

// {"path": …, "records": …, "calendarEvents": …}, in that order.
nlohmann::ordered_json to_json(const WebSyncWriteResult& result);

}  // namespace tovrin
