#pragma once

// What a command may reach: the shared state and the services, passed in by the host.

#include <filesystem>
#include <optional>

#include "core/bridge_state.hpp"
#include "core/services/clock.hpp"
#include "core/services/credential_store.hpp"
#include "core/services/file_chooser.hpp"
#include "core/services/install_locations.hpp"
#include "core/services/launch_at_login.hpp"
#include "core/services/main_window.hpp"
#include "core/services/page_activity.hpp"
#include "core/services/system_report.hpp"
#include "core/services/web_browser.hpp"

namespace tovrin {

struct CommandContext {
  BridgeState& state;
  Clock& clock;
  CredentialStore& credentials;
  LaunchAtLogin& launch_at_login;
  MainWindow* main_window = nullptr;              // null while no window exists
  InstallLocations* install_locations = nullptr;  // null: only the member's own path is looked around
  FileChooser* file_chooser = nullptr;            // null where there is no desktop to show one
  PageActivity* page_activity = nullptr;          // null: nobody listens, the report changes nothing
  // What the diagnostics say of the system and of the running shell; null: not known
  // to this host. And the sync log they quote, where one is written.
  SystemReport* system_report = nullptr;
  SystemReport* shell_report = nullptr;
  std::optional<std::filesystem::path> sync_log = std::nullopt;
  WebBrowser* web_browser = nullptr;  // null: no browser can be opened from this host
};

}  // namespace tovrin
