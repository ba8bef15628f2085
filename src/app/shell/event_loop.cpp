/*
 * Makes the queued post blocking: work runs directly on the loop's own thread, where waiting would
 * deadlock.
 */
#include "app/shell/event_loop.hpp"

#include <future>

namespace tovrin::app {

void EventLoop::run_and_wait(const std::function<void()>& work) {
  if (on_loop_thread()) {
    work();
    return;
  }
  std::promise<void> done;
  // Capturing by reference works because this frame stays alive until the wait below ends.
  post([&work, &done] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace tovrin::app
