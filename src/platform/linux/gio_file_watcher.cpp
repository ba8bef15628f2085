#include "platform/linux/gio_file_watcher.hpp"

#include <glib-unix.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// Rounds of arming before giving up on agreeing with a path that changes meanwhile;
// whatever changes after the last round is caught by the guard or by look_again().
constexpr int kArmRounds = 4;

bool names(GFile* file, const fs::path& path) {
  if (file == nullptr) return false;
  glib::Chars name(g_file_get_path(file));
  return name && path == fs::path(name.get());
}

// The file's own folder, or while that is missing the nearest one above it that
// exists; nothing when there is none (a relative path, say).
std::optional<GioFileWatcher::Place> place_of(const fs::path& path) {
  for (fs::path folder = path.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      return GioFileWatcher::Place{folder, info.st_dev, info.st_ino};
    }
    if (folder == folder.parent_path()) break;
  }
  return std::nullopt;
}

GioFileWatcher::Stamp stamp_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return {};
  return {true, info.st_dev, info.st_ino, info.st_size,
          static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000LL + info.st_mtim.tv_nsec};
}

}  // namespace

GioFileWatcher::~GioFileWatcher() { stop(); }

void GioFileWatcher::watch(const fs::path& path, std::chrono::milliseconds quiet_period,
                           std::function<void()> on_saved) {
  stop();
  path_ = path;
  quiet_period_ = quiet_period;
  on_saved_ = std::move(on_saved);
  if (path_.empty()) return;
  // The file as it is now is no save; only a change from here on is.
  seen_ = stamp_of(path_);
  mounts_.reset(g_unix_mount_monitor_get());
  g_signal_connect(mounts_.get(), "mounts-changed", G_CALLBACK(on_mounts_changed), this);
  arm();
}

void GioFileWatcher::look_again() {
  if (path_.empty()) return;
  if (place_of(path_) != place_) arm();
}

void GioFileWatcher::drop_monitor() {
  if (!monitor_) return;
  g_signal_handlers_disconnect_by_data(monitor_.get(), this);
  g_file_monitor_cancel(monitor_.get());
  monitor_.reset();
}

void GioFileWatcher::drop_guard() {
  if (guard_source_ != 0) g_source_remove(guard_source_);
  guard_source_ = 0;
  if (guard_fd_ >= 0) ::close(guard_fd_);
  guard_fd_ = -1;
}

void GioFileWatcher::stop() {
  drop_monitor();
  drop_guard();
  place_.reset();
  if (mounts_) g_signal_handlers_disconnect_by_data(mounts_.get(), this);
  mounts_.reset();
  if (quiet_timer_ != 0) g_source_remove(quiet_timer_);
  quiet_timer_ = 0;
}

void GioFileWatcher::arm() {
  // What is found by looking may change before the watch on it starts: look again
  // once it has, so that nothing falls between looking and watching.
  for (int round = 0; round < kArmRounds; ++round) {
    drop_monitor();
    drop_guard();
    place_ = place_of(path_);
    monitoring_folder_ = false;
    if (!place_) return;
    monitoring_folder_ = place_->folder == path_.parent_path();

    glib::Object<GFile> file(g_file_new_for_path(place_->folder.c_str()));
    glib::ErrorSlot error;
    monitor_.reset(g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, error.out()));
    // An unreadable folder: nothing is watched in it, nothing fails; the guard still
    // tells when it goes.
    if (monitor_) g_signal_connect(monitor_.get(), "changed", G_CALLBACK(on_folder_event), this);
    guard(place_->folder);
    if (place_of(path_) == place_) break;
  }
  // A file that differs from the one last seen was saved while nothing watched it
  // (or the folder was replaced with another save in it). A file merely gone and
  // back unchanged, on a drive mounted again, is no save.
  const Stamp now = stamp_of(path_);
  if (monitoring_folder_ && now.exists && now != seen_) {
    seen_ = now;
    changed();
  }
}

void GioFileWatcher::guard(const fs::path& folder) {
  guard_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (guard_fd_ < 0) return;  // out of inotify instances: look_again() still catches it
  for (fs::path level = folder; !level.empty(); level = level.parent_path()) {
    // A folder that cannot be watched (no permission, the watch limit reached) is
    // left to look_again().
    (void)::inotify_add_watch(guard_fd_, level.c_str(), IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR);
    if (level == level.parent_path()) break;
  }
  guard_source_ = g_unix_fd_add(guard_fd_, G_IO_IN, on_guard, this);
}

gboolean GioFileWatcher::on_guard(gint fd, GIOCondition, gpointer self) {
  // What happened matters less than what the path leads to now: drain and look.
  alignas(struct inotify_event) std::array<char, 4096> buffer{};
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  // May arm again, which removes this source; GLib allows that from its own callback.
  static_cast<GioFileWatcher*>(self)->look_again();
  return G_SOURCE_CONTINUE;
}

void GioFileWatcher::on_mounts_changed(GUnixMountMonitor*, gpointer self) {
  static_cast<GioFileWatcher*>(self)->look_again();
}

void GioFileWatcher::on_folder_event(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer self) {
  auto& watcher = *static_cast<GioFileWatcher*>(self);
  if (!watcher.monitoring_folder_) {
    // Something came or went above the missing folder: perhaps a folder on the way.
    switch (event) {
      case G_FILE_MONITOR_EVENT_CREATED:
      case G_FILE_MONITOR_EVENT_MOVED_IN:
      case G_FILE_MONITOR_EVENT_RENAMED:
      case G_FILE_MONITOR_EVENT_DELETED:
      case G_FILE_MONITOR_EVENT_MOVED_OUT:
      case G_FILE_MONITOR_EVENT_UNMOUNTED:
        watcher.look_again();
        break;
      default:
        break;
    }
    return;
  }
  switch (event) {
    case G_FILE_MONITOR_EVENT_CHANGED:
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_MOVED_IN:
    case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
      if (names(file, watcher.path_)) watcher.changed();
      break;
    case G_FILE_MONITOR_EVENT_RENAMED:
      // A new file written beside it and renamed over it: the usual safe save.
      if (names(other, watcher.path_)) watcher.changed();
      break;
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_MOVED_OUT:
    case G_FILE_MONITOR_EVENT_UNMOUNTED:
      // The folder itself went: watch for it to come back.
      if (names(file, watcher.path_.parent_path())) watcher.look_again();
      break;
    default:
      break;
  }
}

void GioFileWatcher::changed() {
  // Every change starts the quiet period again; only a file left alone counts as saved.
  if (quiet_timer_ != 0) g_source_remove(quiet_timer_);
  quiet_timer_ = g_timeout_add(static_cast<guint>(quiet_period_.count()), on_quiet, this);
}

gboolean GioFileWatcher::on_quiet(gpointer self) {
  auto& watcher = *static_cast<GioFileWatcher*>(self);
  watcher.quiet_timer_ = 0;
  watcher.seen_ = stamp_of(watcher.path_);
  if (watcher.on_saved_) watcher.on_saved_();
  return G_SOURCE_REMOVE;
}

}  // namespace tovrin
