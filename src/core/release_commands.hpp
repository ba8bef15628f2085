#pragma once

// The release notice's rows of the command table: their arguments read, their
// replies made (release_check.hpp does the work).
//
//   check_release {"status": 200, "body": "…"} or {"failure": "…"} -> {"version","url"} or null
//   skip_release {"version": "1.4.0"}                              -> {"version","url"} or null
//   open_release_page                                              -> null

#include <nlohmann/json.hpp>

#include "core/command_args.hpp"
#include "core/command_context.hpp"
#include "core/result.hpp"

namespace tovrin {

Result<nlohmann::ordered_json> run_check_release(CommandContext& context, const CommandArgs& args);
Result<nlohmann::ordered_json> run_skip_release(CommandContext& context, const CommandArgs& args);
Result<nlohmann::ordered_json> run_open_release_page(CommandContext& context, const CommandArgs& args);

}  // namespace tovrin
