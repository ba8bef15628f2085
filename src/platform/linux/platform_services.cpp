#include "platform/platform_services.hpp"

#include <string>
#include <vector>

#include "core/identity.hpp"
#include "platform/linux/executable_path.hpp"
#include "platform/linux/gio_file_watcher.hpp"
#include "platform/linux/linux_system_report.hpp"
#include "platform/linux/secret_credential_store.hpp"
#include "platform/linux/wine_install_locations.hpp"
#include "platform/linux/xdg_app_paths.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/memory/memory_credential_store.hpp"
#include "platform/memory/memory_launch_at_login.hpp"

namespace tovrin {

Result<PlatformServices> make_platform_services(bool in_memory) {
  PlatformServices services;
  // The settings folder is always the real one; tests point XDG_CONFIG_HOME elsewhere.
  services.app_paths = std::make_unique<XdgAppPaths>();
  // Only looked at, never written: the same with real or in-memory services.
  services.install_locations = std::make_unique<WineInstallLocations>();
  services.file_watcher = std::make_unique<GioFileWatcher>();
  services.system_report = std::make_unique<LinuxSystemReport>();
  if (in_memory) {
    services.credentials = std::make_unique<MemoryCredentialStore>();
    services.launch_at_login = std::make_unique<MemoryLaunchAtLogin>();
    return services;
  }

  // The path as it is at start-up: login should start this same file.
  auto executable = current_executable_path();
  if (!executable) return std::move(executable).take_error();
  services.credentials = std::make_unique<SecretCredentialStore>();
  services.launch_at_login = std::make_unique<XdgAutostart>(
      std::move(*executable), std::vector<std::string>{std::string(identity::kHiddenArgument)});
  return services;
}

}  // namespace tovrin
