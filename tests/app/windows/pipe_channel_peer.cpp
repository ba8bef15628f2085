// A stand-in for the page host at the far end of a real channel on Windows (see
// pipe_channel_peer.hpp for what each flag makes it do).

#include <windows.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/page/page_channel_messages.hpp"
#include "app/page/page_channel_pending.hpp"
#include "app/page/page_host_arguments.hpp"
#include "core/json_encode.hpp"
#include "core/win32_handle.hpp"
#include "pipe_channel_peer.hpp"
#include "platform/windows/shell/channel_argument.hpp"
#include "platform/windows/shell/channel_child.hpp"
#include "platform/windows/shell/channel_end.hpp"
#include "platform/windows/shell/win32_event_loop.hpp"

namespace tovrin::testing {
namespace {

using windows_shell::ChannelChild;
using windows_shell::ChannelEnd;

// The number after the flag's name: "--echo=4096" loses the 7 characters of "--echo=" and gives
// 4096. The caller has already matched the prefix; std::stoull throws when no number follows it.
std::size_t number_after(std::string_view flag, std::string_view prefix) {
  return static_cast<std::size_t>(std::stoull(std::string(flag.substr(prefix.size()))));
}

// Shortens a long value for the report. Text up to 64 bytes and anything that is not text stay as
// they are; longer text is compared with the pattern of its own length, so 100000 correct bytes
// become {"pattern_bytes": 100000}.
nlohmann::ordered_json shown(nlohmann::ordered_json value) {
  if (!value.is_string() || value.get_ref<const std::string&>().size() <= 64) return value;
  const auto& text = value.get_ref<const std::string&>();
  return {{text == channel_pattern(text.size()) ? "pattern_bytes" : "garbled_bytes", text.size()}};
}

// The path of the running program, so that --spawn-child can start a second copy of it. The length
// returned does not count the closing null.
std::wstring own_path() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, length);
}

// Plays the page host: run adopts the channel, does what each flag says in order and then stays in
// the event loop. Each command leaves an id in pending_, on_line takes it out when the reply
// comes, and the report goes out once none is left. The exit status tells how it ended: 0 after
// "quit", 3 when the channel has gone, 2 when the setup or a flag failed.
class StandIn {
 public:
  StandIn(std::vector<std::string> flags, HANDLE resume) : flags_(std::move(flags)), resume_(resume) {}

  int run(windows_shell::ChannelHandles handles) {
    // Read ahead of the others, so these two flags hold from the start wherever they stand in the
    // list; act_on later passes over them.
    for (const auto& flag : flags_) {
      if (flag == "--ignore-quit") ignore_quit_ = true;
      if (flag == "--ignore-parent") ignore_parent_ = true;
    }
    auto channel =
        ChannelEnd::adopt(handles.read, handles.write, app::kMaxBridgeLineBytes, loop_,
                          {[this](app::ChannelLine line) { on_line(std::move(line)); }, [this] { on_gone(); }});
    if (!channel) {
      std::cerr << channel.error() << "\n";
      return 2;
    }
    channel_ = std::move(*channel);
    // Kept for --die-mid-request, which has to write part of a line and so cannot go through the
    // channel's send.
    raw_write_ = handles.write;
    // Sent before any flag is acted on, because some flags block this process or end it.
    channel_->send(app::event_line(app::PageHostEvent::WindowShown));
    for (const std::string_view flag : flags_) {
      if (!act_on(flag)) {
        std::cerr << "pipe_channel_peer: cannot act on " << flag << "\n";
        return 2;
      }
    }
    // Until this is set, a reply to an early command could bring out the report before later flags
    // had sent theirs. The call after it covers replies that are all in already; otherwise on_line
    // makes the report.
    sent_all_ = true;
    report_when_answered();
    return loop_.run();
  }

 private:
  // Returns false for an unknown flag, a child that did not start or a raw write that failed; run
  // then ends with status 2.
  bool act_on(std::string_view flag) {
    if (flag.starts_with("--echo=")) {
      send_command("echo", channel_pattern(number_after(flag, "--echo=")));
    } else if (flag.starts_with("--fill=")) {
      send_command("fill", {{"bytes", number_after(flag, "--fill=")}});
    } else if (flag == "--raw-oversized") {
      // Built by hand, since the pattern alone already fills the page host's limit and the JSON
      // around it takes the line past it. The id is registered as usual, so the bridge's answer is
      // awaited and reported.
      const auto id = pending_.add(0);
      channel_->send("{\"id\":" + std::to_string(id) + R"(,"cmd":"echo","args":")" +
                     channel_pattern(app::kMaxPageHostLineBytes) + "\"}");
    } else if (flag == "--raw-malformed") {
      // Stops where the value of "args" should begin, but the id before it is whole, so an answer
      // can still be matched to it.
      channel_->send("{\"id\":" + std::to_string(pending_.add(0)) + R"(,"cmd":"echo","args":)");
    } else if (flag == "--spawn-child") {
      auto child = ChannelChild::start(own_path(), {"--ignore-quit", "--ignore-parent"}, app::kMaxBridgeLineBytes,
                                       loop_, {}, [](ChannelChild::Exit) {});
      if (!child) {
        std::cerr << child.error() << "\n";
        return false;
      }
      // Held in a member so that the child's object lives on after this function returns.
      grandchild_ = std::move(*child);
      // The process id lets the test look for the grandchild after this process has gone.
      send_command("grandchild", {{"pid", grandchild_->pid()}});
    } else if (flag == "--die-mid-request") {
      // Past what the channel already has on its way, straight into the pipe.
      while (channel_->queued_bytes() > 0) ::Sleep(1);
      // Breaks off inside the key "args" and has no line end, so the reader is left with an
      // unfinished line.
      const std::string_view half = R"({"id":1,"cmd":"echo","ar)";
      DWORD written = 0;
      if (!::WriteFile(raw_write_, half.data(), static_cast<DWORD>(half.size()), &written, nullptr)) return false;
      ::TerminateProcess(::GetCurrentProcess(), kDiedExitCode);
    } else if (flag.starts_with("--exit=")) {
      // At once, with whatever it started still running in its job.
      ::ExitProcess(static_cast<UINT>(number_after(flag, "--exit=")));
    } else if (flag == "--pause") {
      // Not in its loop at all: what the bridge sends piles up in the pipe.
      ::WaitForSingleObject(resume_, INFINITE);
    } else if (flag != "--ignore-quit" && flag != "--ignore-parent") {
      return false;
    }
    return true;
  }

  // Wraps the arguments as {"cmd": ..., "args": ...} and puts that text into a request line under
  // a new id. The 0 stored with the id carries nothing; only the id matters here.
  void send_command(std::string_view name, nlohmann::ordered_json args) {
    nlohmann::ordered_json message;
    message["cmd"] = std::string(name);
    message["args"] = std::move(args);
    const auto line = app::request_line(pending_.add(0), encode_json(message));
    if (line) channel_->send(*line);
  }

  void on_line(app::ChannelLine line) {
    auto message = app::read_bridge_line(line);
    if (auto* reply = std::get_if<app::ChannelReply>(&message)) {
      // An id that is not pending, such as a second reply to the same command, is recorded as
      // stray, so the test can see it in the report.
      if (!pending_.take(reply->id)) {
        replies_.push_back({{"stray", reply->id}});
        return;
      }
      // The envelope is JSON text carried inside the reply, so it needs parsing of its own.
      auto envelope = nlohmann::ordered_json::parse(reply->envelope);
      nlohmann::ordered_json entry = {{"id", reply->id}, {"ok", envelope["ok"]}};
      if (envelope.contains("value")) entry["value"] = shown(envelope["value"]);
      if (envelope.contains("error")) entry["error"] = envelope["error"];
      replies_.push_back(std::move(entry));
      report_when_answered();
    } else if (auto* event = std::get_if<app::ChannelEvent<app::BridgeEvent>>(&message)) {
      if (event->kind == app::BridgeEvent::Quit && !ignore_quit_) loop_.quit(0);
    } else {
      const auto& fault = std::get<app::ChannelFault>(message);
      std::cerr << "pipe_channel_peer: " << fault.text << "\n";
    }
  }

  void report_when_answered() {
    // Waits until all flags are done and no reply is outstanding. With no replies at all there is
    // nothing to report.
    if (!sent_all_ || reported_ || !pending_.empty() || replies_.empty()) return;
    // Set before sending, because the report is a command too: its own reply comes back through
    // on_line to this method and would otherwise bring out another report, without end.
    reported_ = true;
    send_command("report", {{"replies", replies_}});
  }

  void on_gone() {
    if (ignore_parent_) return;
    // A status other than the 0 of "quit" lets the test tell the two endings apart.
    loop_.quit(3);
  }

  std::vector<std::string> flags_;
  HANDLE resume_;
  // Declared before the channel and the grandchild, which both use it, so it is destroyed after
  // them.
  windows_shell::Win32EventLoop loop_;
  bool ignore_quit_ = false;
  bool ignore_parent_ = false;
  std::unique_ptr<ChannelEnd> channel_;
  HANDLE raw_write_ = nullptr;
  std::unique_ptr<ChannelChild> grandchild_;
  app::PendingReplies<int> pending_;
  nlohmann::ordered_json replies_ = nlohmann::ordered_json::array();
  bool sent_all_ = false;
  bool reported_ = false;
};

}  // namespace
}  // namespace tovrin::testing

int main(int argc, char** argv) {
  using namespace tovrin;
  // Made before anything else, so that the test can set it as soon as it has heard
  // from this process.
  const Win32Handle resume(
      ::CreateEventW(nullptr, TRUE, FALSE, testing::resume_event_name(::GetCurrentProcessId()).c_str()));
  std::vector<std::string> flags;
  std::optional<windows_shell::ChannelHandles> handles;
  // The channel argument may stand anywhere; everything else is kept in order as a flag for
  // StandIn to judge.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with(app::kChannelArgument)) {
      handles = windows_shell::channel_handles(argument.substr(app::kChannelArgument.size()));
    } else {
      flags.emplace_back(argv[i]);
    }
  }
  if (!handles) {
    std::cerr << "pipe_channel_peer: no " << app::kChannelArgument << " argument\n";
    return 2;
  }
  // StandIn gets the bare event handle and does not close it; resume keeps it open until main
  // returns.
  testing::StandIn stand_in(std::move(flags), resume.get());
  return stand_in.run(*handles);
}
