// single_start_probe: starts as the bridge does as far as one bridge at a time goes,
// with the real mechanism and the real decision, and no window.
//
//   single_start_probe [--hidden]
//
// Prints "running" when this process became the running bridge, then one line "show
// requested" each time a later start asks for the window, and ends (status 0) when
// its standard input closes. A later start ends at once with the decision's status.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "app/shell/single_start.hpp"
#include "probe_loop.hpp"

int main(int argc, char** argv) {
  bool hidden = false;
  for (int i = 1; i < argc; ++i) hidden = hidden || std::strcmp(argv[i], "--hidden") == 0;

  auto single_start = tovrin::app::make_single_start();
  auto on_show = [](const std::string&) {
    std::puts("show requested");
    std::fflush(stdout);
  };
  if (auto status = tovrin::app::settle_single_start(*single_start, hidden, on_show, std::cerr)) return *status;

  return tovrin::probe::run_until_stdin_closes();
}
