#pragma once

// The few file operations the core needs, with the operating system's error texts
// ("No such file or directory (os error 2)"). One implementation per operating system.
//
// Every path that reaches these functions came from outside (a setting, the
// environment), so each one is checked the same way: a path holding a NUL character
// names no file and is refused, and only regular files are ever read, so a pipe or a
// device can neither block the caller nor feed it without end.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tovrin::file_io {

// The system's message for an error code, trailing white space removed,
// then " (os error N)".
std::string os_error_text(int code);

// Paths are UTF-8 text inside the core. These convert without passing through any
// locale or code page.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// The form in which a path reaches the system's file calls. On Windows an absolute
// path becomes "\\?\C:\..." (a share's "\\?\UNC\server\share\..."), the only form
// whose length is not held to 260 characters whatever the system's settings; it is
// made whole first ("." and ".." resolved, "/" turned into "\"), as the system would,
// since it takes that form literally. Relative paths and paths already in a device
// form pass unchanged, as does every path on other systems. Only for the call itself:
// what the member sees and what is stored keep the path as written.
std::filesystem::path system_form(const std::filesystem::path& path);

// The error for a path that holds a NUL character, which no file system accepts.
inline constexpr std::string_view kNulInPath = "the path contains a NUL character";

// What changes when a file is written or replaced: its identity on the volume, its
// size and its modification times at the finest resolution the system keeps.
struct FileStamp {
  std::uint64_t volume = 0;
  std::uint64_t file_id = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ticks = 0;
  std::int64_t changed_ticks = 0;
  bool operator==(const FileStamp&) const = default;
};

struct FileInfo {
  // Last-write time, whole seconds since the Unix epoch, rounded down; 0 before it.
  std::uint64_t modified_unix_seconds = 0;
  // The same time at the file system's full resolution, to compare with the clock.
  std::chrono::system_clock::time_point modified_at{};
  FileStamp stamp;
};

// Attributes of whatever the path names, following links. Does not open it.
Result<FileInfo> stat_file(const std::filesystem::path& path);

// True when path names an existing folder (links followed).
bool is_directory(const std::filesystem::path& path);

// True when path names an existing regular file (links followed): not a folder, a
// pipe or a device.
bool is_regular_file(const std::filesystem::path& path);

// The whole content of a regular file, as bytes. Anything else (a folder, a pipe,
// a device, a socket) fails at once without waiting for data.
Result<std::string> read_file(const std::filesystem::path& path);

// Creates the folder and any missing parents; an existing folder is fine.
Result<void> create_directories(const std::filesystem::path& path);

// Replaces the file's content with bytes, whole or not at all: the bytes go to a
// temporary file in the same folder, are flushed to disk and renamed over the
// target. A link is followed, also a dangling one (its target is created), so the
// link itself stays. A target that may not be written (read-only) fails as writing
// it in place would, and on any failure the previous file is left as it was.
// Only where the folder cannot take a new file but the target itself is writable is
// the target written in place instead. Temporary files of the same target's naming
// (core/temporary_name.hpp) that an earlier write left there, a crash or a kill
// before its rename, are removed first once they are a minute old: regular files
// only, never a link or a folder, and a failure to remove one is passed over.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

// Adds bytes at the end of a regular file, creating it (with the umask's mode) when
// it is missing. Never blocks on a pipe, and never writes to anything but a file.
// For logs: the bytes are not flushed to disk.
Result<void> append_file(const std::filesystem::path& path, std::string_view bytes);

// Renames a file, replacing whatever file the new name held.
Result<void> move_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tovrin::file_io
