// Windows file operations of the core: wide-character paths at every call, the
// system's own error texts, and the same whole-or-nothing replace as on POSIX.

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "core/file_io.hpp"
#include "core/temporary_name.hpp"
#include "core/text.hpp"
#include "core/utf16.hpp"
#include "core/win32_handle.hpp"

namespace tovrin::file_io {
namespace {

// Said of a pipe, console or device, for which the system has no error of its own.
constexpr std::string_view kNotDiskFile = "Not a regular file (a pipe, a console or a device)";

// Links followed by hand before giving up, as the system's own limit does.
constexpr int kMaxLinkHops = 63;

// 100-nanosecond intervals from 1601-01-01 (FILETIME's origin) to 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;
constexpr std::int64_t kTicksPerSecond = 10'000'000;

// Every open lets others read, write and delete meanwhile: the game writes its
// SavedVariables file in place and must never find it locked by the bridge.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Error os_error(DWORD code) { return Error{os_error_text(static_cast<int>(code))}; }
Error last_os_error() { return os_error(::GetLastError()); }

bool has_nul(const std::filesystem::path& path) { return path.native().find(L'\0') != std::wstring::npos; }

std::wstring to_wide(std::u16string_view units) { return std::wstring(units.begin(), units.end()); }
std::u16string to_units(std::wstring_view wide) { return std::u16string(wide.begin(), wide.end()); }

HANDLE open(const std::filesystem::path& path, DWORD access, DWORD disposition, DWORD flags) {
  return ::CreateFileW(system_form(path).c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
}

std::int64_t ticks(const FILETIME& t) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

FileInfo info_of(const BY_HANDLE_FILE_INFORMATION& fi) {
  FileInfo info;
  const std::int64_t written = ticks(fi.ftLastWriteTime);
  info.modified_unix_seconds =
      written < kUnixEpochTicks ? 0u : static_cast<std::uint64_t>((written - kUnixEpochTicks) / kTicksPerSecond);
  // FILETIME's 100-nanosecond ticks, moved to the Unix epoch.
  info.modified_at =
      std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::duration<std::int64_t, std::ratio<1, kTicksPerSecond>>(written - kUnixEpochTicks)));
  info.stamp.volume = fi.dwVolumeSerialNumber;
  info.stamp.file_id = (static_cast<std::uint64_t>(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
  info.stamp.size = (static_cast<std::uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow;
  info.stamp.modified_ticks = written;
  // This call reports no change time of its own; every write moves the last-write time.
  info.stamp.changed_ticks = written;
  return info;
}

Result<void> write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return last_os_error();
    bytes.remove_prefix(written);
  }
  return {};
}

// Removes one stale temporary file: opened without following a link and without the
// right to open a folder, looked at through that handle, and deleted through it, so
// that what is deleted is what was looked at. A writer still writing its temporary
// holds it open unshared, so it cannot be opened here at all.
void remove_if_stale(const std::filesystem::path& file, std::int64_t stale_before) {
  constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  Win32Handle handle(::CreateFileW(system_form(file).c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid() || ::GetFileType(handle.get()) != FILE_TYPE_DISK) return;
  BY_HANDLE_FILE_INFORMATION fi{};
  if (!::GetFileInformationByHandle(handle.get(), &fi)) return;
  if ((fi.dwFileAttributes & kNotAFile) || ticks(fi.ftLastWriteTime) > stale_before) return;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  (void)::SetFileInformationByHandle(handle.get(), FileDispositionInfo, &disposition, sizeof disposition);
}

// Removes the temporary files that earlier writes of the same target left in its
// folder when they never reached the rename, once they are old enough not to be
// another writer's. Only files of exactly the writer's naming go; a link of that name
// is left (and never followed), as is a folder or anything else. Cleaning is a
// courtesy to the member's disk: whatever fails here is passed over in silence and
// the write goes on.
void remove_stale_temporaries(const std::filesystem::path& folder, std::wstring_view target_name) {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const std::int64_t stale_before = ticks(now) - std::int64_t{kStaleTemporaryAge.count()} * kTicksPerSecond;
  WIN32_FIND_DATAW entry{};
  const auto pattern = system_form(folder / L"*");
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring_view name = entry.cFileName;
    if (!is_temporary_name_for(name, target_name)) continue;
    remove_if_stale(folder / name, stale_before);
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
}

// The layout of a symbolic link's reparse data (REPARSE_DATA_BUFFER, which only the
// driver kit's headers declare).
struct SymlinkReparseData {
  ULONG tag;
  USHORT data_length;
  USHORT reserved;
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
  ULONG flags;  // 1: the target is relative to the link's folder
};
constexpr ULONG kSymlinkRelative = 1;

// Where a symbolic link points, read from the link itself so that a dangling link
// works too. nullopt when the reparse point is not a symbolic link.
Result<std::optional<std::filesystem::path>> link_target(const std::filesystem::path& link) {
  Win32Handle handle(open(link, 0, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS));
  if (!handle.valid()) return last_os_error();
  std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD returned = 0;
  if (!::DeviceIoControl(handle.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
    return last_os_error();
  }
  SymlinkReparseData data{};
  if (returned < sizeof data) return std::optional<std::filesystem::path>();
  std::memcpy(&data, buffer.data(), sizeof data);
  if (data.tag != IO_REPARSE_TAG_SYMLINK) return std::optional<std::filesystem::path>();
  const std::size_t start = sizeof data + data.substitute_offset;
  if (start + data.substitute_length > returned) return std::optional<std::filesystem::path>();
  std::wstring target(data.substitute_length / sizeof(wchar_t), L'\0');
  std::memcpy(target.data(), buffer.data() + start, data.substitute_length);
  // An absolute target is stored in the kernel's form, "\??\C:\...".
  if (target.rfind(L"\\??\\", 0) == 0) target.replace(0, 4, L"\\\\?\\");
  std::filesystem::path next(target);
  if (data.flags & kSymlinkRelative) next = link.parent_path() / next;
  return std::optional<std::filesystem::path>(std::move(next));
}

std::wstring without_long_prefix(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + path.substr(7);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

// Where an existing file really is, once the system has followed every link on the
// way: also links it does not show as reparse points (Wine shows the host's
// symbolic links as the files they point at). The path as given when no link was
// followed, or when the system cannot say.
std::filesystem::path final_path(const std::filesystem::path& path) {
  Win32Handle handle(open(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  if (!handle.valid()) return path;
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return path;
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length);
  }
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  if (ec) return path;
  // The same file under the same name (case and the "\\?\" form aside): keep the
  // path as the caller wrote it.
  if (::CompareStringOrdinal(without_long_prefix(buffer).c_str(), -1, absolute.c_str(), -1, TRUE) == CSTR_EQUAL) {
    return path;
  }
  return std::filesystem::path(buffer);
}

// The file a write to path lands in: symbolic links followed one by one, so that a
// dangling link leads to the name its target will be created under.
Result<std::filesystem::path> follow_links(std::filesystem::path path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    const DWORD attributes = ::GetFileAttributesW(system_form(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_FILE_NOT_FOUND) return path;
      return os_error(code);
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return final_path(path);
    auto next = link_target(path);
    if (!next) return std::move(next).take_error();
    if (!*next) return path;  // another kind of reparse point: the system follows it
    path = std::move(**next);
  }
  return os_error(ERROR_CANT_RESOLVE_FILENAME);
}

// The attributes of what path names on a disk (links followed); nothing for what is
// missing, unreadable or no disk file at all (a pipe, a device).
std::optional<DWORD> disk_attributes(const std::filesystem::path& path) {
  if (has_nul(path)) return std::nullopt;
  Win32Handle handle(open(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  if (!handle.valid() || ::GetFileType(handle.get()) != FILE_TYPE_DISK) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION fi{};
  if (!::GetFileInformationByHandle(handle.get(), &fi)) return std::nullopt;
  return fi.dwFileAttributes;
}

// Writes over the file where it stands: the fallback for a folder that cannot take
// a new file. Not atomic, which is why it is only the fallback.
Result<void> write_in_place(const std::filesystem::path& target, std::string_view bytes) {
  Win32Handle file(open(target, GENERIC_WRITE, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL));
  if (!file.valid()) return last_os_error();
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return Error{std::string(kNotDiskFile)};
  if (auto written = write_all(file.get(), bytes); !written) return written;
  if (!::FlushFileBuffers(file.get())) return last_os_error();
  if (!file.close()) return last_os_error();
  return {};
}

}  // namespace

std::string os_error_text(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message = "Unknown error";
  if (length > 0 && buffer) {
    message = utf16::to_utf8_lossy(to_units(std::wstring_view(buffer, length)));
    message = std::string(text::trim(message));
  }
  if (buffer) ::LocalFree(buffer);
  return message + " (os error " + std::to_string(code) + ")";
}

std::filesystem::path system_form(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  // Already a device form ("\\?\", "\\.\", the kernel's "\??\"), or relative:
  // the system reads it as it stands.
  for (const std::wstring_view device : {L"\\\\?\\", L"\\\\.\\", L"\\??\\"}) {
    if (text.starts_with(device)) return path;
  }
  // Absolute: from a drive's root (C:\ or C:/) or on a share (\\server\share, or with
  // forward slashes).
  const auto separator = [&](std::size_t at) { return at < text.size() && (text[at] == L'\\' || text[at] == L'/'); };
  const bool on_drive = text.size() >= 3 && text[1] == L':' && separator(2);
  const bool on_share = separator(0) && separator(1);
  if (!on_drive && !on_share) return path;
  // The whole path as the system would make it of the ordinary form, at any length.
  const DWORD needed = ::GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring whole(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(text.c_str(), needed, whole.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  whole.resize(length);
  // A name the system reads as a device (CON, NUL, COM1 on older systems) comes back
  // as the device: keep it so.
  if (whole.starts_with(L"\\\\.\\")) return std::filesystem::path(whole);
  if (whole.starts_with(L"\\\\")) return std::filesystem::path(L"\\\\?\\UNC\\" + whole.substr(2));
  return std::filesystem::path(L"\\\\?\\" + whole);
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(to_wide(utf16::from_utf8(text)));
}

std::string path_to_utf8(const std::filesystem::path& path) { return utf16::to_utf8_lossy(to_units(path.native())); }

Result<FileInfo> stat_file(const std::filesystem::path& path) {
  if (has_nul(path)) return Error{std::string(kNulInPath)};
  // Attributes only: no data access, and folders open too.
  Win32Handle handle(open(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  if (!handle.valid()) return last_os_error();
  // A pipe or device has no file attributes; reading it is refused later.
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return FileInfo{};
  BY_HANDLE_FILE_INFORMATION fi{};
  if (!::GetFileInformationByHandle(handle.get(), &fi)) return last_os_error();
  return info_of(fi);
}

bool is_directory(const std::filesystem::path& path) {
  const auto attributes = disk_attributes(path);
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_regular_file(const std::filesystem::path& path) {
  const auto attributes = disk_attributes(path);
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  if (has_nul(path)) return Error{std::string(kNulInPath)};
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open: the system says why.
  Win32Handle file(open(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  if (!file.valid()) return last_os_error();
  // A pipe, the console or a device would block a read or never end it.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return Error{std::string(kNotDiskFile)};

  // The size is only a hint; a file that grows or shrinks meanwhile is still read to
  // its end.
  LARGE_INTEGER size{};
  std::string content;
  std::size_t used = 0;
  content.resize(::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 ? static_cast<std::size_t>(size.QuadPart) + 1
                                                                         : 4096);
  for (;;) {
    if (used == content.size()) content.resize(content.size() * 2);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(content.size() - used, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(file.get(), content.data() + used, want, &got, nullptr)) return last_os_error();
    if (got == 0) break;
    used += got;
  }
  content.resize(used);
  return content;
}

Result<void> create_directories(const std::filesystem::path& path) {
  if (has_nul(path)) return Error{std::string(kNulInPath)};
  if (file_io::is_directory(path)) return {};
  const auto parent = path.parent_path();
  // The root of a drive or share ends the walk: it exists or nothing can be made.
  if (!parent.empty() && parent != path && path.has_relative_path()) {
    if (auto made = file_io::create_directories(parent); !made) return made;
  }
  if (!::CreateDirectoryW(system_form(path).c_str(), nullptr)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS && file_io::is_directory(path)) return {};
    return os_error(code);
  }
  return {};
}

Result<void> replace_file(const std::filesystem::path& requested, std::string_view bytes) {
  if (has_nul(requested)) return Error{std::string(kNulInPath)};
  // Replace what a link points at, not the link itself, as a write in place would.
  auto followed = follow_links(requested);
  if (!followed) return std::move(followed).take_error();
  const std::filesystem::path& target = *followed;

  // The rename below needs only the folder's permission; ask the file itself first,
  // so that a read-only, locked or foreign target still refuses as it would for a
  // write in place, before anything is written.
  bool existed = false;
  if (const DWORD attributes = ::GetFileAttributesW(system_form(target).c_str());
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    // What Windows answers a write to a read-only file, also where the system
    // would let this process write anyway (an administrator's, or Wine's root).
    return os_error(ERROR_ACCESS_DENIED);
  }
  {
    Win32Handle probe(open(target, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    if (probe.valid()) {
      existed = true;
      if (::GetFileType(probe.get()) != FILE_TYPE_DISK) return Error{std::string(kNotDiskFile)};
    } else if (const DWORD code = ::GetLastError(); code != ERROR_FILE_NOT_FOUND) {
      return os_error(code);
    }
  }

  const std::wstring target_name = target.filename().native();
  remove_stale_temporaries(target.parent_path(), target_name);
  const auto temp = target.parent_path() / temporary_name(std::wstring_view(target_name));
  const auto temp_at = system_form(temp);
  Win32Handle file(
      ::CreateFileW(temp_at.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD code = ::GetLastError();
    // A folder that refuses new files may still hold a file we may write.
    if (existed && code == ERROR_ACCESS_DENIED) return write_in_place(target, bytes);
    return os_error(code);
  }

  auto fail = [&](DWORD code) {
    file.reset();
    ::DeleteFileW(temp_at.c_str());
    return os_error(code);
  };
  if (auto written = write_all(file.get(), bytes); !written) {
    file.reset();
    ::DeleteFileW(temp_at.c_str());
    return written;
  }
  if (!::FlushFileBuffers(file.get())) return fail(::GetLastError());
  if (!file.close()) return fail(::GetLastError());
  if (!::MoveFileExW(temp_at.c_str(), system_form(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(::GetLastError());
  }
  return {};
}

Result<void> append_file(const std::filesystem::path& path, std::string_view bytes) {
  if (has_nul(path)) return Error{std::string(kNulInPath)};
  // FILE_APPEND_DATA alone: every write lands at the end, also beside another writer.
  Win32Handle file(open(path, FILE_APPEND_DATA, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL));
  if (!file.valid()) return last_os_error();
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return Error{std::string(kNotDiskFile)};
  if (auto written = write_all(file.get(), bytes); !written) return written;
  if (!file.close()) return last_os_error();
  return {};
}

Result<void> move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (has_nul(from) || has_nul(to)) return Error{std::string(kNulInPath)};
  if (!::MoveFileExW(system_form(from).c_str(), system_form(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return last_os_error();
  }
  return {};
}

}  // namespace tovrin::file_io
