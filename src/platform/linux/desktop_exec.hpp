#pragma once

// The Exec key of a desktop entry (the freedesktop.org desktop entry standard, "The Exec key"):
// writing a command line that launchers split back into exactly the given
// arguments, and finding the program an existing line starts.
// Both work on the key's value after string-value unescaping; GKeyFile does that
// layer (backslashes, line breaks, a leading space) when the value is set or read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::desktop_exec {

// The program, always quoted so that any path survives (spaces, quotes, '$'),
// then each argument, quoted when it holds a character the rules reserve;
// every literal '%' doubled so that it is not taken for a field code.
std::string command_line(std::string_view program, const std::vector<std::string>& arguments);

// The first word of an Exec value as a launcher reads it: field codes expanded
// to nothing ("%%" to "%"), then split by the shell-like quoting rules.
// nullopt when the value is empty or its quoting is broken.
std::optional<std::string> program_of(std::string_view exec_value);

}  // namespace tovrin::desktop_exec
