// Numbered requests and replies, as commands travel over web messages.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/page_message.hpp"

namespace tovrin::app {
namespace {

TEST(PageMessage, ARequestCarriesItsNumberAndTheCommandText) {
  auto request = parse_page_request(R"({"id":7,"message":"{\"name\":\"get_status\",\"args\":null}"})");
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->id, 7);
  EXPECT_EQ(request->message, R"({"name":"get_status","args":null})");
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
      R"({"id":7,"message":{"name":"get_status"}})",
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

TEST(PageMessage, OnlyThePagesOwnDocumentsAreHeard) {
  const std::string message = R"({"id":3,"message":"{\"name\":\"get_token\"}"})";
  const std::vector<std::pair<std::string, bool>> senders = {
      {"app://main/index.html", true},
      {"app://main/index.html?x#y", true},
      {"app://main/", true},
      {"app://main", false},
      {"app://main.example/index.html", false},
      {"https://guild.example.com/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& [source, heard] : senders) {
    const auto request = accept_page_message(source, message);
    EXPECT_EQ(request.has_value(), heard) << source;
    if (request) {
      EXPECT_EQ(request->id, 3);
    }
  }
  EXPECT_FALSE(accept_page_message("app://main/index.html", R"({"id":"3","message":"{}"})"));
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
