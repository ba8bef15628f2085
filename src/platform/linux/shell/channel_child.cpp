#include "platform/linux/shell/channel_child.hpp"

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "app/page/page_host_arguments.hpp"
#include "platform/linux/shell/glib_loop_timer.hpp"

namespace tovrin::linux_shell {
namespace {

// Runs in the child between fork and exec, so only system calls. The death signal is
// set before the child's program runs at all, and survives exec. A parent that died
// before it was set would never send it: the child is then another process's already,
// and ends here.
void die_with_parent(gpointer parent) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != *static_cast<const pid_t*>(parent)) ::_exit(127);
}

void reap_quietly(GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }

}  // namespace

Result<std::unique_ptr<ChannelChild>> ChannelChild::start(const std::vector<std::string>& argv,
                                                          std::size_t max_line_bytes, ChannelHandlers handlers,
                                                          std::function<void(int wait_status)> exited) {
  if (argv.empty()) return Error{"No program to start."};
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return Error{std::string("Could not make a channel: ") + std::strerror(errno)};
  }
  const std::string fd_argument = app::channel_argument(std::to_string(kChildChannelFd));
  std::vector<const gchar*> args;
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(fd_argument.c_str());
  args.push_back(nullptr);

  // GLib moves the child's end to its number and closes every other descriptor but
  // the standard three in the child.
  const pid_t parent = ::getpid();
  const gint source_fds[] = {pair[1]};
  const gint target_fds[] = {kChildChannelFd};
  GPid pid = 0;
  GError* error = nullptr;
  const bool started = g_spawn_async_with_pipes_and_fds(
      nullptr, args.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, die_with_parent, const_cast<pid_t*>(&parent), -1, -1,
      -1, source_fds, target_fds, 1, &pid, nullptr, nullptr, nullptr, &error);
  ::close(pair[1]);
  if (!started) {
    ::close(pair[0]);
    std::string text = "Could not start " + argv.front() + ": " + (error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    return Error{std::move(text)};
  }
  auto channel = ChannelEnd::adopt(pair[0], max_line_bytes, std::move(handlers));
  if (!channel) {
    ::close(pair[0]);
    ::kill(pid, SIGKILL);
    g_child_watch_add(pid, reap_quietly, nullptr);
    return std::move(channel).take_error();
  }
  return std::unique_ptr<ChannelChild>(new ChannelChild(pid, std::move(*channel), std::move(exited)));
}

ChannelChild::ChannelChild(GPid pid, std::unique_ptr<ChannelEnd> channel, std::function<void(int)> exited)
    : PageHostChild(std::make_unique<GlibLoopTimer>()),
      pid_(pid),
      channel_(std::move(channel)),
      exited_(std::move(exited)) {
  child_watch_ = g_child_watch_add(pid_, on_exited, this);
}

ChannelChild::~ChannelChild() {
  if (child_watch_ == 0) return;
  ::kill(pid_, SIGKILL);
  g_source_remove(child_watch_);
  // Nobody waits for it any more, but it must not stay a zombie.
  g_child_watch_add(pid_, reap_quietly, nullptr);
}

void ChannelChild::kill() {
  // Until the child watch has reaped it, the number is still this child's (at worst a
  // zombie's), never another process's.
  if (running()) ::kill(pid_, SIGKILL);
}

void ChannelChild::on_exited(GPid pid, gint wait_status, gpointer self) {
  auto& child = *static_cast<ChannelChild*>(self);
  g_spawn_close_pid(pid);
  child.child_watch_ = 0;
  child.ended();
  // Moved out first: exited may destroy the ChannelChild.
  auto exited = std::move(child.exited_);
  if (exited) exited(wait_status);
}

}  // namespace tovrin::linux_shell
