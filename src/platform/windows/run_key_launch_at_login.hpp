#pragma once

// Launch at login on Windows: the value "Tovrin Bridge" under
// SOFTWARE\Microsoft\Windows\CurrentVersion\Run, in the machine's hive when this
// process may write there and otherwise in the current user's, holding the
// executable's path in double quotation marks, a space and the launch arguments.
// The quotation marks keep a path with spaces ("C:\Program Files\...") whole;
// without them Windows would start "C:\Program.exe" if there were one. A value
// written without them (by an earlier version) still counts as the registration.
//
// Enabling also approves the value in Explorer's start-up approval list of the same
// hive (StartupApproved\Run), where that list exists. Enabled means a Run value
// exists in either hive and neither hive's approval list marks it switched off.

#include <filesystem>
#include <string>
#include <vector>

#include "core/services/launch_at_login.hpp"

namespace tovrin {

class RunKeyLaunchAtLogin final : public LaunchAtLogin {
 public:
  RunKeyLaunchAtLogin(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

  Result<bool> is_enabled() override;
  Result<void> enable() override;
  Result<void> disable() override;

  // The command line the Run value holds when enabled.
  const std::wstring& command_line() const { return command_line_; }

 private:
  std::wstring name_;
  std::wstring command_line_;
};

// The command line for a Run value: the program quoted, then the arguments.
std::wstring run_command_line(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

}  // namespace tovrin
