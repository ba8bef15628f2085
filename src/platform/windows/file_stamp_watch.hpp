#pragma once

// Watching a file by looking at it now and then, for a folder that refuses change
// notifications (some network shares answer ReadDirectoryChangesW with "not
// supported"): the file's stamp (last write time and size) is read every interval,
// and a file that appeared or whose stamp moved is reported.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace tovrin {

// Runs on the calling thread until stop_event is set; on_changed is called there.
void watch_file_stamp(const std::filesystem::path& path, std::chrono::milliseconds interval, HANDLE stop_event,
                      const std::function<void()>& on_changed);

}  // namespace tovrin
