#pragma once

// Tells when a file has been saved: it changed (written, replaced by a rename,
// created) and then stayed unchanged for a quiet period, since a program may write
// it in pieces. Runs on the event loop of the process; callbacks arrive there too.

#include <chrono>
#include <filesystem>
#include <functional>

namespace tovrin {

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;
  // Watches path from now on, in place of any earlier watch. The file's folder need
  // not exist yet: the watch starts when it appears. An empty path stops watching.
  virtual void watch(const std::filesystem::path& path, std::chrono::milliseconds quiet_period,
                     std::function<void()> on_saved) = 0;
};

}  // namespace tovrin
