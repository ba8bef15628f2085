#pragma once

// The one rule about the characters of the SavedVariables path setting.

#include <string_view>

#include "core/result.hpp"

namespace tovrin {

// A NUL ends a path where the system reads it, so the file used would not be the one
// the setting names: such a path is refused with
// "The SavedVariables file path cannot contain a NUL character."
Result<void> check_saved_variables_path_has_no_nul(std::string_view path);

}  // namespace tovrin
