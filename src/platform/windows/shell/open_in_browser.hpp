#pragma once

// The member's default web browser: the shell's "open" verb on the address, which
// starts the program registered for its scheme.

#include <string>

#include "core/result.hpp"

namespace tovrin::windows_shell {

Result<void> open_in_browser(const std::string& url);

}  // namespace tovrin::windows_shell
