#pragma once

// A child program started with its end of a new, private channel: a socket pair made
// for it alone, so nothing listens where another user or program could connect. The
// child finds its end at descriptor kChildChannelFd, named on its command line
// (app::kChannelArgument), and inherits no other descriptor but its standard error and
// output (its input is /dev/null).
//
// It never outlives the thread that started it: it gets SIGKILL when that thread
// ends, however it ends. Start it from the thread that runs the loop, which lives as
// long as the process.
//
// Everything runs on GLib's default main context.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>

#include "app/page/page_host_process.hpp"
#include "core/result.hpp"
#include "platform/linux/shell/channel_end.hpp"

namespace tovrin::linux_shell {

inline constexpr int kChildChannelFd = 3;

class ChannelChild final : public app::PageHostChild {
 public:
  // Starts the program at argv[0] with the rest of argv and the channel's argument.
  // exited runs once on the loop when the child has ended and been reaped, with its
  // wait status; it may destroy the ChannelChild.
  static Result<std::unique_ptr<ChannelChild>> start(const std::vector<std::string>& argv, std::size_t max_line_bytes,
                                                     ChannelHandlers handlers,
                                                     std::function<void(int wait_status)> exited);

  // A child still running is killed, and reaped once it has ended, without waiting.
  ~ChannelChild() override;
  ChannelChild(const ChannelChild&) = delete;
  ChannelChild& operator=(const ChannelChild&) = delete;

  ChannelEnd& channel() { return *channel_; }
  GPid pid() const { return pid_; }
  // Until exited has run.
  bool running() const { return child_watch_ != 0; }

  // SIGKILL now.
  void kill() override;
  std::size_t queued_bytes() const override { return channel_ ? channel_->queued_bytes() : 0; }
  bool send(std::string line) override { return channel_->send(std::move(line)); }
  std::uint64_t process_id() const override { return static_cast<std::uint64_t>(pid_); }

 private:
  ChannelChild(GPid pid, std::unique_ptr<ChannelEnd> channel, std::function<void(int)> exited);

  static void on_exited(GPid pid, gint wait_status, gpointer self);

  GPid pid_;
  std::unique_ptr<ChannelEnd> channel_;
  std::function<void(int)> exited_;
  guint child_watch_ = 0;
};

}  // namespace tovrin::linux_shell
