#include "platform/linux/executable_path.hpp"

#include <string>
#include <system_error>

#include "core/file_io.hpp"

namespace tovrin {

Result<std::filesystem::path> current_executable_path() {
  constexpr const char* kSelf = "/proc/self/exe";
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink(kSelf, ec);
  if (ec) return Error{std::string("Cannot read ") + kSelf + ": " + file_io::os_error_text(ec.value())};

  // After an update replaced the file under the running program the link reads
  // "PATH (deleted)"; the program now at PATH is the one to start next time.
  constexpr std::string_view kDeleted = " (deleted)";
  const std::string text = path.string();
  if (text.size() > kDeleted.size() && text.ends_with(kDeleted)) {
    std::filesystem::path replaced = text.substr(0, text.size() - kDeleted.size());
    if (std::filesystem::exists(replaced, ec)) path = std::move(replaced);
  }
  return path;
}

}  // namespace tovrin
