#pragma once

// Serves the page's files, compiled into the executable as a GResource, from the
// app: scheme (app://main/index.html and its neighbours).

#include <webkit2/webkit2.h>

namespace tovrin::linux_shell {

// Where the build puts the page's files inside the executable's resources.
inline constexpr const char* kPageResourcePrefix = "/com/tovrin/bridge/page";

void register_page_scheme(WebKitWebContext* context);

}  // namespace tovrin::linux_shell
