#pragma once

// The command behind "Browse…": the desktop's file dialog for the SavedVariables file.

#include <optional>
#include <string>

#include "core/command_context.hpp"
#include "core/result.hpp"

namespace tovrin {

// Opens the dialog in the folder of the path set now (when that folder exists).
// The chosen path, or null when cancelled. Nothing is saved: the connection form
// does that.
Result<std::optional<std::string>> choose_saved_variables_file(CommandContext& context);

}  // namespace tovrin
