/*
 * Reads the argument list in one pass into a CommandLine and builds the version and usage texts;
 * nothing here prints or exits, which is left to the caller.
 */
#include "app/shell/command_line.hpp"

#include <string_view>

#include "core/identity.hpp"

namespace tovrin::app {
namespace {

constexpr std::string_view kVersionArgument = "--version";
constexpr std::string_view kHelpArgument = "--help";

}  // namespace

CommandLine read_command_line(const std::vector<std::string>& arguments) {
  CommandLine line;
  for (const std::string& argument : arguments) {
    // Does not look at ask, so --version --hidden sets both fields.
    if (argument == identity::kHiddenArgument) {
      line.hidden_start = true;
    } else if (line.ask == CommandLineAsk::Run && argument == kVersionArgument) {
      // Reached only while ask is still Run, which makes the first request stick: with --help
      // --version, ask is already PrintHelp at the second word, so no branch takes it.
      line.ask = CommandLineAsk::PrintVersion;
    } else if (line.ask == CommandLineAsk::Run && argument == kHelpArgument) {
      line.ask = CommandLineAsk::PrintHelp;
    }
  }
  return line;
}

bool wants_hidden_start(const std::vector<std::string>& arguments) { return read_command_line(arguments).hidden_start; }

std::string version_text() {
  return std::string(identity::kProductName) + " " + std::string(identity::kVersion) + "\n";
}

std::string usage_text() {
  // The arguments are spelled out in this text, not taken from the constants, so renaming one
  // means editing it here too.
  return "Usage: tovrin-bridge [--hidden]\n"
         "       tovrin-bridge --version\n"
         "       tovrin-bridge --help\n"
         "\n"
         "Keeps a guild add-on's SavedVariables file and the guild website in step, from the tray.\n"
         "\n"
         "  --hidden   start with the window hidden, in the tray (as launch at login does)\n"
         "  --version  print the version and exit\n"
         "  --help     print this help and exit\n"
         "\n"
         "Any other argument is ignored.\n";
}

}  // namespace tovrin::app
