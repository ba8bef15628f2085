#include "platform/windows/run_key_launch_at_login.hpp"

#include <windows.h>

#include <array>

#include "core/file_io.hpp"
#include "core/identity.hpp"
#include "platform/windows/wide_text.hpp"

namespace tovrin {
namespace {

constexpr const wchar_t* kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovedKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Explorer's mark for an approved entry: 0x02, then eleven zero bytes. An entry the
// member switched off has the lowest bit of its first byte set (0x03, 0x07).
constexpr std::array<BYTE, 12> kApproved{0x02};

// The machine's hive first: an entry there starts the bridge for every user.
const std::array<HKEY, 2> kHives{HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};

Error registry_error(LSTATUS status) { return Error{file_io::os_error_text(static_cast<int>(status))}; }

// Closes a key when it leaves scope.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_) ::RegCloseKey(key_);
  }
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

LSTATUS open_key(HKEY hive, const wchar_t* path, REGSAM access, Key& key) {
  return ::RegOpenKeyExW(hive, path, 0, access, key.out());
}

// Whether the Run key of a hive holds our value; a missing key holds none.
Result<bool> has_run_value(HKEY hive, const std::wstring& name) {
  Key key;
  LSTATUS status = open_key(hive, kRunKey, KEY_QUERY_VALUE, key);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return registry_error(status);
  status = ::RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return registry_error(status);
  return true;
}

// Whether a hive's approval list marks our value switched off. A missing list or
// entry is no objection.
Result<bool> switched_off(HKEY hive, const std::wstring& name) {
  Key key;
  LSTATUS status = open_key(hive, kApprovedKey, KEY_QUERY_VALUE, key);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return registry_error(status);
  std::array<BYTE, 64> data{};
  DWORD size = data.size();
  status = ::RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, data.data(), &size);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status == ERROR_MORE_DATA) {
    // Longer than any mark Explorer writes; its first byte still tells.
    std::vector<BYTE> whole(size);
    status = ::RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, whole.data(), &size);
    if (status != ERROR_SUCCESS) return registry_error(status);
    return size > 0 && (whole[0] & 0x01) != 0;
  }
  if (status != ERROR_SUCCESS) return registry_error(status);
  return size > 0 && (data[0] & 0x01) != 0;
}

LSTATUS write_run_value(HKEY hive, const std::wstring& name, const std::wstring& command_line) {
  Key key;
  LSTATUS status = ::RegCreateKeyExW(hive, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.out(), nullptr);
  if (status != ERROR_SUCCESS) return status;
  const auto bytes = static_cast<DWORD>((command_line.size() + 1) * sizeof(wchar_t));
  return ::RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command_line.c_str()),
                          bytes);
}

Result<void> approve(HKEY hive, const std::wstring& name) {
  Key key;
  LSTATUS status = open_key(hive, kApprovedKey, KEY_SET_VALUE, key);
  if (status == ERROR_FILE_NOT_FOUND) return {};
  if (status != ERROR_SUCCESS) return registry_error(status);
  status = ::RegSetValueExW(key.get(), name.c_str(), 0, REG_BINARY, kApproved.data(), kApproved.size());
  if (status != ERROR_SUCCESS) return registry_error(status);
  return {};
}

LSTATUS delete_run_value(HKEY hive, const std::wstring& name) {
  Key key;
  LSTATUS status = open_key(hive, kRunKey, KEY_SET_VALUE, key);
  if (status == ERROR_SUCCESS) status = ::RegDeleteValueW(key.get(), name.c_str());
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

}  // namespace

std::wstring run_command_line(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
  std::wstring line = L"\"" + executable.native() + L"\"";
  for (const auto& argument : arguments) line += L" " + wide_text::from_utf8(argument);
  return line;
}

RunKeyLaunchAtLogin::RunKeyLaunchAtLogin(const std::filesystem::path& executable,
                                         const std::vector<std::string>& arguments)
    : name_(wide_text::from_utf8(identity::kProductName)), command_line_(run_command_line(executable, arguments)) {}

Result<bool> RunKeyLaunchAtLogin::is_enabled() {
  bool registered = false;
  for (HKEY hive : kHives) {
    auto has = has_run_value(hive, name_);
    if (!has) return has;
    registered = registered || *has;
  }
  if (!registered) return false;
  for (HKEY hive : kHives) {
    auto off = switched_off(hive, name_);
    if (!off) return off;
    if (*off) return false;
  }
  return true;
}

Result<void> RunKeyLaunchAtLogin::enable() {
  HKEY hive = HKEY_LOCAL_MACHINE;
  LSTATUS status = write_run_value(hive, name_, command_line_);
  // An ordinary user may not write the machine's hive: the user's own serves.
  if (status == ERROR_ACCESS_DENIED) {
    hive = HKEY_CURRENT_USER;
    status = write_run_value(hive, name_, command_line_);
  }
  if (status != ERROR_SUCCESS) return registry_error(status);
  return approve(hive, name_);
}

Result<void> RunKeyLaunchAtLogin::disable() {
  // The machine's value stays where this user may not remove it.
  if (LSTATUS status = delete_run_value(HKEY_LOCAL_MACHINE, name_);
      status != ERROR_SUCCESS && status != ERROR_ACCESS_DENIED) {
    return registry_error(status);
  }
  if (LSTATUS status = delete_run_value(HKEY_CURRENT_USER, name_); status != ERROR_SUCCESS) {
    return registry_error(status);
  }
  return {};
}

}  // namespace tovrin
