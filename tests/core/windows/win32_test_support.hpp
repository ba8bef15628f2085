#pragma once

// Helpers of the Windows-only core tests: what the system itself says, wide paths,
// file times.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>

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

}  // namespace tovrin::testing
