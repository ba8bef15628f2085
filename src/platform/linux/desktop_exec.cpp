/*
 * Writes and reads Exec values in two layers, shell-like quoting inside and percent doubling
 * outside. command_line quotes first and doubles last; program_of undoes them in reverse, percent
 * signs first and then the split into words.
 */
#include "platform/linux/desktop_exec.hpp"

#include <glib.h>

#include "platform/linux/glib_handles.hpp"

namespace tovrin::desktop_exec {
namespace {

// Characters that force an argument into quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// Inside double quotes only these four need a backslash.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

// For example, a$b becomes "a\$b", with the quotes included.
std::string quoted(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (kEscapedInQuotes.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// An empty argument is quoted too, since without quotes it would vanish when the line is split.
std::string word(std::string_view argument) {
  const bool plain = !argument.empty() && argument.find_first_of(kReserved) == std::string_view::npos;
  return plain ? std::string(argument) : quoted(argument);
}

std::string double_percent(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

}  // namespace

std::string command_line(std::string_view program, const std::vector<std::string>& arguments) {
  std::string line = quoted(program);
  for (const auto& argument : arguments) line += ' ' + word(argument);
  return double_percent(line);
}

std::optional<std::string> program_of(std::string_view exec_value) {
  std::string expanded;
  for (std::size_t i = 0; i < exec_value.size(); ++i) {
    if (exec_value[i] != '%') {
      expanded += exec_value[i];
    } else if (i + 1 < exec_value.size()) {
      // Steps over the character after the percent sign: %% leaves one %, %U leaves nothing, and a
      // lone % at the end is dropped.
      if (exec_value[++i] == '%') expanded += '%';
    }
  }
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(expanded.c_str(), nullptr, &argv, nullptr)) return std::nullopt;
  glib::Strv words(argv);
  if (!words.get()[0]) return std::nullopt;
  return std::string(words.get()[0]);
}

}  // namespace tovrin::desktop_exec
