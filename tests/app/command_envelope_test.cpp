// The command envelope on every transport that carries it, and which addresses count
// as the page's own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/page/command_envelope.hpp"
#include "app/page/page_channel_messages.hpp"
#include "app/page/page_message.hpp"
#include "app/page/page_origin.hpp"
#include "core/bridge_state.hpp"
#include "core/json_depth.hpp"
#include "fakes.hpp"
#include "platform/memory/memory_credential_store.hpp"
#include "platform/memory/memory_launch_at_login.hpp"
#include "request_line.hpp"

namespace tovrin::app {
namespace {

class CommandEnvelope : public ::testing::Test {
 protected:
  nlohmann::json answer(const std::string& message) {
    return nlohmann::json::parse(answer_command_message(context, message));
  }

  testing::FixedClock clock{1'700'000'000};
  BridgeState state{"/nonexistent/settings.json", Settings{}, 1'700'000'000};
  MemoryCredentialStore credentials;
  MemoryLaunchAtLogin launch_at_login;
  CommandContext context{state, clock, credentials, launch_at_login, nullptr};
};

// A transport as the page (or a script, for bridge-host) meets it: the page's command
// message goes out in the transport's framing, and the envelope is taken out of the
// reply that comes back.
struct Transport {
  const char* name;
  std::function<std::string(CommandContext&, const std::string& message)> envelope;
};

std::string unnumbered(const std::string& reply, std::int64_t id) {
  auto envelope = nlohmann::ordered_json::parse(reply);
  // Answered under the request's number, or under none when none could be seen.
  if (!envelope["id"].is_null()) {
    EXPECT_EQ(envelope["id"], id) << reply;
  }
  envelope.erase("id");
  return envelope.dump();
}

const Transport kTransports[] = {
    {"a script message",
     [](CommandContext& context, const std::string& message) { return answer_command_message(context, message); }},
    {"a web message",
     [](CommandContext& context, const std::string& message) {
       const auto request = take_page_message("app://main/index.html", "app://main/index.html",
                                              R"({"id":3,"message":)" + nlohmann::json(message).dump() + "}")
                                .request;
       if (!request) return std::string("no answer");
       const auto reply =
           nlohmann::json::parse(page_reply(request->id, answer_command_message(context, request->message)));
       EXPECT_EQ(reply["id"], 3);
       return reply["reply"].get<std::string>();
     }},
    {"the page host's channel",
     [](CommandContext& context, const std::string& message) {
       // The page host answers itself what it cannot send; the bridge, the rest.
       const auto line = request_line(7, message);
       if (!line) return failure_envelope(line.error());
       const auto read = read_bridge_line({reply_line(7, answer_command_message(context, *line)), false});
       if (!std::holds_alternative<ChannelReply>(read)) return std::string("no reply");
       EXPECT_EQ(std::get<ChannelReply>(read).id, 7);
       return std::get<ChannelReply>(read).envelope;
     }},
    {"bridge-host",
     [](CommandContext& context, const std::string& message) {
       const std::string line = message.starts_with('{') ? R"({"id":7,)" + message.substr(1) : message;
       return unnumbered(bridge_host::answer_request_line(context, line), 7);
     }},
};

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A command message of exactly `bytes` bytes. The room is taken up by spaces between
// tokens: as valid as any other message of that length, and quick to parse.
std::string message_of_length(std::size_t bytes) {
  const std::string head = R"({"cmd":"get_autostart","args":null)";
  return head + std::string(bytes - head.size() - 1, ' ') + "}";
}

// One command message, whichever way it travels, gets the same answer, and so does
// one that is refused.
TEST_F(CommandEnvelope, EveryTransportGivesTheSameAnswer) {
  const std::string kNotRun = R"({"ok":false,"error":"Malformed command message."})";
  const std::string kNoEnabled = R"({"ok":false,"error":"command set_autostart missing required key enabled"})";
  const std::string kRan = R"({"ok":true,"value":false})";
  const struct {
    const char* name;
    std::string message;
    std::string envelope;
  } cases[] = {
      {"a command", R"({"cmd":"get_autostart","args":{}})", kRan},
      {"null arguments", R"({"cmd":"get_autostart","args":null})", kRan},
      {"no arguments", R"({"cmd":"get_autostart"})", kRan},
      {"a value of null", R"({"cmd":"get_token","args":{}})", R"({"ok":true,"value":null})"},
      {"a command's own error", R"({"cmd":"set_autostart","args":{}})", kNoEnabled},
      {"an unknown command", R"({"cmd":"no_such","args":{}})", R"({"ok":false,"error":"Command no_such not found"})"},
      {"larger than 64 MiB", message_of_length(kMaxRequestBytes + 1),
       R"({"ok":false,"error":"Malformed command message: it is larger than 64 MiB."})"},
      {"64 MiB", message_of_length(kMaxRequestBytes), kRan},
      {"nested past the cap", R"({"cmd":"get_autostart","args":)" + nested(100'000) + "}",
       R"({"ok":false,"error":"Malformed command message: it nests deeper than 128 levels."})"},
      {"nested up to the cap", R"({"cmd":"get_autostart","args":)" + nested(kMaxRequestDepth - 1) + "}", kRan},
      {"not JSON", "not json", kNotRun},
      {"an array", R"(["get_autostart"])", kNotRun},
      {"a string", R"("get_autostart")", kNotRun},
      {"no name", R"({"args":{}})", kNotRun},
      {"a name that is a number", R"({"cmd":7})", kNotRun},
      {"a name that is null", R"({"cmd":null})", kNotRun},
      {"a name in an array", R"({"cmd":["get_autostart"]})", kNotRun},
      {"a number that is text", R"({"id":"4","cmd":"get_autostart"})", kNotRun},
      {"a number with a fraction", R"({"id":4.5,"cmd":"get_autostart"})", kNotRun},
      // Arguments that are not an object count as none.
      {"arguments in an array", R"({"cmd":"set_autostart","args":[{"enabled":true}]})", kNoEnabled},
      {"arguments that are text", R"({"cmd":"set_autostart","args":"enabled"})", kNoEnabled},
      {"arguments that are a number", R"({"cmd":"set_autostart","args":1})", kNoEnabled},
      {"arguments that are true", R"({"cmd":"set_autostart","args":true})", kNoEnabled},
      {"arguments that are null", R"({"cmd":"set_autostart","args":null})", kNoEnabled},
      {"no arguments where some are needed", R"({"cmd":"set_autostart"})", kNoEnabled},
  };
  for (const auto& c : cases) {
    for (const auto& transport : kTransports) {
      EXPECT_EQ(nlohmann::json::parse(transport.envelope(context, c.message)), nlohmann::json::parse(c.envelope))
          << c.name << ", as " << transport.name;
    }
  }
}

TEST_F(CommandEnvelope, AFailedServiceTextReachesThePageUnchanged) {
  launch_at_login.query_failure = "Could not read /x: Permission denied (os error 13)";
  EXPECT_EQ(answer(R"({"cmd":"get_autostart"})")["error"], "Could not read /x: Permission denied (os error 13)");
}

TEST_F(CommandEnvelope, BytesThatAreNotUtf8NeverBreakTheReply) {
  credentials.secret = std::string(
      "to\xff"
      "ken");
  const auto reply = answer(R"({"cmd":"get_token"})");
  EXPECT_EQ(reply, nlohmann::json::parse(R"({"ok":false,"error":"Data is not UTF-8 encoded"})"));
}

// The deepest message the page sends, the website's document, fits under the cap with
// room to spare: it reaches its command.
TEST_F(CommandEnvelope, TheWebsitesDocumentAtTheCapReachesItsCommand) {
  const auto at_cap = answer(R"({"cmd":"write_web_sync_data","args":{"webData":{"x":)" + nested(125) + "}}}");
  EXPECT_EQ(at_cap["ok"], false);
  EXPECT_NE(at_cap["error"].get<std::string>().find("Set the SavedVariables file path first."), std::string::npos)
      << at_cap;
}

// bridge-host answers each line under the request's number, wherever in the request it
// stands, and under null for a request without one or one it cannot see.
TEST_F(CommandEnvelope, BridgeHostAnswersUnderTheRequestsNumber) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"id":1,"cmd":"get_autostart"})", R"({"id":1,"ok":true,"value":false})"},
      {R"({"cmd":"get_autostart","args":{},"id":-12})", R"({"id":-12,"ok":true,"value":false})"},
      {R"({"cmd":"get_autostart"})", R"({"id":null,"ok":true,"value":false})"},
      {R"({"id":9223372036854775807,"cmd":"no_such"})",
       R"({"id":9223372036854775807,"ok":false,"error":"Command no_such not found"})"},
      {R"({"id":2,"cmd":"get_autostart","id":3})", R"({"id":2,"ok":false,"error":"Malformed command message."})"},
      {R"({"cmd":"get_autostart","id":9223372036854775808})",
       R"({"id":null,"ok":false,"error":"Malformed command message."})"},
      {R"({"id":5,"cmd":"get_autost)", R"({"id":5,"ok":false,"error":"Malformed command message."})"},
      {R"({"id":6,"args":{}})", R"({"id":6,"ok":false,"error":"Malformed command message."})"},
  };
  for (const auto& [line, reply] : cases) EXPECT_EQ(bridge_host::answer_request_line(context, line), reply) << line;
}

TEST(FailureEnvelope, IsValidJsonWhateverTheText) {
  for (const std::string text : {"", "quote \" and \\ backslash", "line\nbreak", "ünïcödé"}) {
    const auto envelope = nlohmann::json::parse(failure_envelope(text));
    EXPECT_EQ(envelope, (nlohmann::json{{"ok", false}, {"error", text}}));
  }
}

TEST(PageOrigin, OnlyTheBridgesOwnPageCounts) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"app://main/index.html", true},
      {"app://main/", true},
      {"app://main/app.js?x=1", true},
      {"app://main", false},
      {"app://main.example/index.html", false},
      {"app://mainx/index.html", false},
      {"app://other/index.html", false},
      {"APP://main/index.html", false},
      {"http://main/index.html", false},
      {"http://127.0.0.1:3001/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& [address, own] : cases) EXPECT_EQ(is_own_page_address(address), own) << address;
}

}  // namespace
}  // namespace tovrin::app
