#pragma once

// One end of the private channel between the resident bridge and its page host: a
// connected stream socket of a socket pair made at spawn, read and written on GLib's
// default main context without ever blocking it. Used alike by the parent (through
// ChannelChild) and by the child, which finds its end's number on its command line.
//
// Lines arrive whole, in order, through `line` (see ChannelReader for a line over the
// limit). Lines sent wait in a queue for as long as the peer is slow to read; the
// queue is never dropped or cut short while the peer is there. End of stream, a read
// or a write error: the peer is gone, `gone` runs once, and the end sends no more.
// Either handler may destroy the ChannelEnd.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <glib.h>

#include "app/page/page_channel_reader.hpp"
#include "core/result.hpp"

namespace tovrin::linux_shell {

// The descriptor the page host's channel argument names ("--channel=3": 3), when it
// is a well-formed one.
std::optional<int> channel_fd(std::string_view channel);

struct ChannelHandlers {
  std::function<void(app::ChannelLine line)> line;
  std::function<void()> gone;
};

class ChannelEnd {
 public:
  // Takes fd, a connected stream socket, and closes it when destroyed. It is made
  // non-blocking and close-on-exec, so that nothing the holder starts (the web
  // engine's processes) inherits it. An error when fd is not such a socket.
  static Result<std::unique_ptr<ChannelEnd>> adopt(int fd, std::size_t max_line_bytes, ChannelHandlers handlers);

  ~ChannelEnd();
  ChannelEnd(const ChannelEnd&) = delete;
  ChannelEnd& operator=(const ChannelEnd&) = delete;

  // Queues one line (without its break) and writes what the socket takes now. False,
  // and nothing queued, once the peer is gone or when the line holds a line break.
  bool send(std::string line);

  // Bytes written by send that the peer has not taken yet.
  std::size_t queued_bytes() const { return queued_bytes_; }
  bool peer_gone() const { return fd_ < 0 || write_failed_source_ != 0; }

 private:
  ChannelEnd(int fd, std::size_t max_line_bytes, ChannelHandlers handlers);

  static gboolean on_readable(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_writable(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_write_failed(gpointer self);
  void read_available();
  // False when the peer went while writing.
  bool write_queued();
  void lose_peer();

  int fd_;
  app::ChannelReader reader_;
  // Shared with a call in progress, so that a handler that destroys the end does not
  // destroy itself while it runs.
  std::shared_ptr<const ChannelHandlers> handlers_;
  guint read_source_ = 0;
  guint write_source_ = 0;
  guint write_failed_source_ = 0;
  std::deque<std::string> queue_;
  std::size_t written_of_front_ = 0;
  std::size_t queued_bytes_ = 0;
  // Cleared when the end is destroyed, so that a handler that destroyed it stops the
  // loop that called it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovrin::linux_shell
