// Prints the script the Linux shell injects into the page, with the key given, so that
// its behaviour can be checked in a JavaScript engine without a web view
// (linux_bridge_script.test.mjs).

#include <iostream>

#include "platform/linux/shell/injected_script.hpp"

int main(int argc, char** argv) {
  std::cout << tovrin::linux_shell::injected_script(argc > 1 ? argv[1] : "");
  return 0;
}
