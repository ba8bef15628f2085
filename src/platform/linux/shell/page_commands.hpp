#pragma once

// The page's commands on their way to the native side and back, for whichever web
// view shows the page at the moment: one command thread for the whole run (a page
// loaded again uses the same), and a count of the commands whose reply has not yet
// been handed to the page, so that the page is never let go while one is on its way.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "app/command_worker.hpp"
#include "app/event_loop.hpp"

namespace tovrin::linux_shell {

class PageCommands {
 public:
  using Handler = app::CommandWorker::Handler;
  using Deliver = std::function<void(const std::string& envelope)>;
  // On the event-loop thread, when the count leaves or reaches zero.
  using BusyChanged = std::function<void(bool busy)>;

  PageCommands(Handler handler, app::EventLoop& loop, BusyChanged busy_changed);

  // On the event-loop thread. deliver runs there later with the reply; the command
  // counts as unanswered until it has returned.
  void submit(std::string message, Deliver deliver);
  std::size_t unanswered() const { return unanswered_; }
  // See CommandWorker::stop: false when a command is still running.
  bool stop() { return worker_.stop(); }

 private:
  void answered();

  BusyChanged busy_changed_;
  std::size_t unanswered_ = 0;
  app::CommandWorker worker_;
};

}  // namespace tovrin::linux_shell
