// A stand-in for the page host at the far end of a real channel (see
// page_channel_peer.hpp for what each flag makes it do).

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "app/page/page_channel_messages.hpp"
#include "app/page/page_channel_pending.hpp"
#include "app/page/page_host_arguments.hpp"
#include "core/json_encode.hpp"
#include "page_channel_peer.hpp"
#include "platform/linux/shell/channel_child.hpp"
#include "platform/linux/shell/channel_end.hpp"

namespace tovrin::testing {
namespace {

using linux_shell::ChannelChild;
using linux_shell::ChannelEnd;

// Lists the descriptors open at the moment of the call, or nothing if the directory can't be
// opened.
std::vector<int> open_descriptors() {
  std::vector<int> fds;
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return fds;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    // The dot names are tested first because std::stoi throws on them. The listing's own
    // descriptor is left out, as it is open just for this loop.
    if (name == "." || name == ".." || std::stoi(name) == ::dirfd(listing)) continue;
    fds.push_back(std::stoi(name));
  }
  ::closedir(listing);
  // readdir promises no order, and the bridge compares the list as it stands.
  std::sort(fds.begin(), fds.end());
  return fds;
}

// "--echo=10" with the prefix "--echo=" gives 10. The caller has already matched the prefix;
// std::stoull throws if no digits follow it.
std::size_t number_after(std::string_view flag, std::string_view prefix) {
  return static_cast<std::size_t>(std::stoull(std::string(flag.substr(prefix.size()))));
}

// Keeps the report small: a string over 64 bytes is replaced by its length under a key that says
// whether it is still the expected pattern. 4194304 intact bytes become {"pattern_bytes":4194304};
// shorter strings and other values pass unchanged.
nlohmann::ordered_json shown(nlohmann::ordered_json value) {
  if (!value.is_string() || value.get_ref<const std::string&>().size() <= 64) return value;
  const auto& text = value.get_ref<const std::string&>();
  return {{text == channel_pattern(text.size()) ? "pattern_bytes" : "garbled_bytes", text.size()}};
}

// Sends what its flags ask for, then lets the loop match replies to the numbers in pending_. When
// none is outstanding it sends one "report" of what came back, and goes on until told to quit or
// the channel closes.
class StandIn {
 public:
  StandIn(std::string program, std::vector<std::string> flags, std::vector<int> fds_at_start)
      : program_(std::move(program)), flags_(std::move(flags)), fds_at_start_(std::move(fds_at_start)) {}

  // Returns 0 after "quit", 2 when the channel or a flag can't be used, and 3 when the bridge's
  // end closes.
  int run(int fd) {
    // Read in a pass of their own, so they hold for the callbacks wherever they stand among the
    // flags.
    for (const auto& flag : flags_) {
      if (flag == "--ignore-quit") ignore_quit_ = true;
      if (flag == "--ignore-parent") ignore_parent_ = true;
    }
    auto channel =
        ChannelEnd::adopt(fd, app::kMaxBridgeLineBytes,
                          {[this](app::ChannelLine line) { on_line(std::move(line)); }, [this] { on_gone(); }});
    if (!channel) {
      std::cerr << channel.error() << "\n";
      return 2;
    }
    channel_ = std::move(*channel);
    channel_->send(app::event_line(app::PageHostEvent::WindowShown));
    // Acted on in command line order, which fixes the request numbers: the first command is 1, the
    // next 2.
    for (const std::string_view flag : flags_) {
      if (!act_on(flag, fd)) {
        std::cerr << "page_channel_peer: unknown flag " << flag << "\n";
        return 2;
      }
    }
    // Until this is set no report goes out, so it can't miss the commands of later flags.
    sent_all_ = true;
    report_when_answered();
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    return exit_status_;
  }

 private:
  // False for an unknown flag and for a step that failed; run ends with 2 either way.
  bool act_on(std::string_view flag, int fd) {
    if (flag.starts_with("--echo=")) {
      send_command("echo", channel_pattern(number_after(flag, "--echo=")));
    } else if (flag.starts_with("--fill=")) {
      send_command("fill", {{"bytes", number_after(flag, "--fill=")}});
    } else if (flag == "--raw-oversized") {
      // Built by hand because request_line refuses a message this large. The argument alone fills
      // the limit, so the text around it takes the line over. The number is a real pending one, so
      // the refusal counts as its answer.
      const auto id = pending_.add(0);
      channel_->send("{\"id\":" + std::to_string(id) + R"(,"cmd":"echo","args":")" +
                     channel_pattern(app::kMaxPageHostLineBytes) + "\"}");
    } else if (flag == "--raw-malformed") {
      // The text stops before the value of "args", but the number in front can still be read and
      // answered.
      channel_->send("{\"id\":" + std::to_string(pending_.add(0)) + R"(,"cmd":"echo","args":)");
    } else if (flag == "--list-fds") {
      send_command("fds", fds_at_start_);
    } else if (flag == "--spawn-child") {
      auto child =
          ChannelChild::start({program_, "--ignore-quit", "--ignore-parent"}, app::kMaxBridgeLineBytes, {}, [](int) {});
      if (!child) {
        std::cerr << child.error() << "\n";
        return false;
      }
      // Held in a member so that the handle outlives this call.
      grandchild_ = std::move(*child);
      send_command("grandchild", {{"pid", grandchild_->pid()}});
    } else if (flag == "--die-mid-request") {
      // Written straight to the descriptor, past the channel's queue and with no line break, so
      // the bridge is left holding half a line when the kill comes.
      const std::string_view half = R"({"id":1,"cmd":"echo","ar)";
      if (::write(fd, half.data(), half.size()) < 0) return false;
      ::kill(::getpid(), SIGKILL);
    } else if (flag == "--pause") {
      // Not in its loop at all: the bridge's replies pile up in the socket.
      sigset_t usr1;
      // main has blocked SIGUSR1, so sigwait also takes one that came before this point.
      sigemptyset(&usr1);
      sigaddset(&usr1, SIGUSR1);
      int signal = 0;
      sigwait(&usr1, &signal);
    } else if (flag != "--ignore-quit" && flag != "--ignore-parent") {
      // The two flags let through here were dealt with at the start of run.
      return false;
    }
    return true;
  }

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
      // take removes the number, so a second reply to the same request is noted as stray, like one
      // never asked for.
      if (!pending_.take(reply->id)) {
        replies_.push_back({{"stray", reply->id}});
        return;
      }
      auto envelope = nlohmann::ordered_json::parse(reply->envelope);
      nlohmann::ordered_json entry = {{"id", reply->id}, {"ok", envelope["ok"]}};
      // Tested first because operator[] on a missing key would add it as null.
      if (envelope.contains("value")) entry["value"] = shown(envelope["value"]);
      if (envelope.contains("error")) entry["error"] = envelope["error"];
      replies_.push_back(std::move(entry));
      report_when_answered();
    } else if (auto* event = std::get_if<app::ChannelEvent<app::BridgeEvent>>(&message)) {
      if (event->kind == app::BridgeEvent::Quit && !ignore_quit_) g_main_loop_quit(loop_);
    } else {
      const auto& fault = std::get<app::ChannelFault>(message);
      std::cerr << "page_channel_peer: " << fault.text << "\n";
    }
  }

  void report_when_answered() {
    // With no replies there is nothing to report. The report is itself a command, and its own
    // reply empties pending_ again; reported_ stops that from sending another.
    if (!sent_all_ || reported_ || !pending_.empty() || replies_.empty()) return;
    reported_ = true;
    send_command("report", {{"replies", replies_}});
  }

  void on_gone() {
    if (ignore_parent_) return;
    // Tells a lost channel apart from an orderly quit.
    exit_status_ = 3;
    g_main_loop_quit(loop_);
  }

  std::string program_;
  std::vector<std::string> flags_;
  std::vector<int> fds_at_start_;
  bool ignore_quit_ = false;
  bool ignore_parent_ = false;
  std::unique_ptr<ChannelEnd> channel_;
  std::unique_ptr<ChannelChild> grandchild_;
  // Just the numbers matter here; the stored value is always 0.
  app::PendingReplies<int> pending_;
  nlohmann::ordered_json replies_ = nlohmann::ordered_json::array();
  bool sent_all_ = false;
  bool reported_ = false;
  GMainLoop* loop_ = nullptr;
  int exit_status_ = 0;
};

}  // namespace
}  // namespace tovrin::testing

int main(int argc, char** argv) {
  // Before anything here opens one of its own.
  const auto fds_at_start = tovrin::testing::open_descriptors();
  // Held for sigwait (--pause) from the start, so an early signal is not lost.
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, nullptr);

  std::vector<std::string> flags;
  std::optional<int> fd;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with(tovrin::app::kChannelArgument)) {
      // Empty when the text is not a usable number, which ends in the same error as a missing
      // argument.
      fd = tovrin::linux_shell::channel_fd(argument.substr(tovrin::app::kChannelArgument.size()));
    } else {
      flags.emplace_back(argv[i]);
    }
  }
  if (!fd) {
    std::cerr << "page_channel_peer: no " << tovrin::app::kChannelArgument << " argument\n";
    return 2;
  }
  tovrin::testing::StandIn stand_in(argv[0], std::move(flags), fds_at_start);
  return stand_in.run(*fd);
}
