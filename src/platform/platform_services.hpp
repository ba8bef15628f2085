#pragma once

// The real services of the operating system the bridge was built for.

#include <memory>

#include "core/result.hpp"
#include "core/services/app_paths.hpp"
#include "core/services/credential_store.hpp"
#include "core/services/file_watcher.hpp"
#include "core/services/install_locations.hpp"
#include "core/services/launch_at_login.hpp"
#include "core/services/system_report.hpp"

namespace tovrin {

struct PlatformServices {
  std::unique_ptr<AppPaths> app_paths;
  std::unique_ptr<CredentialStore> credentials;
  std::unique_ptr<LaunchAtLogin> launch_at_login;
  std::unique_ptr<InstallLocations> install_locations;  // null where the system offers none
  std::unique_ptr<FileWatcher> file_watcher;            // runs on the application's event loop
  std::unique_ptr<SystemReport> system_report;          // the diagnostics' facts about the system
};

// The system's credential store and launch-at-login registration, or, when
// in_memory is set, stand-ins that live only as long as the process (for tests).
// Fails when a service cannot start, for example when the executable's own path
// cannot be found.
Result<PlatformServices> make_platform_services(bool in_memory);

}  // namespace tovrin
