/*
 * Reads, writes and deletes single registry values, handing the system's status codes back
 * unchanged. Each method opens the key afresh with just the access it needs and lets Key close it
 * on return. No handle or other state is kept between calls, so one shared object serves all
 * callers.
 */
#include "platform/windows/registry_values.hpp"

namespace tovrin {
namespace {

// Closes a key when it leaves scope.
class Key {
 public:
  Key() = default;
  // A copy would close the same handle a second time.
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

class SystemRegistryValues final : public RegistryValues {
 public:
  LSTATUS read(HKEY hive, const std::wstring& key_path, const std::wstring& name, std::vector<BYTE>& data) override {
    Key key;
    LSTATUS status = ::RegOpenKeyExW(hive, key_path.c_str(), 0, KEY_QUERY_VALUE, key.out());
    if (status != ERROR_SUCCESS) return status;
    DWORD size = 0;
    // Without a data buffer the call only reports the value's size in bytes.
    status = ::RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, nullptr, &size);
    // Another program may change the value between the two calls: ask again then.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
      data.resize(size);
      // If the value grew from 10 to 24 bytes, this returns ERROR_MORE_DATA with size 24, and the
      // next round has room. Any other error, such as the value being gone, ends the loop.
      status = ::RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, data.data(), &size);
      if (status == ERROR_SUCCESS) {
        // The value may have shrunk since it was measured, so cut data to the bytes actually read.
        data.resize(size);
        return status;
      }
    }
    return status;
  }

  LSTATUS write(HKEY hive, const std::wstring& key_path, const std::wstring& name, DWORD type,
                const std::vector<BYTE>& data, bool create_key) override {
    Key key;
    // Creating also opens a key that already exists; without create_key a missing key is returned
    // as an error.
    LSTATUS status = create_key ? ::RegCreateKeyExW(hive, key_path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                                    key.out(), nullptr)
                                : ::RegOpenKeyExW(hive, key_path.c_str(), 0, KEY_SET_VALUE, key.out());
    if (status != ERROR_SUCCESS) return status;
    return ::RegSetValueExW(key.get(), name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
  }

  LSTATUS remove(HKEY hive, const std::wstring& key_path, const std::wstring& name) override {
    Key key;
    LSTATUS status = ::RegOpenKeyExW(hive, key_path.c_str(), 0, KEY_SET_VALUE, key.out());
    if (status != ERROR_SUCCESS) return status;
    return ::RegDeleteValueW(key.get(), name.c_str());
  }
};

}  // namespace

RegistryValues& system_registry_values() {
  static SystemRegistryValues registry;
  return registry;
}

}  // namespace tovrin
