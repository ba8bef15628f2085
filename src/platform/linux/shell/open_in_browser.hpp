#pragma once

// The member's default web browser, as GIO finds it: the handler of the address's
// scheme in the desktop's MIME associations (mimeapps.list, x-scheme-handler/https).

#include <string>

#include "core/result.hpp"

namespace tovrin::linux_shell {

Result<void> open_in_browser(const std::string& url);

}  // namespace tovrin::linux_shell
