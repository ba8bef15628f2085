#pragma once

// FileWatcher over GIO's file monitors (inotify), on the thread-default GLib main
// context. The file's folder is monitored rather than the file, so that a new file
// renamed over it, or the file appearing later, is seen as well.

#include <gio/gio.h>

#include <string>
#include <vector>

#include "core/services/file_watcher.hpp"
#include "platform/linux/glib_handles.hpp"

namespace tovrin {

class GioFileWatcher final : public FileWatcher {
 public:
  GioFileWatcher() = default;
  GioFileWatcher(const GioFileWatcher&) = delete;
  GioFileWatcher& operator=(const GioFileWatcher&) = delete;
  ~GioFileWatcher() override;

  void watch(const std::filesystem::path& path, std::chrono::milliseconds quiet_period,
             std::function<void()> on_saved) override;

 private:
  static void on_folder_event(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer self);
  static gboolean on_quiet(gpointer self);

  void stop();
  void drop_monitor();
  // Monitors the file's folder, or while that is missing, the nearest folder above
  // it that exists, to try again when something appears there.
  void arm();
  void changed();

  std::filesystem::path path_;
  std::chrono::milliseconds quiet_period_{0};
  std::function<void()> on_saved_;
  glib::Object<GFileMonitor> monitor_;
  bool monitoring_folder_ = false;
  guint quiet_timer_ = 0;
};

}  // namespace tovrin
