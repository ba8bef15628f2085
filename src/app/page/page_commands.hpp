#pragma once

// The page's commands on their way to the native side and back, for whichever web
// view shows the page at the moment (each page host's message handler hands them
// here, and the resident bridge's page host process): one way to the commands for the
// whole run (a page loaded again uses the same), and a count of the commands whose
// reply has not yet been handed to the page, so that the page is never released while
// one is on its way.
//
// Each document the view shows has a number of its own: a reply goes back only while
// the document that asked is still the one shown, never to a successor (a page that
// was loaded again after its web process died), and a command still queued when its
// document has gone is not run at all.
//
// Where the commands run here (the resident bridge), they run on a command thread, one
// at a time in order; a command that waits on the member (the file dialog) runs on a
// thread of its own, so that every other command goes on meanwhile. Where they are
// forwarded (the page host), nothing waits: each is sent on, and answered when its
// reply comes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "app/page/command_worker.hpp"
#include "app/shell/event_loop.hpp"

namespace tovrin::app {

class PageCommands {
 public:
  // Runs a command to its end and returns its envelope (on a command thread).
  using Handler = CommandWorker::Handler;
  // Hands a command on and calls answer with its envelope later, on the loop.
  using Forward = std::function<void(std::string message, std::function<void(std::string envelope)> answer)>;
  // Whether a command waits on the member (a dialog), which runs apart from the rest.
  using WaitsForMember = std::function<bool(std::string_view message)>;
  // The reply's envelope, or null when the document that asked has gone: then only
  // what the reply holds is freed.
  using Deliver = std::function<void(const std::string* envelope)>;
  // On the event-loop thread, when the count leaves or reaches zero.
  using BusyChanged = std::function<void(bool busy)>;

  // Where the commands go: run here, or handed on.
  using Way = std::variant<Handler, Forward>;

  // busy_changed and waits_for_member (for commands run here) may be empty.
  PageCommands(Way way, EventLoop& loop, BusyChanged busy_changed = {}, WaitsForMember waits_for_member = {});

  // On the event-loop thread. deliver runs there later with the reply, unless another
  // document has begun meanwhile; the command counts as unanswered until it has
  // returned.
  void submit(std::string message, Deliver deliver);
  // A new document replaces the one shown: replies still on their way are dropped, and
  // commands still queued are not run.
  void new_document() { ++*document_; }
  std::uint64_t document() const { return *document_; }
  std::size_t unanswered() const { return unanswered_; }
  // See CommandWorker::stop: false when a command is still running.
  bool stop();

 private:
  void answered();

  BusyChanged busy_changed_;
  std::size_t unanswered_ = 0;
  // Read by the command threads before a command runs.
  std::shared_ptr<std::atomic<std::uint64_t>> document_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  Forward forward_;
  WaitsForMember waits_for_member_;
  std::unique_ptr<CommandWorker> worker_;
  std::unique_ptr<CommandWorker> member_worker_;
};

}  // namespace tovrin::app
