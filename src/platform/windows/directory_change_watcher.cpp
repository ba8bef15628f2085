#include "platform/windows/directory_change_watcher.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "core/file_io.hpp"
#include "core/win32_handle.hpp"
#include "platform/windows/file_stamp_watch.hpp"
#include "platform/windows/window_messages.hpp"

namespace tovrin {

// What the watcher and its reading thread share: the stop event, and the folder whose
// read is pending, so that stopping can cancel that read from the event loop's thread.
struct DirectoryChangeWatcher::Reading {
  Reading() : stop_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

  // Called from the event loop's thread: never waits for the reading thread.
  void stop() {
    ::SetEvent(stop_event.get());
    const std::lock_guard lock(mutex);
    if (folder != nullptr) ::CancelIoEx(folder, nullptr);
  }

  // The reading thread's folder handle, published while a read may be pending on it
  // and withdrawn before it is closed, so that a cancel never meets a closed handle.
  void publish(HANDLE handle) {
    const std::lock_guard lock(mutex);
    folder = handle;
    // Stopped before the handle was published: cancel it here.
    if (handle != nullptr && ::WaitForSingleObject(stop_event.get(), 0) == WAIT_OBJECT_0) ::CancelIoEx(handle, nullptr);
  }

  const Win32Handle stop_event;
  std::mutex mutex;
  HANDLE folder = nullptr;
};

namespace {

namespace fs = std::filesystem;

constexpr UINT kChangedMessage = window_messages::kFileChanged;
constexpr UINT_PTR kQuietTimer = 1;
constexpr wchar_t kWindowClass[] = L"com.tovrin.bridge.FileWatcher";

// File names on Windows compare without regard to case.
bool same_name(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// The folder to watch for path: its own, or while that is missing the nearest one
// above it that exists (empty when none does).
fs::path folder_to_watch(const fs::path& path) {
  fs::path folder = path.parent_path();
  while (!folder.empty() && !file_io::is_directory(folder) && folder != folder.parent_path()) {
    folder = folder.parent_path();
  }
  if (!file_io::is_directory(folder)) return {};
  return folder;
}

// Publishes a folder handle to the stop for as long as it lives.
class Published {
 public:
  Published(DirectoryChangeWatcher::Reading& reading, HANDLE folder) : reading_(reading) { reading_.publish(folder); }
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;
  ~Published() { reading_.publish(nullptr); }

 private:
  DirectoryChangeWatcher::Reading& reading_;
};

// Stopped: the stop event was set. Rearm: the folder to watch may have changed (it
// appeared, or this folder went away). Refused: the folder exists but gives no change
// notifications.
enum class Outcome { Stopped, Rearm, Refused };

BOOL system_change_read(HANDLE folder, void* buffer, DWORD size, DWORD filter, OVERLAPPED* overlapped) {
  return ::ReadDirectoryChangesW(folder, buffer, size, FALSE, filter, nullptr, overlapped, nullptr);
}

void post_changed(HWND window, std::uint64_t generation) {
  ::PostMessageW(window, kChangedMessage, static_cast<WPARAM>(generation), 0);
}

// Reads one folder's changes until stop_event is set (Stopped) or the folder to watch
// may have changed (Rearm): it appeared, or this folder went away.
// was_missing: the file's folder did not exist when last looked at, so a file found
// in it now has just appeared, which counts as a save.
Outcome watch_folder(const fs::path& path, const fs::path& folder, bool was_missing, HWND window,
                     DirectoryChangeWatcher::Reading& reading, const StartChangeRead& start_read,
                     std::uint64_t generation) {
  const HANDLE stop_event = reading.stop_event.get();
  const bool own_folder = folder == path.parent_path();
  Win32Handle directory(::CreateFileW(file_io::system_form(folder).c_str(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
  if (!directory.valid()) {
    // An unreadable folder: nothing is watched, nothing fails. A later watch() tries again.
    ::WaitForSingleObject(stop_event, INFINITE);
    return Outcome::Stopped;
  }
  Win32Handle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done.valid()) return Outcome::Stopped;
  // Declared after the handles it names, so that it is withdrawn before they close.
  const Published published(reading, directory.get());

  // DWORD-aligned, as ReadDirectoryChangesW requires.
  alignas(DWORD) std::array<std::byte, 16 * 1024> buffer{};
  const DWORD filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                       FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;
  const std::wstring file_name = path.filename().wstring();
  bool first_read = true;
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.get();
    ::ResetEvent(done.get());
    if (!start_read(directory.get(), buffer.data(), static_cast<DWORD>(buffer.size()), filter, &overlapped)) {
      if (::WaitForSingleObject(stop_event, 0) == WAIT_OBJECT_0) return Outcome::Stopped;
      // The folder went away under the handle, or it is there and refuses to tell.
      return first_read && file_io::is_directory(folder) ? Outcome::Refused : Outcome::Rearm;
    }
    if (first_read) {
      // Changes are recorded from the first read on; whatever happened before it is
      // looked at now, so that nothing falls between looking and watching.
      first_read = false;
      if (folder_to_watch(path) != folder) {
        ::CancelIoEx(directory.get(), &overlapped);
        DWORD ignored = 0;
        ::GetOverlappedResult(directory.get(), &overlapped, &ignored, TRUE);
        return Outcome::Rearm;
      }
      if (own_folder && was_missing && file_io::stat_file(path).ok()) {
        post_changed(window, generation);
      }
    }
    const std::array<HANDLE, 2> events{stop_event, done.get()};
    const DWORD woke = ::WaitForMultipleObjects(2, events.data(), FALSE, INFINITE);
    if (woke != WAIT_OBJECT_0 + 1) {
      ::CancelIoEx(directory.get(), &overlapped);
      DWORD ignored = 0;
      ::GetOverlappedResult(directory.get(), &overlapped, &ignored, TRUE);
      return Outcome::Stopped;
    }
    DWORD size = 0;
    if (!::GetOverlappedResult(directory.get(), &overlapped, &size, FALSE)) return Outcome::Rearm;
    if (size == 0) {
      // More happened than the buffer holds: the file may be among it.
      if (own_folder) post_changed(window, generation);
      continue;
    }
    bool rearm = false;
    for (std::size_t offset = 0;;) {
      FILE_NOTIFY_INFORMATION entry;
      std::memcpy(&entry, buffer.data() + offset, offsetof(FILE_NOTIFY_INFORMATION, FileName));
      const auto* name_start = reinterpret_cast<const wchar_t*>(buffer.data() + offset +
                                                                offsetof(FILE_NOTIFY_INFORMATION, FileName));
      const std::wstring_view name(name_start, entry.FileNameLength / sizeof(wchar_t));
      if (own_folder) {
        const bool arrives = entry.Action == FILE_ACTION_ADDED || entry.Action == FILE_ACTION_MODIFIED ||
                             entry.Action == FILE_ACTION_RENAMED_NEW_NAME;
        if (arrives && same_name(name, file_name)) post_changed(window, generation);
      } else if (entry.Action == FILE_ACTION_ADDED || entry.Action == FILE_ACTION_RENAMED_NEW_NAME) {
        // Something appeared above the missing folder: perhaps a folder on the way.
        rearm = true;
      }
      if (entry.NextEntryOffset == 0) break;
      offset += entry.NextEntryOffset;
    }
    if (rearm) return Outcome::Rearm;
  }
}

// On the reading thread: watches folders until the stop event is set, posting each
// change of path tagged with generation. It holds its own share of reading, so that
// it may end after the watcher has gone.
void read_changes(fs::path path, HWND window, std::shared_ptr<DirectoryChangeWatcher::Reading> reading,
                  ChangeSource source, std::uint64_t generation) {
  const HANDLE stop_event = reading->stop_event.get();
  const StartChangeRead start_read = source.start_read ? source.start_read : StartChangeRead(system_change_read);
  bool was_missing = !file_io::is_directory(path.parent_path());
  for (;;) {
    const fs::path folder = folder_to_watch(path);
    if (folder.empty()) {
      // Not even a drive to watch: try again now and then.
      if (::WaitForSingleObject(stop_event, 2000) == WAIT_OBJECT_0) return;
      continue;
    }
    switch (watch_folder(path, folder, was_missing, window, *reading, start_read, generation)) {
      case Outcome::Stopped:
        return;
      case Outcome::Refused:
        // Asking again would be refused again, for as long as the watch lasts.
        watch_file_stamp(path, source.stamp_interval, stop_event, [&] { post_changed(window, generation); });
        return;
      case Outcome::Rearm:
        break;
    }
    // Watching the file's own folder, a file in it has been seen all along.
    was_missing = folder != path.parent_path() || !file_io::is_directory(path.parent_path());
    // A moment before looking again, so that a folder that fails to be read does not
    // spin this thread.
    if (::WaitForSingleObject(stop_event, 50) == WAIT_OBJECT_0) return;
  }
}

}  // namespace

DirectoryChangeWatcher::DirectoryChangeWatcher() = default;

DirectoryChangeWatcher::DirectoryChangeWatcher(ChangeSource source) : source_(std::move(source)) {}

DirectoryChangeWatcher::~DirectoryChangeWatcher() {
  stop();
  if (window_ != nullptr) ::DestroyWindow(window_);
}

bool DirectoryChangeWatcher::ensure_window() {
  if (window_ != nullptr) return true;
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  // A class already registered by an earlier watcher of this process is fine.
  if (::RegisterClassExW(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  window_ = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
  return window_ != nullptr;
}

void DirectoryChangeWatcher::stop() {
  if (reading_) reading_->stop();
  reading_.reset();
  if (window_ != nullptr) ::KillTimer(window_, kQuietTimer);
  ++generation_;
}

void DirectoryChangeWatcher::watch(const fs::path& path, std::chrono::milliseconds quiet_period,
                                   std::function<void()> on_saved) {
  stop();
  quiet_period_ = quiet_period;
  on_saved_ = std::move(on_saved);
  if (path.empty() || !ensure_window()) return;
  auto reading = std::make_shared<Reading>();
  if (!reading->stop_event.valid()) return;
  // Detached: it ends by itself once stopped, and nothing here waits for it.
  std::thread(read_changes, path, window_, reading, source_, generation_).detach();
  reading_ = std::move(reading);
}

LRESULT CALLBACK DirectoryChangeWatcher::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<DirectoryChangeWatcher*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr) {
    if (message == kChangedMessage) {
      if (static_cast<std::uint64_t>(wparam) == self->generation_) self->changed();
      return 0;
    }
    if (message == WM_TIMER && wparam == kQuietTimer) {
      self->quiet();
      return 0;
    }
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void DirectoryChangeWatcher::changed() {
  // Every change starts the quiet period again; only a file left alone counts as saved.
  ::SetTimer(window_, kQuietTimer, static_cast<UINT>(quiet_period_.count()), nullptr);
}

void DirectoryChangeWatcher::quiet() {
  ::KillTimer(window_, kQuietTimer);
  if (on_saved_) on_saved_();
}

}  // namespace tovrin
