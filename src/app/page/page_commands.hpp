#pragma once

// The page's commands on their way to the native side and back, for whichever web
// view shows the page at the moment (each page host's message handler hands them here): one command thread for the
// whole run (a page loaded again uses the same), and a count of the commands whose reply has not yet been handed to the
// page, so that the page is never released while one is on its way. Each document the view shows has a number of its
// own: a reply goes back only while the document that asked is still the one shown, never to a successor (a page that
// was loaded again after its web process died).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/page/command_worker.hpp"
#include "app/shell/event_loop.hpp"

namespace tovrin::app {

class PageCommands {
 public:
  using Handler = CommandWorker::Handler;
  // The reply's envelope, or null when the document that asked has gone: then only
  // what the reply holds is freed.
  using Deliver = std::function<void(const std::string* envelope)>;
  // On the event-loop thread, when the count leaves or reaches zero.
  using BusyChanged = std::function<void(bool busy)>;

  // busy_changed may be empty.
  PageCommands(Handler handler, EventLoop& loop, BusyChanged busy_changed = {});

  // On the event-loop thread. deliver runs there later with the reply, unless another
  // document has begun meanwhile; the command counts as unanswered until it has
  // returned.
  void submit(std::string message, Deliver deliver);
  // A new document replaces the one shown: replies still on their way are dropped.
  void new_document() { ++document_; }
  std::uint64_t document() const { return document_; }
  std::size_t unanswered() const { return unanswered_; }
  // See CommandWorker::stop: false when a command is still running.
  bool stop() { return worker_.stop(); }

 private:
  void answered();

  BusyChanged busy_changed_;
  std::size_t unanswered_ = 0;
  std::uint64_t document_ = 0;
  CommandWorker worker_;
};

}  // namespace tovrin::app
