#pragma once

// The system's dialog for choosing an existing *.lua file, over owner, opening at
// start_folder (empty: its own choice): the path chosen, or nothing when cancelled.

#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/windows/shell/webview2.hpp"

namespace tovrin::windows_shell {

Result<std::optional<std::string>> choose_lua_file(HWND owner, const std::string& start_folder);

}  // namespace tovrin::windows_shell
