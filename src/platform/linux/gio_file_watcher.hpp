#pragma once

// FileWatcher over GIO's file monitors (inotify), on the thread-default GLib main
// context. The file's folder is monitored rather than the file, so that a new file
// renamed over it, or the file appearing later, is seen as well.
//
// inotify follows the folder, not its path: once the folder or one of its parents is
// renamed away (WTF to WTF.old, then a new WTF), the monitor would go on reporting
// writes into the old copy and nothing from the new one. So the watch remembers the
// folder's identity (device and inode) and is armed again on the path whenever that
// may have changed:
//  - the folder and each folder above it are watched for their own move, deletion
//    and unmounting (a raw inotify instance asking for nothing else, so that the
//    busy folders above, the home folder among them, never wake the process);
//  - a change of the system's mounts (a drive mounted again, which inotify does not
//    report) is looked at through GIO's mount monitor;
//  - look_again() catches the rest (a link on the way pointed elsewhere).

#include <gio/gio.h>
#include <gio/gunixmounts.h>
#include <sys/types.h>

#include <optional>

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
  // A stat per folder level: cheap unless the path is on a hung network mount.
  void look_again() override;

  // What the path leads to: the folder watched (the file's own, or while that is
  // missing the nearest existing one above it) and its identity.
  struct Place {
    std::filesystem::path folder;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Place&) const = default;
  };
  // The file as last seen: a file replaced, or written while unwatched, differs.
  struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modified_ns = 0;
    bool operator==(const Stamp&) const = default;
  };

 private:
  static void on_folder_event(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer self);
  static gboolean on_guard(gint fd, GIOCondition, gpointer self);
  static void on_mounts_changed(GUnixMountMonitor*, gpointer self);
  static gboolean on_quiet(gpointer self);

  void stop();
  void drop_monitor();
  void drop_guard();
  // Monitors the place the path leads to, and guards it and the folders above it.
  void arm();
  // Watches the folders from place.folder up to the root for their own move,
  // deletion or unmounting.
  void guard(const std::filesystem::path& folder);
  void changed();

  std::filesystem::path path_;
  std::chrono::milliseconds quiet_period_{0};
  std::function<void()> on_saved_;
  glib::Object<GFileMonitor> monitor_;
  std::optional<Place> place_;  // nothing while no folder on the path could be watched
  bool monitoring_folder_ = false;
  Stamp seen_;
  int guard_fd_ = -1;
  guint guard_source_ = 0;
  glib::Object<GUnixMountMonitor> mounts_;
  guint quiet_timer_ = 0;
};

}  // namespace tovrin
