// argument_echo: the process entry's platform parts as tovrin-bridge.exe uses them.
// Prints the arguments as process_arguments gives them (a JSON array of UTF-8 texts)
// on standard output, after connect_standard_streams, which must keep the pipes the
// caller gave it.

#include <iostream>

#include <nlohmann/json.hpp>

#include "app/shell/process_entry.hpp"

int main(int argc, char* argv[]) {
  tovrin::app::connect_standard_streams();
  std::cout << nlohmann::json(tovrin::app::process_arguments(argc, argv)).dump() << std::endl;
  std::cerr << "standard error reached" << std::endl;
  return 0;
}
