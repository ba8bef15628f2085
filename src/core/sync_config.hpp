#pragma once

// Where the bridge works: the website address and the SavedVariables path.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command_context.hpp"
#include "core/result.hpp"
#include "core/settings.hpp"

namespace tovrin {

// The connection record: the website address, the SavedVariables path and where the
// stored token may go (the settings' verified_website), as the settings table names
// them for it.
struct SyncConfig {
  Settings settings;
};

nlohmann::ordered_json to_json(const SyncConfig& config);

// The address as stored: trimmed, "http://" supplied when no scheme is given, a
// scheme given in any case written in lower case, trailing "/" removed; an empty
// field means the default address.
Result<std::string> normalize_api_base_url(std::string_view address);

Result<SyncConfig> get_sync_config(CommandContext& context);
// Both values together, checked before either is stored.
Result<void> save_sync_config(CommandContext& context, std::string_view api_base_url,
                              std::string_view saved_variables_path);
// The path alone (the first open's Find): the address stays as stored at that moment,
// not as the caller last read it (an address saved meanwhile is kept), and so does
// the website the token belongs to.
Result<void> save_saved_variables_path(CommandContext& context, std::string_view saved_variables_path);

}  // namespace tovrin
