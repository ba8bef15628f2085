#pragma once

// One end of the private channel between the resident bridge and its page host on
// Windows: the read end of one anonymous pipe and the write end of another, both made
// at spawn. Used alike by the parent (through ChannelChild) and by the child, which
// finds the two handles' numbers on its command line.
//
// Anonymous pipes have no overlapped I/O, so each direction has a thread of its own,
// and the loop never waits on the pipe:
// - the reading thread splits what arrives into lines (see ChannelReader for a line
//   over the limit) and hands them to the loop, where `line` runs for each, in order.
//   It reads on only once the loop has taken the lines it handed over, so a peer that
//   writes faster than the loop reads is held back by the pipe, not queued in memory;
// - the writing thread takes the lines that send queues. The queue is never dropped or
//   cut short while the peer is there, however slow it is to read.
//
// End of stream, a read or a write error: the peer is gone, `gone` runs once on the
// loop, and the end sends no more. Either handler may destroy the end, which stops both
// threads before it returns.

#include <windows.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "app/page/page_channel_reader.hpp"
#include "app/shell/event_loop.hpp"
#include "core/result.hpp"

namespace tovrin::windows_shell {

struct PipeChannelThreads;

struct ChannelHandlers {
  std::function<void(app::ChannelLine line)> line;
  std::function<void()> gone;
};

class ChannelEnd {
 public:
  // Takes both handles, and closes them when destroyed; they are made non-inheritable,
  // so that nothing the holder starts (the web view's processes) inherits them. An
  // error, and neither taken, when either is not a pipe. On loop's thread.
  static Result<std::unique_ptr<ChannelEnd>> adopt(HANDLE read, HANDLE write, std::size_t max_line_bytes,
                                                   app::EventLoop& loop, ChannelHandlers handlers);

  ~ChannelEnd();
  ChannelEnd(const ChannelEnd&) = delete;
  ChannelEnd& operator=(const ChannelEnd&) = delete;

  // Queues one line (without its break) for the writing thread. False, and nothing
  // queued, once the peer is gone or when the line holds a line break.
  bool send(std::string line);

  // Bytes queued by send that the pipe has not taken yet.
  std::size_t queued_bytes() const;
  bool peer_gone() const;

 private:
  struct Shared;
  friend struct PipeChannelThreads;

  ChannelEnd(std::shared_ptr<Shared> shared, ChannelHandlers handlers);
  // On the loop: a line the reading thread handed over, or the peer's going.
  void deliver(app::ChannelLine line);
  void lose_peer();

  std::shared_ptr<Shared> shared_;
  // Shared with a call in progress, so that a handler that destroys the end does not
  // destroy itself while it runs.
  std::shared_ptr<const ChannelHandlers> handlers_;
  bool gone_ = false;
  // Cleared when the end is destroyed: work the threads posted finds nobody.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovrin::windows_shell
