#pragma once

// The bridge's command line, read in one place. It knows three arguments, each only
// as that exact word, in any position:
//   --hidden   start with the window hidden, in the tray (launch at login starts it so)
//   --version  print "Tovrin Bridge <version>" and end
//   --help     print the usage and end
// Every other argument (another spelling, one a launcher adds) is ignored without a
// word. Where both --version and --help are given, the first of them decides.

#include <string>
#include <vector>

namespace tovrin::app {

enum class CommandLineAsk {
  Run,           // the bridge runs
  PrintVersion,  // the version is printed, nothing else starts
  PrintHelp,     // the usage is printed, nothing else starts
};

struct CommandLine {
  CommandLineAsk ask = CommandLineAsk::Run;
  bool hidden_start = false;
};

CommandLine read_command_line(const std::vector<std::string>& arguments);

// Whether the window starts hidden: read_command_line's hidden_start.
bool wants_hidden_start(const std::vector<std::string>& arguments);

// What --version and --help print, each ending in a line break.
std::string version_text();
std::string usage_text();

}  // namespace tovrin::app
