#include "platform/platform_services.hpp"

#include "platform/linux/xdg_app_paths.hpp"
#include "platform/memory/memory_credential_store.hpp"
#include "platform/memory/memory_launch_at_login.hpp"

namespace tovrin {

Result<PlatformServices> make_platform_services(bool /*in_memory*/) {
  // The keyring and autostart services are not wired in yet; both modes use stand-ins.
  PlatformServices services;
  services.app_paths = std::make_unique<XdgAppPaths>();
  services.credentials = std::make_unique<MemoryCredentialStore>();
  services.launch_at_login = std::make_unique<MemoryLaunchAtLogin>();
  return services;
}

}  // namespace tovrin
