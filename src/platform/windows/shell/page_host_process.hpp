#pragma once

// The page host as the resident bridge sees it on Windows: a child process started
// with its end of the channel, whose page's commands run here (through
// app::PageCommands, on the command thread) and whose replies go back to it; the
// bridge's events go to it, and its own events come back. One page host at a time;
// one asked to end keeps running until it has, or until its grace period is over and
// it is killed.
//
// Everything here runs on the loop's thread.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/event_loop.hpp"
#include "app/page_channel_messages.hpp"
#include "app/page_commands.hpp"
#include "core/result.hpp"
#include "platform/windows/shell/channel_child.hpp"

namespace tovrin::windows_shell {

// How long a page host asked to end has before it is killed.
inline constexpr std::chrono::milliseconds kPageHostGrace{3000};

struct PageHostEvents {
  // One of the page host's events.
  std::function<void(app::PageHostEvent event, const nlohmann::json& detail)> event;
  // The page host ended, or stopped speaking, without being asked to: whatever the
  // reason (a crash, a kill, its web engine's failure), its page is gone.
  std::function<void()> ended;
  // Every page host has ended, the one asked to end included.
  std::function<void()> none_left;
};

class PageHostProcess {
 public:
  PageHostProcess(std::filesystem::path program, app::EventLoop& loop, app::PageCommands& commands,
                  PageHostEvents events, std::ostream& diagnostics);
  // A page host still running is killed.
  ~PageHostProcess();
  PageHostProcess(const PageHostProcess&) = delete;
  PageHostProcess& operator=(const PageHostProcess&) = delete;

  // Starts a page host, unless one runs; arguments go on its command line.
  Result<void> start(const std::vector<std::string>& arguments);
  bool running() const { return child_ != nullptr; }
  // Whether any page host still runs, the one asked to end included.
  bool any_left() const { return child_ != nullptr || !leaving_.empty(); }
  // The running page host's process id; 0 when none runs.
  DWORD pid() const { return child_ ? child_->pid() : 0; }
  // False when no page host runs.
  bool send(app::BridgeEvent event, const nlohmann::ordered_json& detail = nullptr);
  // Asks the page host to end; it is killed when it still runs after the grace period.
  void end(std::chrono::milliseconds grace = kPageHostGrace);

 private:
  void on_line(const app::ChannelLine& line);
  void on_exited(ChannelChild* child, DWORD exit_status);
  void lost();

  std::filesystem::path program_;
  app::EventLoop& loop_;
  app::PageCommands& commands_;
  PageHostEvents events_;
  std::ostream& diagnostics_;
  std::unique_ptr<ChannelChild> child_;
  // Asked to end, or lost and killed: until each has ended.
  std::vector<std::unique_ptr<ChannelChild>> leaving_;
  // Those of leaving_ that were not asked to end.
  std::vector<ChannelChild*> unasked_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// How a page host's exit status reads in the log.
std::string exit_status_text(DWORD exit_status);

// The page host's program beside the resident bridge's own: NAME-page.exe.
Result<std::filesystem::path> page_host_program();

}  // namespace tovrin::windows_shell
