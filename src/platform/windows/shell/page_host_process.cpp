#include "platform/windows/shell/page_host_process.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <variant>

#include "app/command_envelope.hpp"
#include "platform/windows/executable_path.hpp"
#include "platform/windows/wide_text.hpp"

namespace tovrin::windows_shell {

std::string exit_status_text(DWORD exit_status) {
  if (exit_status == ChannelChild::kKilledExitCode) return "it was killed";
  // An exception the program did not handle ends it with the exception's code
  // (0xC0000005 for an access violation), which reads best in hexadecimal.
  if ((exit_status & 0xF0000000u) == 0xC0000000u) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(exit_status));
    return std::string("it crashed with exception ") + code;
  }
  return "it exited with status " + std::to_string(exit_status);
}

PageHostProcess::PageHostProcess(std::filesystem::path program, app::EventLoop& loop, app::PageCommands& commands,
                                 PageHostEvents events, std::ostream& diagnostics)
    : program_(std::move(program)),
      loop_(loop),
      commands_(commands),
      events_(std::move(events)),
      diagnostics_(diagnostics) {}

PageHostProcess::~PageHostProcess() { *alive_ = false; }

Result<void> PageHostProcess::start(const std::vector<std::string>& arguments) {
  if (child_) return {};
  // Which page host a handler is about: the one running may be another by then.
  auto which = std::make_shared<ChannelChild*>(nullptr);
  auto started = ChannelChild::start(
      program_, arguments, app::kMaxPageHostLineBytes, loop_,
      {[this, alive = alive_, which](app::ChannelLine line) {
         if (*alive && child_.get() == *which) on_line(line);
       },
       [this, alive = alive_, which] {
         // The page host closed its end without being asked to: it is ending, or of no
         // use any more.
         if (*alive && child_ && child_.get() == *which) lost();
       }},
      [this, alive = alive_, which](DWORD exit_status) {
        if (*alive) on_exited(*which, exit_status);
      });
  if (!started) {
    return Error{"could not start the page host " + wide_text::to_utf8(program_.wstring()).value_or("") + ": " +
                 started.error()};
  }
  child_ = std::move(*started);
  *which = child_.get();
  // Replies to an earlier page host's requests go nowhere now.
  commands_.new_document();
  return {};
}

bool PageHostProcess::send(app::BridgeEvent event, const nlohmann::ordered_json& detail) {
  if (!child_) return false;
  return child_->channel().send(app::event_line(event, detail));
}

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
    if (line.too_large) {
      child_->channel().send(app::reply_line(id, app::failure_envelope(kRequestTooLargeText)));
      return;
    }
    ChannelChild* asked_by = child_.get();
    commands_.submit(line.text, [this, alive = alive_, asked_by, id](const std::string* envelope) {
      // Dropped when the page host that asked has gone (PageCommands' document).
      if (envelope == nullptr || !*alive || child_.get() != asked_by) return;
      child_->channel().send(app::reply_line(id, *envelope));
    });
    return;
  }
  auto message = app::read_page_host_line(line);
  if (auto* event = std::get_if<app::ChannelEvent<app::PageHostEvent>>(&message)) {
    if (events_.event) events_.event(event->kind, event->detail);
  } else if (auto* fault = std::get_if<app::ChannelFault>(&message)) {
    diagnostics_ << "The page host sent a message that was refused: " << fault->text << std::endl;
  }
}

void PageHostProcess::lost() {
  commands_.new_document();
  // Killed, should it still run; its end is logged once it has ended.
  ChannelChild* child = child_.get();
  unasked_.push_back(child);
  leaving_.push_back(std::move(child_));
  child->kill();
  if (events_.ended) events_.ended();
}

void PageHostProcess::on_exited(ChannelChild* child, DWORD exit_status) {
  const bool was_running = child == child_.get();
  const auto unasked = std::find(unasked_.begin(), unasked_.end(), child);
  if (was_running || unasked != unasked_.end()) {
    diagnostics_ << "The page host ended: " << exit_status_text(exit_status) << "." << std::endl;
  }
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

Result<std::filesystem::path> page_host_program() {
  auto own = current_executable_path();
  if (!own) return std::move(own).take_error();
  const std::filesystem::path beside = own->parent_path() / (own->stem().wstring() + L"-page.exe");
  std::error_code error;
  if (std::filesystem::is_regular_file(beside, error)) return beside;
  return Error{wide_text::to_utf8(beside.filename().wstring()).value_or("the page host") +
               ", which belongs beside the program, is missing (reinstall Tovrin Bridge)"};
}

}  // namespace tovrin::windows_shell
