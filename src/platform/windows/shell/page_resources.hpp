#pragma once

// The page's files inside the executable: each one gzip-compressed at build time into
// an RCDATA resource named after the file ("index.html"), inflated when asked for.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tovrin::windows_shell {

// The file's bytes for a path below the page's origin ("/index.html"); nothing when
// the executable holds no such file; an error when its resource does not inflate.
Result<std::optional<std::string>> load_page_file(std::string_view path);

}  // namespace tovrin::windows_shell
