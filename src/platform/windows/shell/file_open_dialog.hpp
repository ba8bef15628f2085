#pragma once

// The system's dialog for choosing an existing *.lua file (IFileOpenDialog).

#include <windows.h>

#include <optional>
#include <string>

#include "core/result.hpp"

namespace tovrin::windows_shell {

// Modal over owner (may be null), opening at start_folder (empty or missing: the
// dialog's own choice). The chosen file's path, or nothing when the member cancelled.
// On a thread that runs a message loop; COM is started on it if it is not yet.
Result<std::optional<std::string>> choose_lua_file(HWND owner, const std::string& start_folder);

}  // namespace tovrin::windows_shell
