#pragma once

// The few file operations the core needs, with the operating system's error texts
// ("No such file or directory (os error 2)"). One implementation per operating system.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tovrin::file_io {

// The system's message for an error code, trailing white space removed,
// then " (os error N)".
std::string os_error_text(int code);

struct FileTimes {
  // Last-write time, whole seconds since the Unix epoch, rounded down; 0 before it.
  std::uint64_t modified_unix_seconds = 0;
};

// Attributes of the file at path, following links.
Result<FileTimes> stat_file(const std::filesystem::path& path);

// True when path names an existing folder (links followed).
bool is_directory(const std::filesystem::path& path);

// The whole content of a file, as bytes.
Result<std::string> read_file(const std::filesystem::path& path);

// Creates the folder and any missing parents; an existing folder is fine.
Result<void> create_directories(const std::filesystem::path& path);

// Replaces the file's content with bytes, whole or not at all: the bytes go to a
// temporary file in the same folder, are flushed to disk and renamed over the
// target. A target that may not be written (read-only) fails as writing it in
// place would, and on any failure the previous file is left as it was.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tovrin::file_io
