#pragma once

// A one-shot timer on the shell's event loop.

#include <chrono>
#include <functional>

namespace tovrin::app {

class LoopTimer {
 public:
  virtual ~LoopTimer() = default;
  // Runs fire once on the event-loop thread after delay. Starting again replaces
  // the pending run.
  virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
  virtual void cancel() = 0;
};

}  // namespace tovrin::app
