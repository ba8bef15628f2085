#pragma once

// A child program started with its end of a new, private channel: two anonymous pipes
// made for it alone, so nothing listens where another user or program could connect.
// The child inherits the two pipe handles it needs, named on its command line
// (app::kChannelArgument), and the bridge's standard error when there is one: nothing else
// of this process, whatever else here is inheritable.
//
// It never outlives this process: it starts suspended, is put into a job object of its
// own that ends every process in it when its last handle closes, and only then runs.
// Only this object holds that handle, and the system closes it when this process ends,
// however it ends. Whatever the child starts (the web view's processes) is in the same
// job, and is ended with it when it has ended.
//
// Everything here runs on the loop's thread.

#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/page/page_host_process.hpp"
#include "app/shell/event_loop.hpp"
#include "core/result.hpp"
#include "core/win32_handle.hpp"
#include "platform/windows/shell/channel_end.hpp"
#include "platform/windows/shell/win32_loop_timer.hpp"

namespace tovrin::windows_shell {

class ChannelChild final : public app::PageHostChild {
 public:
  // The exit status of a child that this object killed.
  static constexpr UINT kKilledExitCode = ERROR_PROCESS_ABORTED;

  // How a child ended: the status it ended with, as it was before anything else of its
  // job was ended, and whether this object killed it (a status alone cannot tell: a
  // child may end itself with any status, kKilledExitCode included; a child that ended
  // with another status before the kill landed was not killed).
  struct Exit {
    DWORD status = 0;
    bool killed = false;
  };

  // Starts program with arguments and the channel's argument. exited runs once on the
  // loop when the child has ended; it may destroy the ChannelChild.
  static Result<std::unique_ptr<ChannelChild>> start(const std::filesystem::path& program,
                                                     const std::vector<std::string>& arguments,
                                                     std::size_t max_line_bytes, app::EventLoop& loop,
                                                     ChannelHandlers handlers, std::function<void(Exit how)> exited);

  // A child still running is killed, with every process in its job.
  ~ChannelChild() override;
  ChannelChild(const ChannelChild&) = delete;
  ChannelChild& operator=(const ChannelChild&) = delete;

  ChannelEnd& channel() { return *channel_; }
  DWORD pid() const { return pid_; }
  // Until exited has run.
  bool running() const { return running_; }

  // Ends the child and its job's other processes now.
  void kill() override;
  std::size_t queued_bytes() const override { return channel_ ? channel_->queued_bytes() : 0; }
  bool send(std::string line) override { return channel_ && channel_->send(std::move(line)); }
  std::uint64_t process_id() const override { return pid_; }

 private:
  ChannelChild(Win32Handle process, DWORD pid, Win32Handle job, app::EventLoop& loop, std::function<void(Exit)> exited);
  static void CALLBACK on_signalled(void* self, BOOLEAN timed_out);
  void on_exited();

  Win32Handle process_;
  DWORD pid_;
  Win32Handle job_;
  app::EventLoop& loop_;
  std::unique_ptr<ChannelEnd> channel_;
  std::function<void(Exit)> exited_;
  HANDLE exit_wait_ = nullptr;
  bool running_ = true;
  bool killed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovrin::windows_shell
