#pragma once

// Watching a file by looking at it now and then, for a folder that refuses change
// notifications (some network shares answer ReadDirectoryChangesW with "not
// supported"): the file's stamp (last write time and size) is read every interval,
// and a file that appeared or whose stamp moved is reported.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace tovrin {

// What the file looked like: a save moves its last write time or its size. Read from
// the folder's listing, so that a file the game holds open alone still shows.
struct FileMark {
  bool exists = false;
  std::uint64_t written = 0;
  std::uint64_t size = 0;
  bool operator==(const FileMark&) const = default;
};

// A file that cannot be looked at counts as missing: it is not there to read either.
FileMark file_mark(const std::filesystem::path& path);

// Runs on the calling thread, looking at the file every interval and whenever
// look_event is set, until stop_event is set (true) or the folder is no longer the
// one watched (false: moved() said so when looked at). A file whose mark differs from
// seen is reported through on_changed and becomes seen; a file gone is no save, so
// one that comes back unchanged (a share that went away for a while) is none either.
bool watch_file_stamp(const std::filesystem::path& path, std::chrono::milliseconds interval, HANDLE stop_event,
                      HANDLE look_event, const std::function<bool()>& moved, FileMark& seen,
                      const std::function<void()>& on_changed);

}  // namespace tovrin
