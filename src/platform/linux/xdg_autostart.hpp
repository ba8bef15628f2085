#pragma once

// Launch at login on freedesktop desktops: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/com.tovrin.bridge.desktop, starting this
// executable with the launch arguments. The folder is looked up on every call.
//
// Enabled means the entry exists, parses, starts this executable and carries
// neither of the marks a desktop's start-up settings use to switch it off
// (Hidden=true, X-GNOME-Autostart-enabled=false). Enabling writes the entry
// afresh; disabling deletes it. An entry that starts another program is never
// changed: enable and disable then fail.

#include <filesystem>
#include <string>
#include <vector>

#include "core/services/launch_at_login.hpp"
#include "platform/linux/xdg_app_paths.hpp"

namespace tovrin {

class XdgAutostart final : public LaunchAtLogin {
 public:
  XdgAutostart(std::filesystem::path executable, std::vector<std::string> arguments);

  Result<bool> is_enabled() override;
  Result<void> enable() override;
  Result<void> disable() override;

  // Where the entry is (or would be) now.
  Result<std::filesystem::path> entry_path();

 private:
  enum class Entry { missing, unusable, ours_on, ours_off, foreign };
  Result<Entry> inspect(const std::filesystem::path& path);
  bool starts_us(const std::string& program) const;
  Result<std::string> render() const;

  std::filesystem::path executable_;
  std::vector<std::string> arguments_;
  XdgAppPaths paths_;
};

}  // namespace tovrin
