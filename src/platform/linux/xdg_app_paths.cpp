/*
 * Resolves a base folder from its own variable first and from HOME second, and returns an error
 * when neither holds an absolute path.
 */
#include "platform/linux/xdg_app_paths.hpp"

#include <cstdlib>
#include <string>

namespace tovrin {
namespace {

// The XDG Base Directory rules: a relative value is invalid and ignored.
Result<std::filesystem::path> xdg_folder(const char* variable, const char* below_home) {
  // Testing the first character for a slash rules out empty and relative values at once.
  if (const char* xdg = std::getenv(variable); xdg && *xdg == '/') {
    return std::filesystem::path(xdg);
  }
  if (const char* home = std::getenv("HOME"); home && *home == '/') {
    // The folder is only named here, neither checked nor created.
    return std::filesystem::path(home) / below_home;
  }
  return Error{std::string("unknown path: neither ") + variable + " nor HOME names a folder"};
}

}  // namespace

Result<std::filesystem::path> XdgAppPaths::config_home() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> XdgAppPaths::state_home() { return xdg_folder("XDG_STATE_HOME", ".local/state"); }

}  // namespace tovrin
