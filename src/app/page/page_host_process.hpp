#pragma once

// The page host as the resident bridge sees it: a child process started with its end
// of the channel, whose page's commands run here (through PageCommands, on the command
// thread) and whose replies go back to it; the bridge's events go to it, and its own
// events come back. One page host at a time; one asked to end keeps running until it
// has, or until its grace period is over and it is killed.
//
// How a child is started, spoken to and killed is the platform's (a socket pair and
// fork on Linux, a pipe pair and a job object on Windows): a PageHostChild. Asking it
// to end, and killing it when it has not ended after the grace period, is the same on
// every system. Everything here runs on the loop's thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/page/page_channel_messages.hpp"
#include "app/page/page_commands.hpp"
#include "app/page/refused_lines.hpp"
#include "app/shell/loop_timer.hpp"
#include "core/result.hpp"

namespace tovrin::app {

// How long a page host asked to end has before it is killed.
inline constexpr std::chrono::milliseconds kPageHostGrace{3000};

// What may wait for a page host to read it: one reply of the largest size. A reply
// that would go past it is not queued (its command is answered kNotReadingText
// instead), and so is a request that comes meanwhile, unrun; a page host that leaves
// it past this for kStuckAfter is taken for stuck and ended.
inline constexpr std::size_t kMaxQueuedForPageHost = kMaxBridgeLineBytes;
inline constexpr std::chrono::seconds kStuckAfter{30};
inline constexpr std::string_view kNotReadingText = "The page host has not read the bridge's earlier replies.";

// One started page host process with its end of the channel. Destroyed while it still
// runs, it is killed.
class PageHostChild {
 public:
  virtual ~PageHostChild() = default;
  PageHostChild(const PageHostChild&) = delete;
  PageHostChild& operator=(const PageHostChild&) = delete;

  // False when the line could not be handed to the channel.
  virtual bool send(std::string line) = 0;
  // The bytes handed to the channel that the child has not read yet.
  virtual std::size_t queued_bytes() const = 0;
  // Ends the child now; nothing once it has ended.
  virtual void kill() = 0;
  virtual std::uint64_t process_id() const = 0;

  // Asks the child to end (the "quit" event) and kills it when it still runs after
  // grace. Asked again, the first grace period still holds.
  void end(std::chrono::milliseconds grace);

 protected:
  // grace_timer runs on the loop the child's exit is reported on.
  explicit PageHostChild(std::unique_ptr<LoopTimer> grace_timer);
  // The child has ended: nothing is asked of it any more, and no kill is owed.
  void ended();

 private:
  std::unique_ptr<LoopTimer> grace_timer_;
  bool asked_to_end_ = false;
  bool ended_ = false;
};

// What a child tells of itself, on the loop's thread.
struct PageHostChildEvents {
  std::function<void(ChannelLine line)> line;
  // The child closed its end of the channel.
  std::function<void()> closed;
  // The child has ended; how, as the log says it ("it exited with status 1"). Runs
  // once, and may destroy the child.
  std::function<void(std::string how)> exited;
};

// Starts the page host's program with these arguments on its command line; the error
// text says which program could not be started, and why.
using StartPageHostChild = std::function<Result<std::unique_ptr<PageHostChild>>(
    const std::vector<std::string>& arguments, PageHostChildEvents events)>;

// How a system starts a program with a channel of its own: the lines it may send held
// to max_line_bytes, and its exit told as the log says it.
using StartChannelChild = std::function<Result<std::unique_ptr<PageHostChild>>(
    const std::vector<std::string>& arguments, std::size_t max_line_bytes, PageHostChildEvents events)>;

// Starts program (its name, as the log shows it) as a page host, with start.
StartPageHostChild page_host_starter(std::string program, StartChannelChild start);

struct PageHostEvents {
  // One of the page host's events.
  std::function<void(PageHostEvent event, const nlohmann::json& detail)> event;
  // The page host ended, or stopped speaking, without being asked to: whatever the
  // reason (a crash, a kill, its web engine's failure), its page is gone.
  std::function<void()> ended;
  // Every page host has ended, the one asked to end included.
  std::function<void()> none_left;
};

class PageHostProcess {
 public:
  // make_timer makes the timers that pace what the log hears of refused lines
  // (RefusedLines) and that tell a page host that stays stuck.
  PageHostProcess(StartPageHostChild start_child, PageCommands& commands, PageHostEvents events,
                  const std::function<std::unique_ptr<LoopTimer>()>& make_timer, std::ostream& diagnostics);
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
  std::uint64_t process_id() const { return child_ ? child_->process_id() : 0; }
  // False when no page host runs.
  bool send(BridgeEvent event, const nlohmann::ordered_json& detail = nullptr);
  // Asks the page host to end; it is killed when it still runs after the grace period.
  void end(std::chrono::milliseconds grace = kPageHostGrace);

 private:
  void on_line(const ChannelLine& line);
  // Hands the reply to request id to the page host, unless too much waits for it.
  void reply(std::int64_t id, const std::string& envelope);
  // Whether too much waits for the page host to read it; watches it for being stuck.
  bool backed_up();
  void on_exited(PageHostChild* child, const std::string& how);
  void lost();

  StartPageHostChild start_child_;
  PageCommands& commands_;
  PageHostEvents events_;
  std::ostream& diagnostics_;
  RefusedLines refused_;
  std::unique_ptr<LoopTimer> stuck_timer_;
  bool stuck_watched_ = false;
  std::unique_ptr<PageHostChild> child_;
  // Asked to end, or lost and killed: until each has ended.
  std::vector<std::unique_ptr<PageHostChild>> leaving_;
  // Those of leaving_ that were not asked to end.
  std::vector<PageHostChild*> unasked_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovrin::app
