#pragma once

// Runs the page's commands on a thread of its own, so that a command that waits (a
// keyring asking for its password, a large SavedVariables file) never freezes the
// window or the tray menu. One thread, first in first out: the commands run, and
// their replies go back, in the order the page sent them. Each reply travels with its
// own request and is delivered on the event-loop thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/shell/event_loop.hpp"

namespace tovrin::app {

class CommandWorker {
 public:
  using Handler = std::function<std::string(std::string_view message)>;
  using Reply = std::function<void(const std::string& envelope)>;

  CommandWorker(Handler handler, EventLoop& loop);
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  // Queues one command; returns at once. reply runs later on the event-loop thread,
  // with the handler's answer to this message. still_wanted (may be empty) is asked on
  // the command thread just before the command would run: when it says no, the
  // command does not run, and reply gets an empty envelope.
  void submit(std::string message, Reply reply, std::function<bool()> still_wanted = {});

  // Drops the commands still waiting and ends the thread. Returns false, without
  // waiting, when a command is running at that moment: it may never end (a password
  // prompt nobody answers), so the caller ends the process rather than wait for it,
  // since the running command still uses what the handler refers to.
  bool stop();

 private:
  struct Queue;  // shared with the thread, which may outlive this object after stop()
  static void run(const std::shared_ptr<Queue>& queue, EventLoop& loop);

  std::shared_ptr<Queue> queue_;
  std::thread thread_;
  bool stopped_ = false;
};

}  // namespace tovrin::app
