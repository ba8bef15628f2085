// The process entry's platform parts on Linux: the arguments are UTF-8 already, the
// standard streams are where the session put them, and the fatal message reaches the
// member through the standard error stream (the journal for a desktop launch).

#include "app/shell/process_entry.hpp"

namespace tovrin::app {

void connect_standard_streams() {}

std::vector<std::string> process_arguments(int argc, char* argv[]) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void show_fatal_error(std::string_view) {}

}  // namespace tovrin::app
