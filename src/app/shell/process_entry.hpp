#pragma once

// The few things the process entry does differently on each platform; each shell
// provides them.

#include <string>
#include <string_view>
#include <vector>

namespace tovrin::app {

// Connects the standard streams to where diagnostics belong. A Windows program
// without a console of its own attaches to the console it was started from.
void connect_standard_streams();

// The process's arguments as UTF-8, without the program's own name.
std::vector<std::string> process_arguments(int argc, char* argv[]);

// Tells the member that the bridge could not run, where a desktop has no other way to
// show it (a Windows program started from the Start menu has no console). The text
// also goes to the standard error stream, which the caller writes.
void show_fatal_error(std::string_view text);

}  // namespace tovrin::app
