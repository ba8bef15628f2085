/*
 * Keeps at most one current page host, child_, and carries its requests to PageCommands and the
 * replies back over its channel. A child that is asked to end, or whose channel closes, moves to
 * leaving_ and stays there until its exit is reported, so a new one can start meanwhile. Handlers
 * therefore check which child they speak for. Each change of page host also calls new_document,
 * which cuts off replies meant for the one before.
 */
#include "platform/linux/shell/page_host_process.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <utility>
#include <variant>

#include "app/command_envelope.hpp"
#include "platform/linux/executable_path.hpp"

namespace tovrin::linux_shell {
namespace {

// Describes a wait status for the log, for example "it was ended by signal 11" for a child that a
// signal 11 stopped.
std::string wait_status_text(int wait_status) {
  if (WIFEXITED(wait_status)) return "it exited with status " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) return "it was ended by signal " + std::to_string(WTERMSIG(wait_status));
  return "it ended";
}

}  // namespace

PageHostProcess::PageHostProcess(std::filesystem::path program, app::PageCommands& commands, PageHostEvents events,
                                 std::ostream& diagnostics)
    : program_(std::move(program)), commands_(commands), events_(std::move(events)), diagnostics_(diagnostics) {}

// Handlers still held elsewhere share this flag and check it before they touch the object.
PageHostProcess::~PageHostProcess() { *alive_ = false; }

// Does nothing and reports success when a page host is already current; the new arguments are then
// ignored.
Result<void> PageHostProcess::start(const std::vector<std::string>& arguments) {
  if (child_) return {};
  std::vector<std::string> argv{program_.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Which page host a handler is about: the one running may be another by then.
  auto which = std::make_shared<ChannelChild*>(nullptr);
  auto started = ChannelChild::start(
      argv, app::kMaxPageHostLineBytes,
      {[this, alive = alive_, which](app::ChannelLine line) {
         // Lines still arriving from a child that has moved to leaving_ fail this comparison and
         // are dropped.
         if (*alive && child_.get() == *which) on_line(line);
       },
       [this, alive = alive_, which] {
         // The page host closed its end without being asked to: it is ending, or of no
         // use any more.
         if (*alive && child_.get() == *which) lost();
       }},
      [this, alive = alive_, which](int wait_status) {
        // Not compared with child_, unlike the two handlers above: the exit of a child in leaving_
        // must get through too, or it would never be removed from there.
        if (*alive) on_exited(*which, wait_status);
      });
  if (!started) return Error{"could not start the page host " + program_.string() + ": " + started.error()};
  child_ = std::move(*started);
  *which = child_.get();
  // Replies to an earlier page host's requests go nowhere now.
  commands_.new_document();
  return {};
}

// False when no page host is current, otherwise whatever the channel's send returns.
bool PageHostProcess::send(app::BridgeEvent event, const nlohmann::ordered_json& detail) {
  if (!child_) return false;
  return child_->channel().send(app::event_line(event, detail));
}

// An end that was asked for: the child is not put in unasked_, so its exit is neither logged nor
// reported through events_.ended.
void PageHostProcess::end(std::chrono::milliseconds grace) {
  if (!child_) return;
  commands_.new_document();
  child_->end(grace);
  leaving_.push_back(std::move(child_));
}

void PageHostProcess::on_line(const app::ChannelLine& line) {
  // A request is read whole on the command thread, number and all; here only its number.
  if (const auto request_id = app::leading_id(line.text)) {
    const std::int64_t id = *request_id;
    // Answered with a failure at once, under the request's own number, and never submitted as a
    // command.
    if (line.too_large) {
      child_->channel().send(app::reply_line(id, app::failure_envelope(kRequestTooLargeText)));
      return;
    }
    // Kept for comparison only: by the time the reply is ready, this child may have been replaced.
    ChannelChild* asked_by = child_.get();
    commands_.submit(line.text, [this, alive = alive_, asked_by, id](const std::string* envelope) {
      // Dropped when the page host that asked has gone (PageCommands' document).
      if (envelope == nullptr || !*alive || child_.get() != asked_by) return;
      child_->channel().send(app::reply_line(id, *envelope));
    });
    return;
  }
  // Without a leading number the line is an event or a fault; a fault is logged and the page host
  // keeps running.
  auto message = app::read_page_host_line(line);
  if (auto* event = std::get_if<app::ChannelEvent<app::PageHostEvent>>(&message)) {
    if (events_.event) events_.event(event->kind, event->detail);
  } else if (auto* fault = std::get_if<app::ChannelFault>(&message)) {
    diagnostics_ << "The page host sent a message that was refused: " << fault->text << std::endl;
  }
}

void PageHostProcess::lost() {
  commands_.new_document();
  // Killed, should it still run, and reaped without anyone waiting; its end is logged
  // once it has been reaped.
  ChannelChild* child = child_.get();
  // Remembered so that on_exited still logs this end, although the child is no longer the current
  // one by then.
  unasked_.push_back(child);
  leaving_.push_back(std::move(child_));
  child->kill();
  // Called last, with child_ already empty, so that a handler which calls start gets a new page
  // host instead of the early return.
  if (events_.ended) events_.ended();
}

// Three cases meet here. A current child that exits before its channel is seen to close is logged
// and reported as ended. One that went through lost is logged, but ended was already called. One
// that went through end is just removed from leaving_.
void PageHostProcess::on_exited(ChannelChild* child, int wait_status) {
  const bool was_running = child == child_.get();
  const auto unasked = std::find(unasked_.begin(), unasked_.end(), child);
  if (was_running || unasked != unasked_.end()) {
    diagnostics_ << "The page host ended: " << wait_status_text(wait_status) << "." << std::endl;
  }
  if (unasked != unasked_.end()) unasked_.erase(unasked);
  if (was_running) {
    commands_.new_document();
    child_.reset();
    if (events_.ended) events_.ended();
  } else {
    std::erase_if(leaving_, [child](const auto& leaving) { return leaving.get() == child; });
  }
  // Comes after the ended handler above, which may already have started another page host.
  if (!any_left() && events_.none_left) events_.none_left();
}

Result<std::filesystem::path> page_host_program() {
  auto own = current_executable_path();
  if (!own) return std::move(own).take_error();
  const std::string name = own->filename().string() + "-page";
  const std::filesystem::path beside = own->parent_path() / name;
  // Filled in by the checks below but not read: a path that cannot be examined simply counts as
  // absent.
  std::error_code error;
  if (std::filesystem::is_regular_file(beside, error)) return beside;
  const std::filesystem::path installed = own->parent_path().parent_path() / "libexec" / "tovrin-bridge" / name;
  if (std::filesystem::is_regular_file(installed, error)) return installed;
  return Error{"the page host " + name + " is missing beside " + own->string() + " and in " +
               installed.parent_path().string()};
}

}  // namespace tovrin::linux_shell
