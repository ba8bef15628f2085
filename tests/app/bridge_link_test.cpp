// The page host's end of the channel: a page command waits for the reply that carries
// its request's number, and never for one that cannot come.

#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/page/bridge_link.hpp"
#include "fakes.hpp"

namespace tovrin::app {
namespace {

using testing::FakeEventLoop;

// The test's own thread plays the event loop, while commands block on threads of their own until a
// reply settles them. The link is declared last, so it is built after the members its callback
// uses and destroyed before them.
class BridgeLinkTest : public ::testing::Test {
 protected:
  // A command forwarded from another thread, as the command thread does; the loop's
  // share of it runs here.
  std::future<std::string> forward(std::string message) {
    // forward_command blocks until its answer, so it needs a real thread: called here, it would
    // keep the loop from running the work it waits for.
    auto reply = std::async(std::launch::async, [this, message] { return link.forward_command(message); });
    // Stops at the first turn that ran posted work, so one command is handed over before the next
    // starts and the numbers follow the order of the calls. It gives up after 2000 tries of a
    // millisecond.
    for (int i = 0; i < 2000 && loop.run_posted() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return reply;
  }

  FakeEventLoop loop;
  std::vector<std::string> sent;
  std::vector<std::string> events;
  std::ostringstream diagnostics;
  bool bridge_there = true;
  BridgeLink link{loop,
                  [this](BridgeEvent event, const nlohmann::json& detail) {
                    events.push_back(std::string(event_name(event)) + " " + detail.dump());
                  },
                  diagnostics};
};

TEST_F(BridgeLinkTest, EachCommandTakesTheReplyWithItsNumber) {
  link.connect([this](std::string line) {
    sent.push_back(std::move(line));
    return true;
  });
  auto first = forward(R"({"cmd":"get_status","args":null})");
  auto second = forward(R"({"cmd":"get_sync_config","args":null})");
  ASSERT_EQ(sent, (std::vector<std::string>{R"({"id":1,"cmd":"get_status","args":null})",
                                            R"({"id":2,"cmd":"get_sync_config","args":null})"}));
  // In any order; a reply nobody waits for is dropped, and a fault with a number
  // settles that command.
  link.on_line({R"({"id":2,"ok":true,"value":2})", false});
  link.on_line({R"({"id":2,"ok":true,"value":"again"})", false});
  // The closing brace is missing, so this is not valid JSON, but the number can still be read.
  // Only the beginning of the failure it causes is compared below.
  link.on_line({R"({"id":1,"ok":true)", false});
  EXPECT_EQ(second.get(), R"({"ok":true,"value":2})");
  EXPECT_EQ(first.get().rfind(R"({"ok":false,"error":)", 0), 0u);

  link.on_line({R"({"event":"show","detail":{"startupId":"bridge-1"}})", false});
  EXPECT_EQ(events, std::vector<std::string>{R"(show {"startupId":"bridge-1"})"});
}

TEST_F(BridgeLinkTest, NoCommandWaitsWhenNoBridgeCanAnswer) {
  const std::string gone = R"({"ok":false,"error":"Tovrin Bridge is not running."})";
  EXPECT_EQ(forward("{}").get(), gone) << "before the channel is there";

  link.connect([this](std::string line) {
    sent.push_back(std::move(line));
    return bridge_there;
  });
  auto waiting = forward(R"({"cmd":"get_status","args":null})");
  // Settles the command already waiting; otherwise get() below would block for good.
  link.disconnect();
  EXPECT_EQ(waiting.get(), gone);
  EXPECT_EQ(forward("{}").get(), gone) << "after";

  // A false means the line was not taken, so no reply to it can come and the command fails at
  // once.
  link.connect([](std::string) { return false; });
  EXPECT_EQ(forward(R"({"cmd":"get_status","args":null})").get(), gone) << "a line the channel did not take";
}

TEST(PageHostEventDetails, ReadAndWrittenAsTheOtherSideTakesThem) {
  EXPECT_EQ(start_folder_of(nlohmann::json::parse(R"({"startFolder":"/home/ilsa/Games"})")), "/home/ilsa/Games");
  // A null, an array, a wrong type and a missing key all fall back without throwing: to an empty
  // folder, or to no id.
  for (const char* odd : {"null", "[]", R"({"startFolder":7})", "{}"}) {
    EXPECT_EQ(start_folder_of(nlohmann::json::parse(odd)), "") << odd;
    EXPECT_EQ(startup_id_of(nlohmann::json::parse(odd)), std::nullopt) << odd;
  }
  EXPECT_EQ(startup_id_of(nlohmann::json::parse(R"({"startupId":"bridge-1"})")), "bridge-1");

  EXPECT_EQ(lua_file_chosen_detail(std::optional<std::string>("/saves/Quellmoor.lua")).dump(),
            R"({"path":"/saves/Quellmoor.lua"})");
  // An empty optional is written as a null path, so the key is still there; an error comes under a
  // key of its own.
  EXPECT_EQ(lua_file_chosen_detail(std::optional<std::string>()).dump(), R"({"path":null})");
  EXPECT_EQ(lua_file_chosen_detail(Error{"The file dialog could not be opened."}).dump(),
            R"({"error":"The file dialog could not be opened."})");
}

}  // namespace
}  // namespace tovrin::app
