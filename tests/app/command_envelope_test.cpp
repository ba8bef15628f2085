// The page's messages and their envelopes, and which addresses count as the page's own.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/command_envelope.hpp"
#include "app/page_message.hpp"
#include "app/page_origin.hpp"
#include "core/bridge_state.hpp"
#include "fakes.hpp"
#include "platform/memory/memory_credential_store.hpp"
#include "platform/memory/memory_launch_at_login.hpp"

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

TEST_F(CommandEnvelope, ResultsAndErrorsTravelInTheirEnvelopes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"name":"get_autostart","args":{}})", R"({"ok":true,"value":false})"},
      {R"({"name":"get_autostart","args":null})", R"({"ok":true,"value":false})"},
      {R"({"name":"get_autostart"})", R"({"ok":true,"value":false})"},
      {R"({"name":"get_token","args":{}})", R"({"ok":true,"value":null})"},
      {R"({"name":"no_such","args":{}})", R"({"ok":false,"error":"Command no_such not found"})"},
      {R"({"name":"set_autostart","args":{}})",
       R"({"ok":false,"error":"command set_autostart missing required key enabled"})"},
      {R"(not json)", R"({"ok":false,"error":"Malformed command message."})"},
      {R"({"args":{}})", R"({"ok":false,"error":"Malformed command message."})"},
      {R"({"name":7})", R"({"ok":false,"error":"Malformed command message."})"},
  };
  for (const auto& [message, reply] : cases) {
    EXPECT_EQ(answer(message), nlohmann::json::parse(reply)) << message;
  }
}

TEST_F(CommandEnvelope, AFailedServiceTextReachesThePageUnchanged) {
  launch_at_login.query_failure = "Could not read /x: Permission denied (os error 13)";
  EXPECT_EQ(answer(R"({"name":"get_autostart"})")["error"], "Could not read /x: Permission denied (os error 13)");
}

TEST_F(CommandEnvelope, BytesThatAreNotUtf8NeverBreakTheReply) {
  credentials.secret = std::string("to\xff" "ken");
  const auto reply = answer(R"({"name":"get_token"})");
  EXPECT_EQ(reply, nlohmann::json::parse(R"({"ok":false,"error":"Data is not UTF-8 encoded"})"));
}

// A hostile website's document arrives inside the page's message: nesting past the
// cap is refused in one reply, and the cap leaves room for every real message.
TEST_F(CommandEnvelope, DeepNestingIsRefusedWithOneReply) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const auto deep = answer(R"({"name":"get_status","args":)" + nested(100'000) + "}");
  EXPECT_EQ(deep, nlohmann::json::parse(
                      R"({"ok":false,"error":"Malformed command message: it nests deeper than 128 levels."})"));
  const auto at_cap = answer(R"({"name":"write_web_sync_data","args":{"webData":{"x":)" + nested(125) + "}}}");
  EXPECT_EQ(at_cap["ok"], false);
  EXPECT_NE(at_cap["error"].get<std::string>().find("Set the SavedVariables file path first."), std::string::npos)
      << at_cap;
}

// Parsing takes many times a text's size: a message past 64 MiB is refused unread.
TEST_F(CommandEnvelope, AMessageLargerThan64MiBIsRefusedBeforeItIsParsed) {
  const std::string prefix = R"({"name":"write_web_sync_data","args":{"webData":{"x":")";
  std::string message = prefix + std::string(64 * 1024 * 1024 - prefix.size() - 4, 'x') + R"("}}})";
  message += ' ';  // one byte past the limit
  EXPECT_EQ(answer(message),
            nlohmann::json::parse(R"({"ok":false,"error":"Malformed command message: it is larger than 64 MiB."})"));
  const auto envelope = parse_page_request(std::string(6 * 64 * 1024 * 1024 + 65, ' '));
  ASSERT_FALSE(envelope);
  EXPECT_EQ(envelope.error(), "Malformed command message: it is larger than 64 MiB.");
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
