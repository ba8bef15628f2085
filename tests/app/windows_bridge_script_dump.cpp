// Prints the script the Windows shell injects into the page, so that its behaviour
// can be checked here, where no WebView2 runs (windows_bridge_script.test.mjs).

#include <iostream>

#include "platform/windows/shell/injected_script.hpp"

int main() {
  std::cout << tovrin::windows_shell::injected_script();
  return 0;
}
