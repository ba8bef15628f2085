#include "platform/windows/directory_change_watcher.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <system_error>

namespace tovrin {
namespace {

namespace fs = std::filesystem;

constexpr UINT kChangedMessage = WM_APP + 1;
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
  std::error_code ec;
  while (!folder.empty() && !fs::is_directory(folder, ec) && folder != folder.parent_path()) {
    folder = folder.parent_path();
  }
  if (!fs::is_directory(folder, ec)) return {};
  return folder;
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

enum class Outcome { Stopped, Rearm };

// Reads one folder's changes until stop_event is set (Stopped) or the folder to watch
// may have changed (Rearm): it appeared, or this folder went away.
// was_missing: the file's folder did not exist when last looked at, so a file found
// in it now has just appeared, which counts as a save.
Outcome watch_folder(const fs::path& path, const fs::path& folder, bool was_missing, HWND window,
                     HANDLE stop_event, std::uint64_t generation) {
  const bool own_folder = folder == path.parent_path();
  Handle directory(::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
  if (!directory.valid()) {
    // An unreadable folder: nothing is watched, nothing fails. A later watch() tries again.
    ::WaitForSingleObject(stop_event, INFINITE);
    return Outcome::Stopped;
  }
  Handle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done.valid()) return Outcome::Stopped;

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
    if (!::ReadDirectoryChangesW(directory.get(), buffer.data(), static_cast<DWORD>(buffer.size()), FALSE, filter,
                                 nullptr, &overlapped, nullptr)) {
      return Outcome::Rearm;  // the folder went away under the handle
    }
    if (first_read) {
      // Changes are recorded from the first read on; whatever happened before it is
      // looked at now, so that nothing falls between looking and watching.
      first_read = false;
      std::error_code ec;
      if (folder_to_watch(path) != folder) {
        ::CancelIoEx(directory.get(), &overlapped);
        DWORD ignored = 0;
        ::GetOverlappedResult(directory.get(), &overlapped, &ignored, TRUE);
        return Outcome::Rearm;
      }
      if (own_folder && was_missing && fs::exists(path, ec)) {
        ::PostMessageW(window, kChangedMessage, static_cast<WPARAM>(generation), 0);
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
      if (own_folder) ::PostMessageW(window, kChangedMessage, static_cast<WPARAM>(generation), 0);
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
        if (arrives && same_name(name, file_name)) {
          ::PostMessageW(window, kChangedMessage, static_cast<WPARAM>(generation), 0);
        }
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

}  // namespace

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
  if (reader_.joinable()) {
    ::SetEvent(stop_event_);
    reader_.join();
  }
  if (stop_event_ != nullptr) ::CloseHandle(stop_event_);
  stop_event_ = nullptr;
  if (window_ != nullptr) ::KillTimer(window_, kQuietTimer);
  ++generation_;
}

void DirectoryChangeWatcher::watch(const fs::path& path, std::chrono::milliseconds quiet_period,
                                   std::function<void()> on_saved) {
  stop();
  quiet_period_ = quiet_period;
  on_saved_ = std::move(on_saved);
  if (path.empty() || !ensure_window()) return;
  stop_event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop_event_ == nullptr) return;
  reader_ = std::thread(read_changes, path, window_, stop_event_, generation_);
}

void DirectoryChangeWatcher::read_changes(fs::path path, HWND window, HANDLE stop_event, std::uint64_t generation) {
  std::error_code ec;
  bool was_missing = !fs::is_directory(path.parent_path(), ec);
  for (;;) {
    const fs::path folder = folder_to_watch(path);
    if (folder.empty()) {
      // Not even a drive to watch: try again now and then.
      if (::WaitForSingleObject(stop_event, 2000) == WAIT_OBJECT_0) return;
      continue;
    }
    if (watch_folder(path, folder, was_missing, window, stop_event, generation) == Outcome::Stopped) return;
    // Watching the file's own folder, a file in it has been seen all along.
    was_missing = folder != path.parent_path() || !fs::is_directory(path.parent_path(), ec);
    // A moment before looking again, so that a folder that fails to be read does not
    // spin this thread.
    if (::WaitForSingleObject(stop_event, 50) == WAIT_OBJECT_0) return;
  }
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
