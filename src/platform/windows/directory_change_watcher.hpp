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
//
// Nothing on the event loop's thread waits for the reading thread: a new watch (or
// the watcher's end) sets the old thread's stop event, cancels its pending read and
// leaves it to end by itself, which on a network share that has gone away may take
// the redirector's own time. Whatever it still posts carries an old generation.
//
// A handle follows its folder: once the folder or one above it is renamed away (WTF
// to WTF.old, then a new WTF), reading it would report writes into the old copy and
// nothing from the new one. So the folders above are read too, for the one on the
// path going, and the folder's identity (volume serial and file index) is compared
// with a fresh open of the path then, before a change is reported, and whenever
// look_again() asks, on the reading thread.
//
// A folder that refuses change notifications (some network shares) is watched by
// looking at the file's stamp every 10 s instead, until another folder stands at the
// path (the share back), which is asked again.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/services/file_watcher.hpp"

namespace tovrin {

// Starts an overlapped read of a folder's changes, as ReadDirectoryChangesW does
// (FALSE and the thread's last error when it refuses). A test may put a stand-in in
// its place where Wine's folders would never refuse.
using StartChangeRead =
    std::function<BOOL(HANDLE folder, void* buffer, DWORD size, DWORD filter, OVERLAPPED* overlapped)>;

struct ChangeSource {
  StartChangeRead start_read;  // empty: ReadDirectoryChangesW
  // How often the file's stamp is looked at where the folder refuses notifications.
  std::chrono::milliseconds stamp_interval{std::chrono::seconds(10)};
};

class DirectoryChangeWatcher final : public FileWatcher {
 public:
  DirectoryChangeWatcher();
  explicit DirectoryChangeWatcher(ChangeSource source);
  DirectoryChangeWatcher(const DirectoryChangeWatcher&) = delete;
  DirectoryChangeWatcher& operator=(const DirectoryChangeWatcher&) = delete;
  ~DirectoryChangeWatcher() override;

  void watch(const std::filesystem::path& path, std::chrono::milliseconds quiet_period,
             std::function<void()> on_saved) override;
  // Hands the look to the reading thread and returns at once.
  void look_again() override;

  // What a watch shares with its reading thread (defined with the thread's code).
  struct Reading;

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  bool ensure_window();
  void stop();
  void changed();
  void quiet();

  ChangeSource source_;
  HWND window_ = nullptr;
  // Shared with the reading thread of the current watch, which outlives it when stopped.
  std::shared_ptr<Reading> reading_;
  // Posts from an earlier watch carry an older generation and are ignored.
  std::uint64_t generation_ = 0;
  std::chrono::milliseconds quiet_period_{0};
  std::function<void()> on_saved_;
};

}  // namespace tovrin
