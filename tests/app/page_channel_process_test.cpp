// The page channel between real processes: this test is the resident bridge, and
// page_channel_peer, started through ChannelChild, stands in for the page host.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/page/command_envelope.hpp"
#include "app/page/page_channel_messages.hpp"
#include "core/json_encode.hpp"
#include "page_channel_peer.hpp"
#include "platform/linux/shell/channel_child.hpp"
#include "platform/linux/shell/channel_end.hpp"

namespace tovrin::linux_shell {
namespace {

using namespace std::chrono_literals;
using testing::channel_pattern;
using Json = nlohmann::json;

// Turns the loop until done says so. The limit only keeps a broken build from
// hanging the run; nothing here is timed.
void run_until(const std::function<bool()>& done, const char* what) {
  bool gave_up = false;
  // The timeout also wakes the blocking iteration below, so the wait ends even if no other source
  // ever fires.
  const guint limit = g_timeout_add_seconds(
      120, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &gave_up);
  while (!done() && !gave_up) g_main_context_iteration(nullptr, TRUE);
  // A timeout that fired has removed itself. One still pending must go, as it points at a local
  // variable.
  if (!gave_up) g_source_remove(limit);
  if (gave_up) ADD_FAILURE() << "gave up waiting: " << what;
}

// Lets whatever is ready run, without waiting for anything more.
void settle() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// A null value still gives "value":null: a successful reply without that member would be refused
// as malformed.
std::string envelope_of(const nlohmann::ordered_json& value) {
  nlohmann::ordered_json envelope;
  envelope["ok"] = true;
  envelope["value"] = value;
  return encode_json(envelope);
}

// The resident bridge's side: answers the stand-in's commands and notes all it hears.
class Bridge {
 public:
  // If the start fails, child stays null and the failure is recorded; tests check child before
  // they use it. The callbacks hold this object's address, so it must stay where it was built.
  explicit Bridge(const std::vector<std::string>& flags) {
    std::vector<std::string> argv = {PAGE_CHANNEL_PEER};
    argv.insert(argv.end(), flags.begin(), flags.end());
    auto started =
        ChannelChild::start(argv, app::kMaxPageHostLineBytes,
                            {[this](app::ChannelLine line) { on_line(std::move(line)); }, [this] { ++gone; }},
                            [this](int status) { exit_status = status; });
    if (!started) {
      ADD_FAILURE() << started.error();
      return;
    }
    child = std::move(*started);
  }

  void on_line(app::ChannelLine line) {
    auto message = app::read_page_host_line(line);
    if (auto* event = std::get_if<app::ChannelEvent<app::PageHostEvent>>(&message)) {
      events.emplace_back(app::event_name(event->kind));
      return;
    }
    if (auto* fault = std::get_if<app::ChannelFault>(&message)) {
      heard.push_back("refused " + (fault->id ? std::to_string(*fault->id) : "-") + ": " + fault->text);
      if (fault->id) child->channel().send(app::reply_line(*fault->id, app::failure_envelope(fault->text)));
      return;
    }
    auto& request = std::get<app::ChannelRequest>(message);
    if (request.name == "echo") {
      const auto& text = request.args.get_ref<const std::string&>();
      const bool intact = text == channel_pattern(text.size());
      heard.push_back("echo " + std::to_string(text.size()) + (intact ? " intact" : " garbled"));
      if (hold_replies) return held.push_back(request.id);
      // Sends back the length and the verdict, not the text, so a large echo tests the way to the
      // bridge alone. "fill" tests the way back.
      child->channel().send(app::reply_line(request.id, envelope_of({{"length", text.size()}, {"intact", intact}})));
      return;
    }
    heard.push_back(request.name);
    // A later command of the same name replaces the earlier arguments.
    named[request.name] = request.args;
    // "fill" is answered with as many pattern bytes as it asks for; the other names, such as
    // "report" and "fds", get null.
    const auto value = request.name == "fill"
                           ? nlohmann::ordered_json(channel_pattern(request.args["bytes"].get<std::size_t>()))
                           : nlohmann::ordered_json();
    child->channel().send(app::reply_line(request.id, envelope_of(value)));
  }

  std::unique_ptr<ChannelChild> child;
  std::vector<std::string> events;
  std::vector<std::string> heard;
  std::map<std::string, Json> named;  // the arguments of commands other than "echo"
  bool hold_replies = false;
  std::vector<std::int64_t> held;
  // A count and not a flag, so that hearing the end twice would show.
  int gone = 0;
  // The raw wait status, empty while the child runs; how_it_ended puts it into words.
  std::optional<int> exit_status;
};

// The exit code and the signal number can be read only after the matching test, as they share the
// bits of one status. A SIGKILL reads "killed by signal 9".
std::string how_it_ended(int status) {
  if (WIFEXITED(status)) return "exited " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

const std::string kKilled = "killed by signal " + std::to_string(SIGKILL);

TEST(PageChannelProcess, CommandsAndRepliesMakeTheRoundTripAndBadLinesEndNothing) {
  // Seven flags give the requests 1 to 7. Numbers 4 and 6 are the raw lines, with good ones after
  // them to show that reading goes on.
  Bridge bridge(
      {"--echo=0", "--echo=10", "--echo=1048576", "--raw-oversized", "--echo=20", "--raw-malformed", "--echo=4194304"});
  ASSERT_TRUE(bridge.child);
  // The report comes after the seven answers, so both sides' records are complete by then.
  run_until([&] { return bridge.named.contains("report"); }, "the report");
  EXPECT_EQ(bridge.events, std::vector<std::string>{"window-shown"});
  EXPECT_EQ(bridge.heard,
            (std::vector<std::string>{"echo 0 intact", "echo 10 intact", "echo 1048576 intact",
                                      "refused 4: " + std::string(kRequestTooLargeText), "echo 20 intact",
                                      "refused 6: Malformed command message.", "echo 4194304 intact", "report"}));
  EXPECT_EQ(bridge.named["report"], Json::parse(R"({"replies":[
      {"id":1,"ok":true,"value":{"length":0,"intact":true}},
      {"id":2,"ok":true,"value":{"length":10,"intact":true}},
      {"id":3,"ok":true,"value":{"length":1048576,"intact":true}},
      {"id":4,"ok":false,"error":"Malformed command message: it is larger than 64 MiB."},
      {"id":5,"ok":true,"value":{"length":20,"intact":true}},
      {"id":6,"ok":false,"error":"Malformed command message."},
      {"id":7,"ok":true,"value":{"length":4194304,"intact":true}}]})"));

  bridge.child->end(60s);
  run_until([&] { return bridge.exit_status.has_value(); }, "the stand-in to end");
  EXPECT_EQ(how_it_ended(*bridge.exit_status), "exited 0");
  EXPECT_EQ(bridge.gone, 1);
}

TEST(PageChannelProcess, AChildKilledMidMessageIsHeardGoneOnceAndTheBridgeGoesOn) {
  const struct {
    const char* name;
    std::vector<std::string> flags;
    bool killed_by_bridge;
    std::vector<std::string> heard;
  } cases[] = {
      {"it kills itself halfway through a request", {"--die-mid-request"}, false, {}},
      {"the bridge kills it while it owes a reply", {"--echo=10"}, true, {"echo 10 intact"}},
  };
  for (const auto& c : cases) {
    Bridge bridge(c.flags);
    ASSERT_TRUE(bridge.child) << c.name;
    // Set before the loop is turned, so the echo can't be answered first.
    bridge.hold_replies = true;
    if (c.killed_by_bridge) {
      run_until([&] { return !bridge.held.empty(); }, "the command");
      bridge.child->kill();
    }
    // The exit and the closed channel are heard separately and may come in either order, so both
    // are waited for.
    run_until([&] { return bridge.exit_status && bridge.gone > 0; }, "the stand-in's end");
    // Gives a second notice of the end the chance to arrive before the count is checked.
    settle();
    EXPECT_EQ(how_it_ended(bridge.exit_status.value_or(0)), kKilled) << c.name;
    EXPECT_EQ(bridge.gone, 1) << c.name;
    EXPECT_EQ(bridge.heard, c.heard) << c.name;
    // The reply owed to it goes nowhere, and nothing else happens.
    for (const auto id : bridge.held) EXPECT_FALSE(bridge.child->channel().send(app::reply_line(id, envelope_of(1))));
    EXPECT_TRUE(bridge.child->channel().peer_gone());

    // Started while the old bridge still exists, to show that the dead child disturbs neither the
    // new channel nor the old count.
    Bridge next({"--echo=10"});
    run_until([&] { return next.named.contains("report"); }, "the next stand-in's report");
    EXPECT_EQ(next.heard, (std::vector<std::string>{"echo 10 intact", "report"})) << c.name;
    EXPECT_EQ(bridge.gone, 1) << c.name;
  }
}

// The stand-in in the middle starts one of its own, which ignores both "quit" and
// its channel's end: only the death signal set at its start can end it.
TEST(PageChannelProcess, AChildNeverOutlivesItsParent) {
  // Orphans come to this process instead of init, so it can see how the grandchild ended.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  Bridge middle({"--spawn-child"});
  ASSERT_TRUE(middle.child);
  run_until([&] { return middle.named.contains("grandchild"); }, "the grandchild's number");
  const pid_t grandchild = middle.named["grandchild"]["pid"].get<pid_t>();
  ASSERT_GT(grandchild, 0);
  // Signal 0 sends nothing and just checks that the process exists, so its later end can be put
  // down to the parent's.
  ASSERT_EQ(::kill(grandchild, 0), 0);

  // SIGKILL leaves the middle process no chance to clean up, so nothing it runs can be what ends
  // the grandchild.
  middle.child->kill();
  run_until([&] { return middle.exit_status.has_value(); }, "the middle stand-in's end");
  EXPECT_EQ(how_it_ended(*middle.exit_status), kKilled);

  int status = 0;
  pid_t reaped = 0;
  // At most 12000 tries of 10 ms, about 120 seconds. waitpid gives 0 while the grandchild runs,
  // its number once it has ended and -1 on an error; the last two both leave the loop.
  for (int tries = 0; tries < 12000 && reaped == 0; ++tries) {
    reaped = ::waitpid(grandchild, &status, WNOHANG);
    if (reaped == 0) std::this_thread::sleep_for(10ms);
  }
  if (reaped != grandchild) {
    ::kill(grandchild, SIGKILL);
    ::waitpid(grandchild, &status, 0);
    FAIL() << "the grandchild outlived its parent";
  }
  EXPECT_EQ(how_it_ended(status), kKilled);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(PageChannelProcess, AChildThatReadsNothingNeverBlocksTheBridge) {
  constexpr std::size_t kBytes = 4 * 1024 * 1024;
  Bridge bridge({"--fill=" + std::to_string(kBytes), "--pause"});
  ASSERT_TRUE(bridge.child);
  // The name is noted before the reply is sent, but both happen in one callback, so the reply has
  // been handed to the channel when this returns.
  run_until([&] { return bridge.named.contains("fill"); }, "the command");
  // The reply went into the queue whole; the socket holds a small part of it.
  EXPECT_GT(bridge.child->channel().queued_bytes(), 0u);

  // The loop still turns: other sources run while the reply waits.
  bool turned = false;
  g_timeout_add(
      10, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &turned);
  run_until([&] { return turned; }, "a timer on the bridge's loop");
  EXPECT_GT(bridge.child->channel().queued_bytes(), 0u);

  ASSERT_EQ(::kill(bridge.child->pid(), SIGUSR1), 0);
  run_until([&] { return bridge.named.contains("report"); }, "the report");
  // "pattern_bytes" means that the 4194304 bytes arrived unaltered, although they were taken in
  // pieces.
  EXPECT_EQ(bridge.named["report"], Json::parse(R"({"replies":[{"id":1,"ok":true,"value":{"pattern_bytes":)" +
                                                std::to_string(kBytes) + "}}]}"));
  EXPECT_EQ(bridge.child->channel().queued_bytes(), 0u);
  bridge.child->end(60s);
  run_until([&] { return bridge.exit_status.has_value(); }, "the stand-in to end");
}

TEST(PageChannelProcess, AChildAskedToEndEndsOrIsKilledAfterTheGracePeriod) {
  const struct {
    const char* name;
    std::vector<std::string> flags;
    std::chrono::milliseconds grace;
    std::string ended;
  } cases[] = {
      // A grace far longer than the run: it ends by itself.
      {"it ends when asked", {}, 600s, "exited 0"},
      {"it ignores the request", {"--ignore-quit"}, 200ms, kKilled},
  };
  for (const auto& c : cases) {
    Bridge bridge(c.flags);
    ASSERT_TRUE(bridge.child) << c.name;
    run_until([&] { return !bridge.events.empty(); }, "the page to load");
    bridge.child->end(c.grace);
    run_until([&] { return bridge.exit_status.has_value(); }, "the stand-in to end");
    settle();
    EXPECT_EQ(how_it_ended(*bridge.exit_status), c.ended) << c.name;
    EXPECT_EQ(bridge.gone, 1) << c.name;
  }
}

TEST(PageChannelProcess, AChildInheritsItsChannelAndNothingElse) {
  // A descriptor of the bridge's own that is not close-on-exec.
  const int stray = ::dup(STDERR_FILENO);
  ASSERT_GE(stray, 0);
  Bridge bridge({"--list-fds"});
  ASSERT_TRUE(bridge.child);
  run_until([&] { return bridge.named.contains("fds"); }, "the descriptors");
  // The three standard streams and the channel as 3. The stray descriptor would be one more
  // number.
  EXPECT_EQ(bridge.named["fds"], Json::parse("[0,1,2,3]"));
  ::close(stray);
}

TEST(PageChannelProcess, OnlyAStreamSocketIsTakenAsAChannel) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  int datagrams[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, datagrams), 0);
  // A pipe is no socket, the datagram socket is of the wrong type, and 999 stands for a number
  // that is not open. The three get the same message.
  for (const int fd : {pipe_ends[0], datagrams[0], 999}) {
    const auto end = ChannelEnd::adopt(fd, 1024, {});
    ASSERT_FALSE(end) << fd;
    EXPECT_EQ(end.error(), "Descriptor " + std::to_string(fd) + " is not a channel: not a stream socket.");
  }
  for (const int fd : {pipe_ends[0], pipe_ends[1], datagrams[0], datagrams[1]}) ::close(fd);

  // The whole text must be a number that fits an int: a sign, trailing text or a value such as
  // 99999999999 gives no descriptor.
  const struct {
    const char* argument;
    std::optional<int> fd;
  } arguments[] = {
      {"3", 3},
      {"12", 12},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"3x", std::nullopt},
      {"99999999999", std::nullopt},
  };
  for (const auto& a : arguments) EXPECT_EQ(channel_fd(a.argument), a.fd) << a.argument;
}

}  // namespace
}  // namespace tovrin::linux_shell
