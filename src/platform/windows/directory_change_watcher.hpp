#pragma once

// FileWatcher over ReadDirectoryChangesW. The file's folder is watched rather than
// the file, so that a new file renamed over it, or the file appearing later, is seen
// as well; while the folder is missing, the nearest folder above it that exists is
// watched until it appears.
//
// The folder is read on a thread of its own (ReadDirectoryChangesW blocks); what it
// sees is handed to a hidden message window made on the thread that first calls
// watch(), the application's event-loop thread, whose message loop then runs the
// quiet-period timer and the callback.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "core/services/file_watcher.hpp"

namespace tovrin {

class DirectoryChangeWatcher final : public FileWatcher {
 public:
  DirectoryChangeWatcher() = default;
  DirectoryChangeWatcher(const DirectoryChangeWatcher&) = delete;
  DirectoryChangeWatcher& operator=(const DirectoryChangeWatcher&) = delete;
  ~DirectoryChangeWatcher() override;

  void watch(const std::filesystem::path& path, std::chrono::milliseconds quiet_period,
             std::function<void()> on_saved) override;

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  bool ensure_window();
  void stop();
  // On the reading thread: watches folders until stop_event is set, posting a change
  // of path tagged with generation.
  static void read_changes(std::filesystem::path path, HWND window, HANDLE stop_event, std::uint64_t generation);
  void changed();
  void quiet();

  HWND window_ = nullptr;
  HANDLE stop_event_ = nullptr;
  std::thread reader_;
  // Posts from an earlier watch carry an older generation and are ignored.
  std::uint64_t generation_ = 0;
  std::chrono::milliseconds quiet_period_{0};
  std::function<void()> on_saved_;
};

}  // namespace tovrin
