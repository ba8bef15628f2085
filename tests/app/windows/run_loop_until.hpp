#pragma once

// Runs the loop until a condition holds (checked between the loop's messages), or ten
// seconds have passed so that a test that goes wrong fails instead of hanging.
// Returns whether the condition held.

#include <chrono>
#include <functional>
#include <memory>

#include "platform/windows/shell/win32_event_loop.hpp"

namespace tovrin::windows_shell {

inline bool run_loop_until(Win32EventLoop& loop, std::function<bool()> condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto check = std::make_shared<std::function<void()>>();
  *check = [&loop, condition, deadline, weak = std::weak_ptr<std::function<void()>>(check)] {
    if (condition()) return loop.quit(0);
    if (std::chrono::steady_clock::now() > deadline) return loop.quit(1);
    if (auto again = weak.lock()) loop.post(*again);
  };
  loop.post(*check);
  return loop.run() == 0;
}

}  // namespace tovrin::windows_shell
