#include "platform/windows/directory_change_watcher.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/file_io.hpp"
#include "core/win32_handle.hpp"
#include "platform/windows/file_stamp_watch.hpp"
#include "platform/windows/window_messages.hpp"

namespace tovrin {

// What the watcher and its reading thread share: the stop and look-again events, and
// the folders whose reads are pending, so that stopping can cancel them from the
// event loop's thread.
struct DirectoryChangeWatcher::Reading {
  Reading()
      : stop_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        look_event(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

  // Called from the event loop's thread: never waits for the reading thread.
  void stop() {
    ::SetEvent(stop_event.get());
    const std::lock_guard lock(mutex);
    for (const HANDLE folder : folders) ::CancelIoEx(folder, nullptr);
  }

  // A folder handle of the reading thread, published while a read may be pending on
  // it and withdrawn before it is closed, so that a cancel never meets a closed handle.
  void publish(HANDLE handle) {
    const std::lock_guard lock(mutex);
    folders.push_back(handle);
    // Stopped before the handle was published: cancel it here.
    if (::WaitForSingleObject(stop_event.get(), 0) == WAIT_OBJECT_0) ::CancelIoEx(handle, nullptr);
  }
  void withdraw(HANDLE handle) {
    const std::lock_guard lock(mutex);
    std::erase(folders, handle);
  }

  const Win32Handle stop_event;
  // Set by look_again(): the reading thread compares the folder it holds with the path.
  const Win32Handle look_event;
  std::mutex mutex;
  std::vector<HANDLE> folders;
};

namespace {

namespace fs = std::filesystem;

constexpr UINT kChangedMessage = window_messages::kFileChanged;
constexpr UINT_PTR kQuietTimer = 1;
constexpr wchar_t kWindowClass[] = L"com.tovrin.bridge.FileWatcher";
// The stop and look-again events and the folder's own read leave this many of the
// handles one wait may take for the folders above it; a path deeper than that has
// its highest folders looked at only by look_again().
constexpr std::size_t kMostFoldersAbove = MAXIMUM_WAIT_OBJECTS - 3;

// File names on Windows compare without regard to case.
bool same_name(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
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

// Which folder a handle or a path leads to: a handle follows its folder wherever it
// is moved, so only this tells that the path now leads elsewhere.
struct FolderId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FolderId&) const = default;
};

std::optional<FolderId> id_of(HANDLE folder) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(folder, &info)) return std::nullopt;
  return FolderId{info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::optional<FolderId> id_at(const fs::path& folder) {
  auto info = file_io::stat_file(folder);
  if (!info) return std::nullopt;
  return FolderId{info->stamp.volume, info->stamp.file_id};
}

// Whether path now leads to another folder than the one watched: the folder or one
// above it went or came back, or another stands in its place. A folder whose identity
// cannot be read (some shares) is judged by its path alone.
bool moved(const fs::path& path, const fs::path& folder, const std::optional<FolderId>& watched) {
  if (folder_to_watch(path) != folder) return true;
  if (!watched) return false;
  const auto now = id_at(folder);
  return now && *now != *watched;
}

BOOL system_change_read(HANDLE folder, void* buffer, DWORD size, DWORD filter, OVERLAPPED* overlapped) {
  return ::ReadDirectoryChangesW(folder, buffer, size, FALSE, filter, nullptr, overlapped, nullptr);
}

// One folder opened for reading its changes, one overlapped read at a time, its handle
// published to the stop for as long as it is open.
class FolderRead {
 public:
  FolderRead(const fs::path& folder, DirectoryChangeWatcher::Reading& reading, DWORD filter, std::size_t buffer_size)
      : reading_(reading),
        filter_(filter),
        directory_(::CreateFileW(file_io::system_form(folder).c_str(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr)),
        done_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        // DWORD-aligned, as ReadDirectoryChangesW requires.
        buffer_(buffer_size / sizeof(DWORD)) {
    if (valid()) reading_.publish(directory_.get());
  }
  FolderRead(const FolderRead&) = delete;
  FolderRead& operator=(const FolderRead&) = delete;
  ~FolderRead() {
    if (!valid()) return;
    if (pending_) {
      ::CancelIoEx(directory_.get(), &overlapped_);
      DWORD ignored = 0;
      ::GetOverlappedResult(directory_.get(), &overlapped_, &ignored, TRUE);
    }
    reading_.withdraw(directory_.get());
  }

  bool valid() const { return directory_.valid() && done_.valid(); }
  HANDLE handle() const { return directory_.get(); }
  HANDLE done() const { return done_.get(); }

  // Starts the next read; false (and the thread's last error) when it is refused.
  bool start(const StartChangeRead& start_read) {
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = done_.get();
    ::ResetEvent(done_.get());
    pending_ = start_read(directory_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size() * sizeof(DWORD)), filter_,
                          &overlapped_) != FALSE;
    return pending_;
  }

  // The read has ended: calls each(action, name) for every change it holds. False
  // when it failed (the folder went away under the handle); true with nothing called
  // when more happened than the buffer holds.
  template <class Each>
  bool finish(bool& overflowed, Each&& each) {
    pending_ = false;
    DWORD size = 0;
    if (!::GetOverlappedResult(directory_.get(), &overlapped_, &size, FALSE)) return false;
    overflowed = size == 0;
    const auto* bytes = reinterpret_cast<const std::byte*>(buffer_.data());
    for (std::size_t offset = 0; size != 0;) {
      FILE_NOTIFY_INFORMATION entry;
      std::memcpy(&entry, bytes + offset, offsetof(FILE_NOTIFY_INFORMATION, FileName));
      const auto* name_start =
          reinterpret_cast<const wchar_t*>(bytes + offset + offsetof(FILE_NOTIFY_INFORMATION, FileName));
      each(entry.Action, std::wstring_view(name_start, entry.FileNameLength / sizeof(wchar_t)));
      if (entry.NextEntryOffset == 0) break;
      offset += entry.NextEntryOffset;
    }
    return true;
  }

 private:
  DirectoryChangeWatcher::Reading& reading_;
  const DWORD filter_;
  Win32Handle directory_;
  Win32Handle done_;
  std::vector<DWORD> buffer_;
  OVERLAPPED overlapped_{};
  bool pending_ = false;
};

// Stopped: the stop event was set. Rearm: the folder to watch may have changed (it
// appeared, or this folder went away, or another stands at its path). Refused: the
// folder exists but gives no change notifications.
enum class Outcome { Stopped, Rearm, Refused };

void post_changed(HWND window, std::uint64_t generation) {
  ::PostMessageW(window, kChangedMessage, static_cast<WPARAM>(generation), 0);
}

struct Watching {
  const fs::path& path;
  HWND window;
  DirectoryChangeWatcher::Reading& reading;
  const StartChangeRead& start_read;
  std::uint64_t generation;
  // The file as last reported: one that differs when first looked at in a folder
  // (just appeared, or another one now at the path) was saved unseen.
  FileMark& seen;

  bool stopped() const { return ::WaitForSingleObject(reading.stop_event.get(), 0) == WAIT_OBJECT_0; }
  void report() {
    seen = file_mark(path);
    post_changed(window, generation);
  }
};

// A folder that cannot be read: nothing is watched in it, nothing fails. Waits until
// stopped, or until a look finds another folder to watch.
Outcome wait_unreadable(Watching& w, const fs::path& folder) {
  const std::array<HANDLE, 2> events{w.reading.stop_event.get(), w.reading.look_event.get()};
  for (;;) {
    if (::WaitForMultipleObjects(2, events.data(), FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return Outcome::Stopped;
    if (folder_to_watch(w.path) != folder) return Outcome::Rearm;
  }
}

// Reads one folder's changes, and the folders above it for the one on the path going
// (renamed, removed), until stopped or the folder to watch may have changed.
Outcome watch_folder(Watching& w, const fs::path& folder) {
  const bool own_folder = folder == w.path.parent_path();
  const DWORD filter = own_folder
                           ? FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                 FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION
                           : FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;
  FolderRead watched(folder, w.reading, filter, 16 * 1024);
  if (!watched.valid()) return wait_unreadable(w, folder);
  const std::optional<FolderId> watched_id = id_of(watched.handle());
  if (!watched.start(w.start_read)) {
    if (w.stopped()) return Outcome::Stopped;
    // The folder went away under the handle, or it is there and refuses to tell.
    return file_io::is_directory(folder) ? Outcome::Refused : Outcome::Rearm;
  }

  // The folders above, each for its child on the path: a handle follows its folder,
  // so a parent renamed away (WTF to WTF.old) would otherwise leave it reading the
  // old copy. Folder names only: they change seldom, so these reads cost nothing.
  struct Above {
    std::unique_ptr<FolderRead> read;
    std::wstring child;
  };
  std::vector<Above> above;
  for (fs::path child = folder, level = folder.parent_path();
       !level.empty() && level != child && above.size() < kMostFoldersAbove;
       child = level, level = level.parent_path()) {
    auto read = std::make_unique<FolderRead>(level, w.reading, FILE_NOTIFY_CHANGE_DIR_NAME, 4 * 1024);
    // One that cannot be read (a share's server, a folder the member may not list)
    // is left to look_again().
    if (read->valid() && read->start(w.start_read)) above.push_back({std::move(read), child.filename().wstring()});
  }
  if (w.stopped()) return Outcome::Stopped;

  // Changes are recorded from the first reads on; whatever happened before them is
  // looked at now, so that nothing falls between looking and watching.
  if (moved(w.path, folder, watched_id)) return Outcome::Rearm;
  if (own_folder) {
    const FileMark now = file_mark(w.path);
    if (now.exists && now != w.seen) w.report();
  }

  const std::wstring file_name = w.path.filename().wstring();
  for (;;) {
    std::vector<HANDLE> events{w.reading.stop_event.get(), w.reading.look_event.get(), watched.done()};
    for (const Above& level : above) events.push_back(level.read->done());
    const DWORD woke = ::WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, INFINITE);
    if (woke < WAIT_OBJECT_0 + 1 || woke >= WAIT_OBJECT_0 + events.size()) return Outcome::Stopped;
    const std::size_t which = woke - WAIT_OBJECT_0;

    if (which == 1) {
      // look_again(): the path compared with the folder held, on this thread, so that
      // a hung share never keeps the event loop waiting.
      if (moved(w.path, folder, watched_id)) return Outcome::Rearm;
      continue;
    }

    if (which == 2) {
      bool overflowed = false;
      bool arrived = false;
      bool appeared = false;
      const bool read = watched.finish(overflowed, [&](DWORD action, std::wstring_view name) {
        if (own_folder) {
          const bool arrives =
              action == FILE_ACTION_ADDED || action == FILE_ACTION_MODIFIED || action == FILE_ACTION_RENAMED_NEW_NAME;
          arrived = arrived || (arrives && same_name(name, file_name));
        } else if (action == FILE_ACTION_ADDED || action == FILE_ACTION_RENAMED_NEW_NAME) {
          // Something appeared above the missing folder: perhaps a folder on the way.
          appeared = true;
        }
      });
      if (!read || appeared) return Outcome::Rearm;
      // More happened than the buffer holds: the file may be among it.
      if (own_folder && (arrived || overflowed)) {
        // A write into a copy moved away (WTF.old) is no save; the folder now at the
        // path is watched instead.
        if (moved(w.path, folder, watched_id)) return Outcome::Rearm;
        w.report();
      }
      if (!watched.start(w.start_read)) return w.stopped() ? Outcome::Stopped : Outcome::Rearm;
      continue;
    }

    Above& level = above[which - 3];
    bool overflowed = false;
    bool on_the_path = false;
    const bool read = level.read->finish(
        overflowed, [&](DWORD, std::wstring_view name) { on_the_path = on_the_path || same_name(name, level.child); });
    if ((!read || overflowed || on_the_path) && moved(w.path, folder, watched_id)) return Outcome::Rearm;
    if (!read || !level.read->start(w.start_read)) {
      // This folder tells no more; the others still do.
      above.erase(above.begin() + static_cast<std::ptrdiff_t>(which - 3));
    }
  }
}

// On the reading thread: watches folders until the stop event is set, posting each
// change of path tagged with generation. It holds its own share of reading, so that
// it may end after the watcher has gone.
void read_changes(fs::path path, HWND window, std::shared_ptr<DirectoryChangeWatcher::Reading> reading,
                  ChangeSource source, std::uint64_t generation) {
  const HANDLE stop_event = reading->stop_event.get();
  const StartChangeRead start_read = source.start_read ? source.start_read : StartChangeRead(system_change_read);
  // The file as it is now is no save; only a change from here on is.
  FileMark seen = file_mark(path);
  Watching w{path, window, *reading, start_read, generation, seen};
  for (;;) {
    const fs::path folder = folder_to_watch(path);
    if (folder.empty()) {
      // Not even a drive to watch: try again now and then, or when asked to look.
      const std::array<HANDLE, 2> events{stop_event, reading->look_event.get()};
      if (::WaitForMultipleObjects(2, events.data(), FALSE, 2000) == WAIT_OBJECT_0) return;
      continue;
    }
    switch (watch_folder(w, folder)) {
      case Outcome::Stopped:
        return;
      case Outcome::Refused: {
        // Asking this folder again would be refused again: its file is looked at
        // instead, until another folder stands at the path (a share back, a folder
        // made anew), which is asked afresh.
        const auto id = id_at(folder);
        if (watch_file_stamp(
                path, source.stamp_interval, stop_event, reading->look_event.get(),
                [&] { return moved(path, folder, id); }, seen, [&] { post_changed(window, generation); })) {
          return;
        }
        break;
      }
      case Outcome::Rearm:
        break;
    }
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

void DirectoryChangeWatcher::look_again() {
  // The reading thread looks: the event loop never waits on a hung share.
  if (reading_) ::SetEvent(reading_->look_event.get());
}

void DirectoryChangeWatcher::watch(const fs::path& path, std::chrono::milliseconds quiet_period,
                                   std::function<void()> on_saved) {
  stop();
  quiet_period_ = quiet_period;
  on_saved_ = std::move(on_saved);
  if (path.empty() || !ensure_window()) return;
  auto reading = std::make_shared<Reading>();
  if (!reading->stop_event.valid() || !reading->look_event.valid()) return;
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
