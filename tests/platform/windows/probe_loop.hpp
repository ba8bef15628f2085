#pragma once

// The probes' message loop: runs until the test closes the probe's standard input.

#include <windows.h>

#include <cstdio>
#include <thread>

namespace tovrin::probe {

inline int run_until_stdin_closes() {
  std::puts("running");
  std::fflush(stdout);
  const DWORD loop_thread = ::GetCurrentThreadId();
  std::thread stdin_watch([loop_thread] {
    while (std::getchar() != EOF) {
    }
    ::PostThreadMessageW(loop_thread, WM_QUIT, 0, 0);
  });
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  stdin_watch.join();
  return 0;
}

}  // namespace tovrin::probe
