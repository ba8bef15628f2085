#include "platform/windows/run_key_launch_at_login.hpp"

#include <array>

#include "core/file_io.hpp"
#include "core/identity.hpp"
#include "platform/windows/wide_text.hpp"

namespace tovrin {
namespace {

const std::wstring kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kApprovedKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Explorer's mark for an approved entry: 0x02, then eleven zero bytes. An entry the
// member switched off has the lowest bit of its first byte set (0x03, 0x07).
const std::vector<BYTE> kApproved{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The user's hive first, so that a refusal of the machine's comes after the user's
// own value is gone.
const std::array<HKEY, 2> kHives{HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};

Error registry_error(LSTATUS status) { return Error{file_io::os_error_text(static_cast<int>(status))}; }

std::vector<BYTE> string_value_bytes(const std::wstring& text) {
  const auto* begin = reinterpret_cast<const BYTE*>(text.c_str());
  return {begin, begin + (text.size() + 1) * sizeof(wchar_t)};
}

}  // namespace

std::wstring run_command_line(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
  std::wstring line = L"\"" + executable.native() + L"\"";
  for (const auto& argument : arguments) line += L" " + wide_text::from_utf8(argument);
  return line;
}

RunKeyLaunchAtLogin::RunKeyLaunchAtLogin(const std::filesystem::path& executable,
                                         const std::vector<std::string>& arguments, RegistryValues& registry)
    : registry_(registry),
      name_(wide_text::from_utf8(identity::kProductName)),
      command_line_(run_command_line(executable, arguments)) {}

// Each hive's approval list speaks for that hive's Run values only, as Explorer keeps
// them: a value the member switched off in one hive says nothing of the other's.
Result<bool> RunKeyLaunchAtLogin::is_enabled_in(HKEY hive) {
  std::vector<BYTE> data;
  LSTATUS status = registry_.read(hive, kRunKey, name_, data);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return registry_error(status);
  // A missing list or entry is no objection.
  status = registry_.read(hive, kApprovedKey, name_, data);
  if (status == ERROR_FILE_NOT_FOUND) return true;
  if (status != ERROR_SUCCESS) return registry_error(status);
  return data.empty() || (data[0] & 0x01) == 0;
}

Result<bool> RunKeyLaunchAtLogin::is_enabled() {
  for (HKEY hive : kHives) {
    auto enabled = is_enabled_in(hive);
    if (!enabled || *enabled) return enabled;
  }
  return false;
}

Result<void> RunKeyLaunchAtLogin::enable() {
  LSTATUS status = registry_.write(HKEY_CURRENT_USER, kRunKey, name_, REG_SZ, string_value_bytes(command_line_), true);
  if (status != ERROR_SUCCESS) return registry_error(status);
  // Explorer makes the list when the member first opens its start-up page.
  status = registry_.write(HKEY_CURRENT_USER, kApprovedKey, name_, REG_BINARY, kApproved, false);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return registry_error(status);
  return {};
}

Result<void> RunKeyLaunchAtLogin::disable() {
  for (HKEY hive : kHives) {
    // Looked at first: an ordinary user may not even open the machine's Run key for
    // writing, so only a value that is there is a refusal worth reporting.
    std::vector<BYTE> data;
    LSTATUS status = registry_.read(hive, kRunKey, name_, data);
    if (status == ERROR_FILE_NOT_FOUND) continue;
    if (status != ERROR_SUCCESS) return registry_error(status);
    status = registry_.remove(hive, kRunKey, name_);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return registry_error(status);
  }
  return {};
}

}  // namespace tovrin
