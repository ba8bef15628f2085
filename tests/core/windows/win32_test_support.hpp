#pragma once

// Helpers of the Windows-only core tests: what the system itself says, wide paths,
// file times.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_io.hpp"

namespace tovrin::testing {

// The error CreateFileW gives for opening path with access, as the code would see it.
inline DWORD open_error(const std::filesystem::path& path, DWORD access) {
  HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return ERROR_SUCCESS;
  }
  return ::GetLastError();
}

inline std::string system_text(DWORD code) { return file_io::os_error_text(static_cast<int>(code)); }

// Sets the last-write time, in 100-nanosecond ticks since 1601.
inline bool set_last_write_ticks(const std::filesystem::path& path, std::int64_t ticks) {
  HANDLE h = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu);
  t.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  const BOOL done = ::SetFileTime(h, nullptr, nullptr, &t);
  ::CloseHandle(h);
  return done != 0;
}

inline constexpr std::int64_t kTicksAtUnixEpoch = 116444736000000000;

inline std::int64_t ticks_of_unix_seconds(std::int64_t seconds) { return kTicksAtUnixEpoch + seconds * 10'000'000; }

// The names in a folder, through the system's own calls and the long form of the
// path (the standard library's listing does not take that form).
inline std::vector<std::wstring> names_in(const std::filesystem::path& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry{};
  const HANDLE search = ::FindFirstFileW(file_io::system_form(folder / L"*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return names;
}

// Removes a folder and all in it, at any depth and length; what cannot go stays.
inline void remove_tree(const std::filesystem::path& folder) {
  for (const auto& name : names_in(folder)) {
    const auto path = folder / name;
    const DWORD attributes = ::GetFileAttributesW(file_io::system_form(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      remove_tree(path);
    } else {
      ::DeleteFileW(file_io::system_form(path).c_str());
    }
  }
  ::RemoveDirectoryW(file_io::system_form(folder).c_str());
}

}  // namespace tovrin::testing
