#include "platform/platform_services.hpp"

#include <string>
#include <vector>

#include "core/identity.hpp"
#include "platform/memory/memory_credential_store.hpp"
#include "platform/memory/memory_launch_at_login.hpp"
#include "platform/windows/directory_change_watcher.hpp"
#include "platform/windows/executable_path.hpp"
#include "platform/windows/known_folder_app_paths.hpp"
#include "platform/windows/program_install_locations.hpp"
#include "platform/windows/run_key_launch_at_login.hpp"
#include "platform/windows/windows_credential_store.hpp"
#include "platform/windows/windows_system_report.hpp"

namespace tovrin {

Result<PlatformServices> make_platform_services(bool in_memory) {
  PlatformServices services;
  // The settings folder is always the real one.
  services.app_paths = std::make_unique<KnownFolderAppPaths>();
  // Only looked at, never written: the same with real or in-memory services.
  services.install_locations = std::make_unique<ProgramInstallLocations>();
  // Makes its window on the thread that first calls it, the application's event loop.
  services.file_watcher = std::make_unique<DirectoryChangeWatcher>();
  services.system_report = std::make_unique<WindowsSystemReport>();
  if (in_memory) {
    services.credentials = std::make_unique<MemoryCredentialStore>();
    services.launch_at_login = std::make_unique<MemoryLaunchAtLogin>();
    return services;
  }

  // The path as it is at start-up: login should start this same file.
  auto executable = current_executable_path();
  if (!executable) return std::move(executable).take_error();
  services.credentials = std::make_unique<WindowsCredentialStore>();
  services.launch_at_login = std::make_unique<RunKeyLaunchAtLogin>(
      *executable, std::vector<std::string>{std::string(identity::kHiddenArgument)});
  return services;
}

}  // namespace tovrin
