/*
 * Sends each command to a worker or the forwarder with one reply closure, which checks the
 * document number taken at submission and counts the command off, so it must be called exactly
 * once for each command.
 */
#include "app/page/page_commands.hpp"

#include <utility>

namespace tovrin::app {

PageCommands::PageCommands(Way way, EventLoop& loop, BusyChanged busy_changed, WaitsForMember waits_for_member)
    : busy_changed_(std::move(busy_changed)) {
  if (auto* forward = std::get_if<Forward>(&way)) {
    forward_ = std::move(*forward);
    return;
  }
  auto& handler = std::get<Handler>(way);
  if (waits_for_member) {
    waits_for_member_ = std::move(waits_for_member);
    member_worker_ = std::make_unique<CommandWorker>(handler, loop);
  }
  // Made last: handler is moved from here, and member_worker_ needs it too.
  worker_ = std::make_unique<CommandWorker>(std::move(handler), loop);
}

void PageCommands::submit(std::string message, Deliver deliver) {
  if (++unanswered_ == 1 && busy_changed_) busy_changed_(true);
  const std::uint64_t asked_by = *document_;
  auto reply = [this, asked_by, deliver = std::move(deliver)](const std::string& envelope) {
    // With asked_by 3 and document_ now 4, deliver gets null, yet the command is still counted
    // off.
    deliver(asked_by == *document_ ? &envelope : nullptr);
    answered();
  };
  if (forward_) {
    return forward_(std::move(message), [reply = std::move(reply)](std::string envelope) { reply(envelope); });
  }
  CommandWorker& worker = member_worker_ && waits_for_member_(message) ? *member_worker_ : *worker_;
  // The check shares ownership of the counter, as it runs on a command thread.
  worker.submit(std::move(message), std::move(reply),
                [document = document_, asked_by] { return document->load() == asked_by; });
}

bool PageCommands::stop() {
  bool stopped = true;
  if (member_worker_ && !member_worker_->stop()) stopped = false;
  // Stopped even when the member's worker did not stop.
  if (worker_ && !worker_->stop()) stopped = false;
  return stopped;
}

void PageCommands::answered() {
  if (--unanswered_ == 0 && busy_changed_) busy_changed_(false);
}

}  // namespace tovrin::app
