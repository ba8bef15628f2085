// Numbered requests and replies, as commands travel over web messages.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/page/page_message.hpp"

namespace tovrin::app {
namespace {

TEST(PageMessage, ARequestCarriesItsNumberAndTheCommandText) {
  auto request = parse_page_request(R"({"id":7,"message":"{\"cmd\":\"get_status\",\"args\":null}"})");
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->id, 7);
  EXPECT_EQ(request->message, R"({"cmd":"get_status","args":null})");
}

TEST(PageMessage, AnythingElseIsMalformed) {
  const std::vector<std::string> cases = {
      "",
      "not json",
      "[]",
      R"("text")",
      R"({"message":"{}"})",
      R"({"id":7})",
      R"({"id":"7","message":"{}"})",
      R"({"id":7.5,"message":"{}"})",
      R"({"id":null,"message":"{}"})",
      R"({"id":7,"message":{"cmd":"get_status"}})",
      R"({"id":7,"message":"{}")",
      std::string(200, '[') + std::string(200, ']'),
      R"({"id":7,"message":"{}","x":)" + std::string(200, '[') + std::string(200, ']') + "}",
  };
  for (const auto& text : cases) {
    auto request = parse_page_request(text);
    ASSERT_FALSE(request) << text;
    EXPECT_EQ(request.error(), "Malformed command message.") << text;
  }
}

// A request is measured before anything copies or parses it: a message that takes
// more than 64 MiB of UTF-8 for certain, however it is escaped, is refused unread;
// none that fits is. The request's own few bytes (its number, its keys) are allowed
// for; the command handler counts the message exactly once it has it.
TEST(PageMessage, AMessageOverTheLimitIsRefusedUnread) {
  constexpr std::size_t kLimit = 64 * 1024 * 1024;
  constexpr std::size_t kPast = kLimit + 65;
  const auto request = [](const std::string& escaped_message) {
    return R"({"id": 9007199254740991, "message": ")" + escaped_message + R"("})";
  };
  const auto repeat = [](std::string_view piece, std::size_t times) {
    std::string out(piece);
    while (out.size() < piece.size() * times)
      out.append(out, 0, std::min(out.size(), piece.size() * times - out.size()));
    return out;
  };
  const struct {
    const char* name;
    std::string json;
    bool too_large;
  } cases[] = {
      {"plain text at the limit", request(std::string(kLimit, 'x')), false},
      {"plain text past it", request(std::string(kPast, 'x')), true},
      // An escape is one byte of the message, however long it is written.
      {"escaped quotation marks at the limit", request(repeat(R"(\")", kLimit)), false},
      {"escaped quotation marks past it", request(repeat(R"(\")", kPast)), true},
      {"\\u escapes at the limit", request(repeat(R"(\u0001)", kLimit)), false},
      // Two bytes of UTF-8 a character.
      {"accented letters past it", request(repeat("\u00e9", kPast / 2 + 1)), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request_too_large(std::string_view(c.json)), c.too_large) << c.name;
    if (!c.too_large) continue;
    const auto parsed = parse_page_request(c.json);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.error(), "Malformed command message: it is larger than 64 MiB.") << c.name;
  }

  // As WebView2 hands a request over: UTF-16.
  EXPECT_FALSE(request_too_large(std::u16string_view(u"{\"id\":1,\"message\":\"\u00e9\\\"\"}")));
  EXPECT_TRUE(request_too_large(std::u16string_view(std::u16string(kPast + 40, u'x'))));
}

// The one rule every system asks of a posted message, with the one refusal: the
// bridge's own page, and the document the view shows now.
TEST(PageMessage, OnlyTheShownDocumentOfThePagesOwnOriginIsHeard) {
  const std::string message = R"({"id":3,"message":"{\"cmd\":\"get_token\"}"})";
  const std::string refusal = R"({"id":3,"reply":"{\"ok\":false,\"error\":\"Commands are only available to the )"
                              R"(bridge's own page.\"}"})";
  const struct {
    std::string sender;
    std::string showing;
    bool runs;
    bool answered;  // refused, and the answer reaches the sender
  } cases[] = {
      {"app://main/index.html", "app://main/index.html", true, false},
      {"app://main/index.html?x#y", "app://main/index.html?x#y", true, false},
      {"app://main/", "app://main/", true, false},
      {"app://main", "app://main", false, true},
      {"app://main.example/index.html", "app://main.example/index.html", false, true},
      {"https://guild.example.com/", "https://guild.example.com/", false, true},
      {"about:blank", "about:blank", false, true},
      {"", "", false, true},
      // A document that has gone, or one that is not the one shown: nothing at all.
      {"app://main/index.html", "about:blank", false, false},
      {"about:blank", "app://main/index.html", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sender + " showing " + c.showing);
    EXPECT_EQ(page_message_allowed(c.sender, c.showing), c.runs);
    const auto taken = take_page_message(c.sender, c.showing, message);
    EXPECT_EQ(taken.request.has_value(), c.runs);
    if (taken.request) {
      EXPECT_EQ(taken.request->id, 3);
    }
    EXPECT_EQ(taken.reply.value_or("none"), c.answered ? refusal : "none");
  }
  // Without a number there is nothing to answer by.
  const auto malformed = take_page_message("about:blank", "about:blank", R"({"id":"3","message":"{}"})");
  EXPECT_FALSE(malformed.request);
  EXPECT_FALSE(malformed.reply);
}

TEST(PageMessage, AReplyCarriesTheRequestsNumberAndTheEnvelopeAsText) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {7, R"({"ok":true,"value":null})"},
      {1, R"({"ok":false,"error":"Could not write \"C:\\x\""})"},
      {9007199254740991, R"({"ok":true,"value":"\u00e9\u2713"})"},
  };
  for (const auto& [id, envelope] : cases) {
    const auto reply = nlohmann::json::parse(page_reply(id, envelope));
    EXPECT_EQ(reply, (nlohmann::json{{"id", id}, {"reply", envelope}})) << envelope;
  }
}

}  // namespace
}  // namespace tovrin::app
