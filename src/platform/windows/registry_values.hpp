#pragma once

// The few registry calls launch at login makes, behind an interface: a test can then
// play a hive that refuses, as the machine's hive does for an ordinary user, which
// Wine (where every user may write everywhere) cannot.

#include <windows.h>

#include <string>
#include <vector>

namespace tovrin {

class RegistryValues {
 public:
  virtual ~RegistryValues() = default;

  // Reads a value's bytes. ERROR_FILE_NOT_FOUND when the key or the value is missing.
  virtual LSTATUS read(HKEY hive, const std::wstring& key, const std::wstring& name, std::vector<BYTE>& data) = 0;

  // Writes a value. With create_key false a missing key is left missing and the
  // answer is ERROR_FILE_NOT_FOUND.
  virtual LSTATUS write(HKEY hive, const std::wstring& key, const std::wstring& name, DWORD type,
                        const std::vector<BYTE>& data, bool create_key) = 0;

  // Removes a value. ERROR_FILE_NOT_FOUND when the key or the value is missing.
  virtual LSTATUS remove(HKEY hive, const std::wstring& key, const std::wstring& name) = 0;
};

// The system's own registry.
RegistryValues& system_registry_values();

}  // namespace tovrin
