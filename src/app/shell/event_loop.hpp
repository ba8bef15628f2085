#pragma once

// The shell's event loop as seen from other threads. Window and tray work belongs on
// the event-loop thread; commands run on a thread of their own and hand such work
// over through this.

#include <functional>

namespace tovrin::app {

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Queues work to run on the event-loop thread and returns at once. Any thread may
  // call it. Work still queued when the loop has ended never runs.
  virtual void post(std::function<void()> work) = 0;
  // Whether the calling thread is the one that runs the loop.
  virtual bool on_loop_thread() const = 0;
  // Runs work on the event-loop thread and returns once it has run; called on that
  // thread, it runs work at once.
  void run_and_wait(const std::function<void()>& work);
};

}  // namespace tovrin::app
