#include "app/page/page_host_process.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "app/page/command_envelope.hpp"

namespace tovrin::app {

PageHostChild::PageHostChild(std::unique_ptr<LoopTimer> grace_timer) : grace_timer_(std::move(grace_timer)) {}

void PageHostChild::end(std::chrono::milliseconds grace) {
  if (ended_) return;
  (void)send(event_line(BridgeEvent::Quit));
  if (asked_to_end_) return;
  asked_to_end_ = true;
  grace_timer_->start(grace, [this] { kill(); });
}

void PageHostChild::ended() {
  ended_ = true;
  grace_timer_->cancel();
}

StartPageHostChild page_host_starter(std::string program, StartChannelChild start) {
  return [program = std::move(program), start = std::move(start)](
             const std::vector<std::string>& arguments,
             PageHostChildEvents events) -> Result<std::unique_ptr<PageHostChild>> {
    auto started = start(arguments, kMaxPageHostLineBytes, std::move(events));
    if (!started) return Error{"could not start the page host " + program + ": " + started.error()};
    return std::move(*started);
  };
}

PageHostProcess::PageHostProcess(StartPageHostChild start_child, PageCommands& commands, PageHostEvents events,
                                 const std::function<std::unique_ptr<LoopTimer>()>& make_timer,
                                 std::ostream& diagnostics)
    : start_child_(std::move(start_child)),
      commands_(commands),
      events_(std::move(events)),
      diagnostics_(diagnostics),
      refused_(make_timer(), diagnostics),
      stuck_timer_(make_timer()) {}

PageHostProcess::~PageHostProcess() { *alive_ = false; }

Result<void> PageHostProcess::start(const std::vector<std::string>& arguments) {
  if (child_) return {};
  // Which page host a handler is about: the one running may be another by then.
  auto which = std::make_shared<PageHostChild*>(nullptr);
  auto started = start_child_(arguments, {[this, alive = alive_, which](ChannelLine line) {
                                            if (*alive && child_ && child_.get() == *which) on_line(line);
                                          },
                                          [this, alive = alive_, which] {
                                            // The page host closed its end without being asked to: it
                                            // is ending, or of no use any more.
                                            if (*alive && child_ && child_.get() == *which) lost();
                                          },
                                          [this, alive = alive_, which](std::string how) {
                                            if (*alive) on_exited(*which, how);
                                          }});
  if (!started) return std::move(started).take_error();
  child_ = std::move(*started);
  *which = child_.get();
  // Replies to an earlier page host's requests go nowhere now.
  commands_.new_document();
  return {};
}

bool PageHostProcess::send(BridgeEvent event, const nlohmann::ordered_json& detail) {
  if (!child_) return false;
  return child_->send(event_line(event, detail));
}

void PageHostProcess::end(std::chrono::milliseconds grace) {
  if (!child_) return;
  commands_.new_document();
  child_->end(grace);
  leaving_.push_back(std::move(child_));
}

void PageHostProcess::on_line(const ChannelLine& line) {
  // A request is read whole on the command thread, number and all; here only its number.
  if (const auto request_id = leading_id(line.text)) {
    const std::int64_t id = *request_id;
    if (line.too_large) {
      child_->send(reply_line(id, failure_envelope(kRequestTooLargeText)));
      return;
    }
    // Not run while the page host leaves its replies unread: it could not take the
    // answer either.
    if (backed_up()) {
      child_->send(reply_line(id, failure_envelope(kNotReadingText)));
      return;
    }
    PageHostChild* asked_by = child_.get();
    commands_.submit(line.text, [this, alive = alive_, asked_by, id](const std::string* envelope) {
      // Dropped when the page host that asked has gone (PageCommands' document).
      if (envelope == nullptr || !*alive || child_.get() != asked_by) return;
      reply(id, *envelope);
    });
    return;
  }
  auto message = read_page_host_line(line);
  if (auto* event = std::get_if<ChannelEvent<PageHostEvent>>(&message)) {
    if (events_.event) events_.event(event->kind, event->detail);
  } else if (auto* fault = std::get_if<ChannelFault>(&message)) {
    refused_.refused(fault->text, line.text);
  }
}

void PageHostProcess::reply(std::int64_t id, const std::string& envelope) {
  if (backed_up()) return (void)child_->send(reply_line(id, failure_envelope(kNotReadingText)));
  (void)child_->send(reply_line(id, envelope));
}

bool PageHostProcess::backed_up() {
  if (child_->queued_bytes() <= kMaxQueuedForPageHost) {
    stuck_timer_->cancel();
    stuck_watched_ = false;
    return false;
  }
  // Watched from the first time on: a page host that reads again in time is forgiven.
  if (!stuck_watched_) {
    stuck_watched_ = true;
    PageHostChild* watched = child_.get();
    stuck_timer_->start(kStuckAfter, [this, watched] {
      stuck_watched_ = false;
      if (!child_ || child_.get() != watched || child_->queued_bytes() <= kMaxQueuedForPageHost) return;
      diagnostics_ << "The page host left " << child_->queued_bytes() << " bytes unread for " << kStuckAfter.count()
                   << " s; it is ended." << std::endl;
      lost();
    });
  }
  return true;
}

void PageHostProcess::lost() {
  commands_.new_document();
  // Killed, should it still run; its end is logged once it has ended.
  PageHostChild* child = child_.get();
  unasked_.push_back(child);
  leaving_.push_back(std::move(child_));
  child->kill();
  if (events_.ended) events_.ended();
}

void PageHostProcess::on_exited(PageHostChild* child, const std::string& how) {
  const bool was_running = child == child_.get();
  const auto unasked = std::find(unasked_.begin(), unasked_.end(), child);
  if (was_running || unasked != unasked_.end()) diagnostics_ << "The page host ended: " << how << "." << std::endl;
  if (unasked != unasked_.end()) unasked_.erase(unasked);
  if (was_running) {
    commands_.new_document();
    child_.reset();
    if (events_.ended) events_.ended();
  } else {
    std::erase_if(leaving_, [child](const auto& leaving) { return leaving.get() == child; });
  }
  if (!any_left() && events_.none_left) events_.none_left();
}

}  // namespace tovrin::app
