#include "platform/linux/xdg_app_paths.hpp"

#include <cstdlib>

namespace tovrin {

Result<std::filesystem::path> XdgAppPaths::config_home() {
  // The XDG Base Directory rules: a relative value is invalid and ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    return std::filesystem::path(xdg);
  }
  if (const char* home = std::getenv("HOME"); home && *home == '/') {
    return std::filesystem::path(home) / ".config";
  }
  return Error{"unknown path: neither XDG_CONFIG_HOME nor HOME names a folder"};
}

}  // namespace tovrin
