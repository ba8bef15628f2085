#pragma once

// The desktop's own dialog for choosing a file, as the member knows it from other
// programs (on Linux through the desktop portal where there is one).

#include <optional>
#include <string>

#include "core/result.hpp"

namespace tovrin {

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // Asks for an existing Lua file, opening at start_folder (empty: the dialog's own
  // choice). The chosen file's path, or nothing when the member cancelled.
  virtual Result<std::optional<std::string>> choose_lua_file(const std::string& start_folder) = 0;
};

}  // namespace tovrin
