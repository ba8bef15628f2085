#pragma once

// Launch at login on Windows: the value "Tovrin Bridge" under the current user's
// SOFTWARE\Microsoft\Windows\CurrentVersion\Run, holding the executable's path in
// double quotation marks, a space and the launch arguments. The bridge is installed
// per user, so its start belongs to that user alone, never to the machine's hive.
// The quotation marks keep a path with spaces ("C:\Program Files\...") whole;
// without them Windows would start "C:\Program.exe" if there were one.
//
// Enabling writes the value over whatever it held (another copy's path, or an
// earlier version's unquoted one) and approves it in Explorer's start-up approval
// list of the user's hive (StartupApproved\Run), where that list exists.
//
// Enabled means either hive's Run key holds the value, whichever copy it starts, and
// that hive's own approval list does not mark it switched off. Disabling removes the
// value from both hives; the machine's hive refuses an ordinary user, and then
// disabling fails with the system's text rather than pretend the start is gone.

#include <filesystem>
#include <string>
#include <vector>

#include "core/services/launch_at_login.hpp"
#include "platform/windows/registry_values.hpp"

namespace tovrin {

class RunKeyLaunchAtLogin final : public LaunchAtLogin {
 public:
  RunKeyLaunchAtLogin(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                      RegistryValues& registry = system_registry_values());

  Result<bool> is_enabled() override;
  Result<void> enable() override;
  Result<void> disable() override;

  // The command line the Run value holds when enabled.
  const std::wstring& command_line() const { return command_line_; }

 private:
  Result<bool> is_enabled_in(HKEY hive);

  RegistryValues& registry_;
  std::wstring name_;
  std::wstring command_line_;
};

// The command line for a Run value: the program quoted, then the arguments.
std::wstring run_command_line(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

}  // namespace tovrin
