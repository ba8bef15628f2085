#include "platform/windows/file_stamp_watch.hpp"

#include <cstdint>

#include "core/file_io.hpp"

namespace tovrin {
namespace {

struct Stamp {
  bool exists = false;
  std::uint64_t written = 0;
  std::uint64_t size = 0;
  bool operator==(const Stamp&) const = default;
};

std::uint64_t joined(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

// A file that cannot be looked at counts as missing: it is not there to read either.
Stamp stamp_of(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(file_io::system_form(path).c_str(), GetFileExInfoStandard, &data)) return {};
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  return Stamp{true, joined(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime),
               joined(data.nFileSizeHigh, data.nFileSizeLow)};
}

}  // namespace

void watch_file_stamp(const std::filesystem::path& path, std::chrono::milliseconds interval, HANDLE stop_event,
                      const std::function<void()>& on_changed) {
  Stamp last = stamp_of(path);
  while (::WaitForSingleObject(stop_event, static_cast<DWORD>(interval.count())) == WAIT_TIMEOUT) {
    const Stamp now = stamp_of(path);
    if (now == last) continue;
    last = now;
    // A file that went away is no save; the one that comes back will be.
    if (now.exists) on_changed();
  }
}

}  // namespace tovrin
