/*
 * Gathers four labelled facts about the running system, read afresh on each call to facts(). What
 * cannot be found out becomes text such as "not known" or "not set" in its row, so the list keeps
 * its four rows and their order.
 */
#include "platform/linux/linux_system_report.hpp"

#include <sys/utsname.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/file_io.hpp"
#include "core/text.hpp"

namespace tovrin {
namespace {

// os-release is small; anything larger is not one.
constexpr std::uintmax_t kMaxOsReleaseBytes = 64 * 1024;

// A value as os-release(5) writes it: shell-style, perhaps quoted, with backslash
// escapes inside the quotes.
std::string unquoted(std::string_view value) {
  value = text::trim(value);
  // The size check keeps a lone quote character from counting as its own closing quote; unquoted
  // or mismatched text is returned trimmed but otherwise unchanged.
  if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front()) {
    return std::string(value);
  }
  const char quote = value.front();
  value = value.substr(1, value.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Only double quotes have escapes: "A\$B" gives A$B, while in single quotes the backslash
    // stays. A backslash at the very end has nothing to escape and is kept.
    if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

std::optional<std::string> pretty_name(std::string_view file) {
  std::optional<std::string> found;
  while (!file.empty()) {
    const auto end = file.find('\n');
    const std::string_view line = file.substr(0, end);
    // No break here: when the key is repeated the last line wins, as with a shell assignment.
    if (line.starts_with("PRETTY_NAME=")) found = unquoted(line.substr(std::string_view("PRETTY_NAME=").size()));
    if (end == std::string_view::npos) break;
    file.remove_prefix(end + 1);
  }
  return found;
}

std::string operating_system(const std::vector<std::filesystem::path>& files) {
  for (const auto& file : files) {
    // Only a candidate that is not a regular file passes the turn to the next; the first regular
    // one decides the answer, even when it is too large, unreadable or without a name.
    if (!file_io::is_regular_file(file)) continue;
    const auto info = file_io::stat_file(file);
    if (!info || info->stamp.size > kMaxOsReleaseBytes) return "not known (" + file.string() + " is not readable)";
    const auto bytes = file_io::read_file(file);
    if (!bytes) return "not known (" + file.string() + ": " + bytes.error() + ")";
    if (auto name = pretty_name(*bytes); name && !name->empty()) return *name;
    return "not known (" + file.string() + " names none)";
  }
  return "not known (no os-release file)";
}

std::string kernel() {
  utsname names{};
  if (::uname(&names) != 0) return "not known";
  return std::string(names.sysname) + " " + names.release;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable is reported like a missing one.
  return value == nullptr || *value == '\0' ? "not set" : std::string(value);
}

}  // namespace

LinuxSystemReport::LinuxSystemReport(std::vector<std::filesystem::path> os_release_files)
    : os_release_files_(std::move(os_release_files)) {}

std::vector<ReportFact> LinuxSystemReport::facts() {
  return {
      {"Operating system", operating_system(os_release_files_)},
      {"Kernel", kernel()},
      {"Session type", environment("XDG_SESSION_TYPE")},
      {"Desktop", environment("XDG_CURRENT_DESKTOP")},
  };
}

}  // namespace tovrin
