// The page channel between real processes on Windows: this test is the resident
// bridge, and pipe_channel_peer.exe, started through ChannelChild, stands in for the
// page host.

#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/page/command_envelope.hpp"
#include "app/page/page_channel_messages.hpp"
#include "core/json_encode.hpp"
#include "core/win32_handle.hpp"
#include "pipe_channel_peer.hpp"
#include "platform/windows/shell/channel_argument.hpp"
#include "platform/windows/shell/channel_child.hpp"
#include "platform/windows/shell/command_line.hpp"
#include "platform/windows/shell/win32_event_loop.hpp"
#include "platform/windows/shell/win32_loop_timer.hpp"
#include "run_loop_until.hpp"

namespace tovrin::windows_shell {
namespace {

using namespace std::chrono_literals;
using testing::channel_pattern;
using Json = nlohmann::json;

// Wine starts a process in about a second; the limit only keeps a broken build from
// hanging the run. Nothing here is timed.
constexpr auto kLimit = std::chrono::seconds(120);

// Wraps a value as a successful reply; a null value gives {"ok":true,"value":null}.
std::string envelope_of(const nlohmann::ordered_json& value) {
  nlohmann::ordered_json envelope;
  envelope["ok"] = true;
  envelope["value"] = value;
  return encode_json(envelope);
}

// Built beside this test.
std::filesystem::path peer_program() {
  wchar_t own[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  return std::filesystem::path(std::wstring(own, length)).parent_path() / L"pipe_channel_peer.exe";
}

// The resident bridge's side: answers the stand-in's commands and notes all it hears.
class Bridge {
 public:
  Bridge(Win32EventLoop& loop, const std::vector<std::string>& flags) {
    auto started =
        ChannelChild::start(peer_program(), flags, app::kMaxPageHostLineBytes, loop,
                            {[this](app::ChannelLine line) { on_line(std::move(line)); }, [this] { ++gone; }},
                            [this](ChannelChild::Exit how) {
                              exit_status = how.status;
                              killed = how.killed;
                            });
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
      // An entry reads "refused 4: " and the text, with "-" in place of the number when none could
      // be read from the line. In that case there is nothing to reply to.
      heard.push_back("refused " + (fault->id ? std::to_string(*fault->id) : "-") + ": " + fault->text);
      if (fault->id) child->channel().send(app::reply_line(*fault->id, app::failure_envelope(fault->text)));
      return;
    }
    auto& request = std::get<app::ChannelRequest>(message);
    if (request.name == "echo") {
      const auto& text = request.args.get_ref<const std::string&>();
      // The pattern depends on the length alone, so the expected text is made anew here. The reply
      // carries the length and the verdict instead of sending megabytes back.
      const bool intact = text == channel_pattern(text.size());
      heard.push_back("echo " + std::to_string(text.size()) + (intact ? " intact" : " garbled"));
      // The command is noted as heard but left unanswered, and its number is kept so that a test
      // can try to reply later.
      if (hold_replies) return held.push_back(request.id);
      child->channel().send(app::reply_line(request.id, envelope_of({{"length", text.size()}, {"intact", intact}})));
      return;
    }
    heard.push_back(request.name);
    named[request.name] = request.args;
    // "fill" is answered with as many bytes as it asks for; the other commands, "report" and
    // "grandchild", get null.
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
  int gone = 0;
  std::optional<DWORD> exit_status;
  bool killed = false;
};

class PipeChannelProcess : public ::testing::Test {
 public:
  // Lets whatever is ready run, without waiting for anything more.
  void settle() {
    // The marker is posted behind what is already waiting, so once it has run, that has run too.
    // Tests call this before checking gone, to give a second report the chance to come in.
    bool turned = false;
    loop.post([&turned] { turned = true; });
    ASSERT_TRUE(run_loop_until(
        loop, [&turned] { return turned; }, kLimit));
  }
  // A wait that runs out is noted without ending the test, and the text says what was missing.
  void run_until(const std::function<bool()>& done, const char* what) {
    EXPECT_TRUE(run_loop_until(loop, done, kLimit)) << "gave up waiting: " << what;
  }

  Win32EventLoop loop;
};

TEST_F(PipeChannelProcess, CommandsAndRepliesMakeTheRoundTripAndBadLinesEndNothing) {
  Bridge bridge(loop, {"--echo=0", "--echo=10", "--echo=1048576", "--raw-oversized", "--echo=20", "--raw-malformed",
                       "--echo=4194304"});
  ASSERT_TRUE(bridge.child);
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

  bridge.child->end(600s);
  run_until([&] { return bridge.exit_status.has_value(); }, "the stand-in to end");
  EXPECT_EQ(bridge.exit_status, 0u);
  settle();
  EXPECT_EQ(bridge.gone, 1);
}

TEST_F(PipeChannelProcess, AChildKilledMidMessageIsHeardGoneOnceAndTheBridgeGoesOn) {
  const struct {
    const char* name;
    std::vector<std::string> flags;
    bool killed_by_bridge;
    DWORD ended;
    std::vector<std::string> heard;
  } cases[] = {
      {"it ends itself halfway through a request", {"--die-mid-request"}, false, testing::kDiedExitCode, {}},
      {"the bridge kills it while it owes a reply",
       {"--echo=10"},
       true,
       ChannelChild::kKilledExitCode,
       {"echo 10 intact"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bridge bridge(loop, c.flags);
    ASSERT_TRUE(bridge.child);
    bridge.hold_replies = true;
    if (c.killed_by_bridge) {
      run_until([&] { return !bridge.held.empty(); }, "the command");
      bridge.child->kill();
    }
    run_until([&] { return bridge.exit_status && bridge.gone > 0; }, "the stand-in's end");
    settle();
    EXPECT_EQ(bridge.exit_status, c.ended);
    EXPECT_EQ(bridge.killed, c.killed_by_bridge);
    EXPECT_EQ(bridge.gone, 1);
    EXPECT_EQ(bridge.heard, c.heard);
    // The reply owed to it goes nowhere, and nothing else happens.
    for (const auto id : bridge.held) EXPECT_FALSE(bridge.child->channel().send(app::reply_line(id, envelope_of(1))));
    EXPECT_TRUE(bridge.child->channel().peer_gone());

    Bridge next(loop, {"--echo=10"});
    run_until([&] { return next.named.contains("report"); }, "the next stand-in's report");
    EXPECT_EQ(next.heard, (std::vector<std::string>{"echo 10 intact", "report"}));
    EXPECT_EQ(bridge.gone, 1);
  }
}

// The stand-in in the middle starts one of its own, which ignores both "quit" and its
// channel's end: only the job object the middle one put it in can end it. The middle
// one is ended as a bridge is killed, not through the job this test put it in (which
// holds the grandchild too).
TEST_F(PipeChannelProcess, AChildNeverOutlivesItsParent) {
  Bridge middle(loop, {"--spawn-child"});
  ASSERT_TRUE(middle.child);
  run_until([&] { return middle.named.contains("grandchild"); }, "the grandchild's number");
  const auto grandchild_pid = middle.named["grandchild"]["pid"].get<DWORD>();
  const Win32Handle grandchild(
      ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, grandchild_pid));
  ASSERT_TRUE(grandchild.valid());
  ASSERT_EQ(::WaitForSingleObject(grandchild.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  const Win32Handle middle_process(::OpenProcess(PROCESS_TERMINATE, FALSE, middle.child->pid()));
  ASSERT_TRUE(middle_process.valid());
  ASSERT_TRUE(::TerminateProcess(middle_process.get(), 9));
  run_until([&] { return middle.exit_status.has_value(); }, "the middle stand-in's end");
  EXPECT_EQ(middle.exit_status, 9u);
  EXPECT_FALSE(middle.killed) << "another program ended it";

  if (::WaitForSingleObject(grandchild.get(), 120'000) != WAIT_OBJECT_0) {
    ::TerminateProcess(grandchild.get(), 1);
    FAIL() << "the grandchild outlived its parent";
  }
  DWORD status = 0;
  ASSERT_TRUE(::GetExitCodeProcess(grandchild.get(), &status));
  EXPECT_NE(status, static_cast<DWORD>(STILL_ACTIVE));
}

// The status is the child's own, read before what it left in its job is ended: one
// that ends itself with the status the bridge kills with is still not taken as killed.
TEST_F(PipeChannelProcess, AChildsExitStatusIsItsOwnAndOnlyTheBridgesKillReadsAsKilled) {
  const struct {
    const char* name;
    std::vector<std::string> flags;
    DWORD status;
  } cases[] = {
      {"it ends itself", {"--exit=3"}, 3},
      {"it ends itself as the bridge kills",
       {"--exit=" + std::to_string(ChannelChild::kKilledExitCode)},
       ChannelChild::kKilledExitCode},
      {"it ends itself with a process of its own still in its job", {"--spawn-child", "--exit=5"}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bridge bridge(loop, c.flags);
    ASSERT_TRUE(bridge.child);
    run_until([&] { return bridge.exit_status.has_value(); }, "the stand-in's end");
    EXPECT_EQ(bridge.exit_status, c.status);
    EXPECT_FALSE(bridge.killed);
  }
}

TEST_F(PipeChannelProcess, AChildThatReadsNothingNeverBlocksTheBridge) {
  constexpr std::size_t kBytes = 4 * 1024 * 1024;
  Bridge bridge(loop, {"--fill=" + std::to_string(kBytes), "--pause"});
  ASSERT_TRUE(bridge.child);
  run_until([&] { return bridge.named.contains("fill"); }, "the command");
  // The stand-in takes the reply as far as its loop, which does not turn; what follows
  // it stays in the pipe and the queue.
  nlohmann::ordered_json filler;
  filler["text"] = channel_pattern(kBytes);
  ASSERT_TRUE(bridge.child->channel().send(app::event_line(app::BridgeEvent::SyncNow, filler)));
  EXPECT_GT(bridge.child->channel().queued_bytes(), 0u);

  // The loop still turns: a timer fires while the lines wait.
  bool turned = false;
  Win32LoopTimer timer;
  timer.start(10ms, [&turned] { turned = true; });
  run_until([&] { return turned; }, "a timer on the bridge's loop");
  EXPECT_GT(bridge.child->channel().queued_bytes(), 0u);

  const Win32Handle resume(
      ::OpenEventW(EVENT_MODIFY_STATE, FALSE, testing::resume_event_name(bridge.child->pid()).c_str()));
  ASSERT_TRUE(resume.valid());
  ASSERT_TRUE(::SetEvent(resume.get()));
  run_until([&] { return bridge.named.contains("report"); }, "the report");
  EXPECT_EQ(bridge.named["report"], Json::parse(R"({"replies":[{"id":1,"ok":true,"value":{"pattern_bytes":)" +
                                                std::to_string(kBytes) + "}}]}"));
  run_until([&] { return bridge.child->channel().queued_bytes() == 0; }, "the queue to empty");
  bridge.child->end(600s);
  run_until([&] { return bridge.exit_status.has_value(); }, "the stand-in to end");
}

TEST_F(PipeChannelProcess, AChildAskedToEndEndsOrIsKilledAfterTheGracePeriod) {
  const struct {
    const char* name;
    std::vector<std::string> flags;
    // With 600 s the child must end by itself, as the test gives up after 120 s; with 200 ms the
    // one that ignores "quit" is killed and shows the status for that.
    std::chrono::milliseconds grace;
    DWORD ended;
  } cases[] = {
      // A grace far longer than the run: it ends by itself.
      {"it ends when asked", {}, 600s, 0},
      {"it ignores the request", {"--ignore-quit"}, 200ms, ChannelChild::kKilledExitCode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bridge bridge(loop, c.flags);
    ASSERT_TRUE(bridge.child);
    run_until([&] { return !bridge.events.empty(); }, "the page to load");
    bridge.child->end(c.grace);
    run_until([&] { return bridge.exit_status.has_value(); }, "the stand-in to end");
    settle();
    EXPECT_EQ(bridge.exit_status, c.ended);
    EXPECT_EQ(bridge.gone, 1);
  }
}

// What the child holds of this process: its own two ends of the channel, and nothing
// else, though this process has an inheritable handle at hand as it starts the child.
TEST_F(PipeChannelProcess, AChildInheritsItsChannelAndNothingElse) {
  // The last member marks the handle as inheritable. The event has to be made before the child is
  // started, or there would be nothing for it to inherit.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const Win32Handle stray(::CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ASSERT_TRUE(stray.valid());
  Bridge bridge(loop, {});
  ASSERT_TRUE(bridge.child);
  run_until([&] { return !bridge.events.empty(); }, "the page to load");

  // This right allows a handle to be copied out of the child's own table, which is how the test
  // looks inside it. If the copy fails, the child has no handle of that number and the test has
  // nothing more to compare.
  const Win32Handle child(::OpenProcess(PROCESS_DUP_HANDLE, FALSE, bridge.child->pid()));
  ASSERT_TRUE(child.valid());
  HANDLE copy = nullptr;
  // An inherited handle has the same number in the child as here.
  if (::DuplicateHandle(child.get(), stray.get(), ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    // A copy alone proves nothing, so the two are compared by effect: the event is reset here and
    // then set through the copy. SetEvent may fail when the copy is some other kind of object, so
    // its result is not looked at.
    const Win32Handle held(copy);
    // The number may be one of the child's own: then it is another object.
    ASSERT_TRUE(::ResetEvent(stray.get()));
    (void)::SetEvent(held.get());
    // If both were the same event, setting the copy would have set this one too and the wait would
    // succeed at once. A time-out shows two different objects.
    EXPECT_EQ(::WaitForSingleObject(stray.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the child has the event";
  }
  bridge.child->end(600s);
  run_until([&] { return bridge.exit_status.has_value(); }, "the stand-in to end");
}

TEST(PipeChannel, OnlyPipesAreTakenAsAChannel) {
  Win32EventLoop loop;
  const Win32Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(::CreatePipe(&read, &write, nullptr, 0));
  const Win32Handle read_end(read), write_end(write);
  for (const auto& [read_handle, write_handle] :
       {std::pair{event.get(), write}, std::pair{read, event.get()}, std::pair{read, INVALID_HANDLE_VALUE}}) {
    const auto end = ChannelEnd::adopt(read_handle, write_handle, 1024, loop, {});
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error(), "The channel's handles are not pipes.");
  }
  // Neither was taken: both are still open here.
  DWORD flags = 0;
  EXPECT_TRUE(::GetHandleInformation(event.get(), &flags));
  EXPECT_TRUE(::GetHandleInformation(read, &flags));
}

TEST(PipeChannel, TheChannelArgumentNamesTwoHandles) {
  const struct {
    const char* argument;
    std::optional<std::pair<std::uintptr_t, std::uintptr_t>> handles;
  } arguments[] = {
      {"12,16", std::pair{12u, 16u}},
      {"4,4294967292", std::pair{4u, 4294967292u}},
      {"12", std::nullopt},
      {"12,", std::nullopt},
      {",16", std::nullopt},
      {"0,16", std::nullopt},
      {"12,12", std::nullopt},
      {"-4,16", std::nullopt},
      {"12,16x", std::nullopt},
      {"4294967296,16", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& a : arguments) {
    SCOPED_TRACE(a.argument);
    const auto parsed = channel_handles(a.argument);
    ASSERT_EQ(parsed.has_value(), a.handles.has_value());
    if (!parsed) continue;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(parsed->read), a.handles->first);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(parsed->write), a.handles->second);
    EXPECT_EQ(channel_handles_text(*parsed), a.argument);
  }
}

TEST(PipeChannel, ACommandLineGivesEachArgumentBackAsItWas) {
  // These are the hard cases for quoting: spaces, an empty argument, quotes, and backslashes in
  // front of a quote. The two backslashes and the quote in the seventh have to be written as five
  // backslashes and a quote to be read back unchanged. The program's path stands first because
  // Windows reads that place by rules of its own.
  const std::vector<std::wstring> arguments = {
      L"C:\\Program Files\\Tovrin Bridge\\tovrin-bridge-page.exe",
      L"--geometry=10,-20,480,660",
      L"",
      L"with \"quotes\" inside",
      L"trailing backslash\\",
      L"C:\\folder with space\\\\",
      L"back\\\\\"slash",
      L"Vælmorn Kæp ✓",
  };
  const std::wstring line = command_line(arguments);
  int count = 0;
  // Windows' own parser is the judge here, so the test does not depend on how the line is quoted,
  // just on what is read back.
  LPWSTR* parsed = ::CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  // The strings are copied out first, because the array and its texts are one block that is freed
  // right after.
  std::vector<std::wstring> back(parsed, parsed + count);
  ::LocalFree(parsed);
  EXPECT_EQ(back, arguments);
}

}  // namespace
}  // namespace tovrin::windows_shell
