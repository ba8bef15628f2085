#include "platform/linux/gio_file_watcher.hpp"

#include <system_error>

namespace tovrin {
namespace {

namespace fs = std::filesystem;

bool names(GFile* file, const fs::path& path) {
  if (file == nullptr) return false;
  glib::Chars name(g_file_get_path(file));
  return name && path == fs::path(name.get());
}

}  // namespace

GioFileWatcher::~GioFileWatcher() { stop(); }

void GioFileWatcher::watch(const fs::path& path, std::chrono::milliseconds quiet_period,
                           std::function<void()> on_saved) {
  stop();
  path_ = path;
  quiet_period_ = quiet_period;
  on_saved_ = std::move(on_saved);
  if (!path_.empty()) arm();
}

void GioFileWatcher::drop_monitor() {
  if (!monitor_) return;
  g_signal_handlers_disconnect_by_data(monitor_.get(), this);
  g_file_monitor_cancel(monitor_.get());
  monitor_.reset();
}

void GioFileWatcher::stop() {
  drop_monitor();
  if (quiet_timer_ != 0) g_source_remove(quiet_timer_);
  quiet_timer_ = 0;
}

void GioFileWatcher::arm() {
  drop_monitor();
  fs::path folder = path_.parent_path();
  std::error_code ec;
  while (!folder.empty() && !fs::is_directory(folder, ec) && folder != folder.parent_path()) {
    folder = folder.parent_path();
  }
  if (folder.empty()) return;
  monitoring_folder_ = folder == path_.parent_path();

  glib::Object<GFile> file(g_file_new_for_path(folder.c_str()));
  glib::ErrorSlot error;
  monitor_.reset(g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, error.out()));
  if (!monitor_) return;  // an unreadable folder: nothing is watched, nothing fails
  g_signal_connect(monitor_.get(), "changed", G_CALLBACK(on_folder_event), this);
}

void GioFileWatcher::on_folder_event(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event,
                                     gpointer self) {
  auto& watcher = *static_cast<GioFileWatcher*>(self);
  if (!watcher.monitoring_folder_) {
    // Something appeared above the missing folder: perhaps the folder itself.
    if (event == G_FILE_MONITOR_EVENT_CREATED || event == G_FILE_MONITOR_EVENT_MOVED_IN ||
        event == G_FILE_MONITOR_EVENT_RENAMED) {
      watcher.arm();
      if (watcher.monitoring_folder_ && fs::exists(watcher.path_)) watcher.changed();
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
      // The folder itself went: watch for it to come back.
      if (names(file, watcher.path_.parent_path())) watcher.arm();
      break;
    default: break;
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
  if (watcher.on_saved_) watcher.on_saved_();
  return G_SOURCE_REMOVE;
}

}  // namespace tovrin
