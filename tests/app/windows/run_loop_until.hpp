#pragma once

// Runs the loop until a condition holds, or the limit (ten seconds unless told) has
// passed so that a test that goes wrong fails instead of hanging. Returns whether the
// condition held.
//
// The condition is checked on the loop from another thread every few milliseconds,
// leaving the queue empty in between: Windows makes WM_TIMER only when no posted
// message waits, so a check that posted itself again at once would starve the timers.

#include <chrono>
#include <functional>
#include <thread>

#include "platform/windows/shell/win32_event_loop.hpp"

namespace tovrin::windows_shell {

inline bool run_loop_until(Win32EventLoop& loop, const std::function<bool()>& condition,
                           std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool finished = false;  // read and written on the loop only, and by the checker after run_and_wait
  std::thread checker([&] {
    while (true) {
      loop.run_and_wait([&] {
        if (condition()) {
          finished = true;
          loop.quit(0);
        } else if (std::chrono::steady_clock::now() > deadline) {
          finished = true;
          loop.quit(1);
        }
      });
      if (finished) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const int status = loop.run();
  checker.join();
  return status == 0;
}

}  // namespace tovrin::windows_shell
