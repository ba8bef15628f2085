#include "platform/linux/shell/channel_end.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

namespace tovrin::linux_shell {
namespace {

// One turn of the loop reads at most this much before other sources get their turn:
// a peer that never pauses cannot starve the tray, the window or the timers.
constexpr std::size_t kReadChunkBytes = 64 * 1024;
constexpr int kReadsPerTurn = 16;

void remove_source(guint& source) {
  if (source != 0) g_source_remove(source);
  source = 0;
}

}  // namespace

std::optional<int> channel_fd(std::string_view channel) {
  int fd = -1;
  const auto [end, failure] = std::from_chars(channel.data(), channel.data() + channel.size(), fd);
  if (failure != std::errc{} || end != channel.data() + channel.size() || fd < 0) return std::nullopt;
  return fd;
}

Result<std::unique_ptr<ChannelEnd>> ChannelEnd::adopt(int fd, std::size_t max_line_bytes, ChannelHandlers handlers) {
  struct stat about {};
  int type = 0;
  socklen_t type_size = sizeof type;
  if (::fstat(fd, &about) != 0 || !S_ISSOCK(about.st_mode) ||
      ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_size) != 0 || type != SOCK_STREAM) {
    return Error{"Descriptor " + std::to_string(fd) + " is not a channel: not a stream socket."};
  }
  const int status_flags = ::fcntl(fd, F_GETFL);
  if (status_flags < 0 || ::fcntl(fd, F_SETFL, status_flags | O_NONBLOCK) != 0 ||
      ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    return Error{"Descriptor " + std::to_string(fd) + " cannot be made a channel: " + std::strerror(errno)};
  }
  return std::unique_ptr<ChannelEnd>(new ChannelEnd(fd, max_line_bytes, std::move(handlers)));
}

ChannelEnd::ChannelEnd(int fd, std::size_t max_line_bytes, ChannelHandlers handlers)
    : fd_(fd), reader_(max_line_bytes), handlers_(std::make_shared<const ChannelHandlers>(std::move(handlers))) {
  read_source_ = g_unix_fd_add(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, this);
}

ChannelEnd::~ChannelEnd() {
  *alive_ = false;
  remove_source(read_source_);
  remove_source(write_source_);
  remove_source(write_failed_source_);
  if (fd_ >= 0) ::close(fd_);
}

bool ChannelEnd::send(std::string line) {
  if (fd_ < 0 || write_failed_source_ != 0 || line.find('\n') != std::string::npos) return false;
  line.push_back('\n');
  queued_bytes_ += line.size();
  queue_.push_back(std::move(line));
  // Written at once when nothing waits before it; otherwise the write watch is on.
  if (write_source_ == 0 && !write_queued()) {
    // Told from the loop rather than from inside send: the caller may not expect its
    // handler to run, or the end to be destroyed, before send returns. Lines the peer
    // sent before it went are read first (the read watch comes before idle sources).
    queue_.clear();
    queued_bytes_ = 0;
    write_failed_source_ = g_idle_add(on_write_failed, this);
  }
  return true;
}

bool ChannelEnd::write_queued() {
  while (!queue_.empty()) {
    const std::string& front = queue_.front();
    // MSG_NOSIGNAL: a peer that has gone is an error here, not SIGPIPE.
    const ssize_t sent =
        ::send(fd_, front.data() + written_of_front_, front.size() - written_of_front_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return false;
    }
    written_of_front_ += static_cast<std::size_t>(sent);
    queued_bytes_ -= static_cast<std::size_t>(sent);
    if (written_of_front_ == front.size()) {
      queue_.pop_front();
      written_of_front_ = 0;
    }
  }
  // The write watch runs only while something waits for the peer.
  if (queue_.empty()) {
    remove_source(write_source_);
  } else if (write_source_ == 0) {
    write_source_ = g_unix_fd_add(fd_, G_IO_OUT, on_writable, this);
  }
  return true;
}

gboolean ChannelEnd::on_writable(gint, GIOCondition, gpointer self) {
  auto& end = *static_cast<ChannelEnd*>(self);
  if (!end.write_queued()) end.lose_peer();
  return G_SOURCE_CONTINUE;  // write_queued and lose_peer remove the watch when it is done
}

gboolean ChannelEnd::on_write_failed(gpointer self) {
  auto& end = *static_cast<ChannelEnd*>(self);
  end.write_failed_source_ = 0;
  end.lose_peer();
  return G_SOURCE_REMOVE;
}

gboolean ChannelEnd::on_readable(gint, GIOCondition, gpointer self) {
  static_cast<ChannelEnd*>(self)->read_available();
  return G_SOURCE_CONTINUE;  // lose_peer removes the watch when the peer has gone
}

void ChannelEnd::read_available() {
  const auto alive = alive_;
  const auto handlers = handlers_;
  std::array<char, kReadChunkBytes> buffer;
  for (int turn = 0; turn < kReadsPerTurn; ++turn) {
    const ssize_t received = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (received <= 0) {
      // End of stream, or a reset: the peer has gone.
      lose_peer();
      return;
    }
    for (auto& line : reader_.feed(std::string_view(buffer.data(), static_cast<std::size_t>(received)))) {
      if (handlers->line) handlers->line(std::move(line));
      if (!*alive || fd_ < 0) return;
    }
  }
}

void ChannelEnd::lose_peer() {
  if (fd_ < 0) return;
  remove_source(read_source_);
  remove_source(write_source_);
  remove_source(write_failed_source_);
  ::close(fd_);
  fd_ = -1;
  queue_.clear();
  queued_bytes_ = 0;
  const auto handlers = handlers_;
  if (handlers->gone) handlers->gone();
}

}  // namespace tovrin::linux_shell
