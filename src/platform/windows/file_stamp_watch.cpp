/*
 * Polls one file's attributes and reports when they change. watch_file_stamp waits on two events
 * with the interval as timeout; a wake that is not a stop asks moved() first, then compares a
 * fresh file_mark with seen. The caller owns seen, so the last reported mark outlives the call.
 */
#include "platform/windows/file_stamp_watch.hpp"

#include <array>

#include "core/file_io.hpp"

namespace tovrin {
namespace {

// Widened before the shift, since a 32-bit DWORD cannot be shifted by 32: high 1 and low 2 give
// 0x100000002.
std::uint64_t joined(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

}  // namespace

FileMark file_mark(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(file_io::system_form(path).c_str(), GetFileExInfoStandard, &data)) return {};
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  return FileMark{true, joined(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime),
                  joined(data.nFileSizeHigh, data.nFileSizeLow)};
}

bool watch_file_stamp(const std::filesystem::path& path, std::chrono::milliseconds interval, HANDLE stop_event,
                      HANDLE look_event, const std::function<bool()>& moved, FileMark& seen,
                      const std::function<void()>& on_changed) {
  // The stop event comes first because the lowest signalled index is returned: with both set,
  // stopping wins.
  const std::array<HANDLE, 2> events{stop_event, look_event};
  for (;;) {
    const DWORD woke = ::WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE,
                                                static_cast<DWORD>(interval.count()));
    if (woke != WAIT_TIMEOUT && woke != WAIT_OBJECT_0 + 1) return true;
    // Another folder at the path (a share back, a folder made anew) may tell of its
    // changes after all: the caller asks it.
    if (moved()) return false;
    const FileMark now = file_mark(path);
    if (!now.exists || now == seen) continue;
    seen = now;
    on_changed();
  }
}

}  // namespace tovrin
