// Commands off the event-loop thread: a held command holds up no one but the commands
// sent after it, and every reply goes back to its own request, in the order sent.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/page/command_worker.hpp"
#include "fakes.hpp"

namespace tovrin::app {
namespace {

using testing::FakeEventLoop;
using Replies = std::vector<std::pair<std::string, std::string>>;

// The handler: a message "hold" waits until the test opens the gate.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  bool holding = false;
  bool finished_holding = false;
  std::vector<std::string> ran;

  void let_through() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  void wait_for(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex);
    changed.wait(lock, condition);
  }
};

CommandWorker::Handler handler_behind(const std::shared_ptr<Gate>& gate) {
  return [gate](std::string_view message) {
    std::unique_lock lock(gate->mutex);
    gate->ran.emplace_back(message);
    if (message == "hold") {
      gate->holding = true;
      gate->changed.notify_all();
      gate->changed.wait(lock, [&gate] { return gate->open; });
      gate->finished_holding = true;
      gate->changed.notify_all();
    }
    return "reply to " + std::string(message);
  };
}

// Turns the fake loop until `count` replies have come back.
void turn_until(FakeEventLoop& loop, const Replies& replies, std::size_t count) {
  while (replies.size() < count) {
    if (loop.run_posted() == 0) std::this_thread::yield();
  }
}

TEST(CommandWorker, AHeldCommandKeepsTheOrderAndEachReplyItsRequest) {
  FakeEventLoop loop;
  auto gate = std::make_shared<Gate>();
  CommandWorker worker(handler_behind(gate), loop);
  Replies replies;
  const auto reply_to = [&replies](std::string request) {
    return [&replies, request](const std::string& envelope) { replies.emplace_back(request, envelope); };
  };

  // Submitting returns at once even while the first command waits.
  for (const char* message : {"hold", "second", "third"}) worker.submit(message, reply_to(message));
  gate->wait_for([&gate] { return gate->holding; });
  EXPECT_EQ(loop.run_posted(), 0u) << "no reply while the first command is held";
  EXPECT_EQ(gate->ran, std::vector<std::string>{"hold"}) << "the later commands wait their turn";

  gate->let_through();
  turn_until(loop, replies, 3);
  EXPECT_EQ(replies, (Replies{{"hold", "reply to hold"}, {"second", "reply to second"}, {"third", "reply to third"}}));
  EXPECT_EQ(gate->ran, (std::vector<std::string>{"hold", "second", "third"}));
  EXPECT_TRUE(worker.stop());
}

TEST(CommandWorker, StoppingLeavesARunningCommandBehindAndDropsTheWaitingOnes) {
  FakeEventLoop loop;
  auto gate = std::make_shared<Gate>();
  Replies replies;
  {
    CommandWorker worker(handler_behind(gate), loop);
    worker.submit("hold", [&replies](const std::string& e) { replies.emplace_back("hold", e); });
    worker.submit("waiting", [&replies](const std::string& e) { replies.emplace_back("waiting", e); });
    gate->wait_for([&gate] { return gate->holding; });
    EXPECT_FALSE(worker.stop()) << "a held command is not waited for";
    worker.submit("after stop", [&replies](const std::string& e) { replies.emplace_back("after stop", e); });
  }
  // The command that was running returns into a stopped worker: nothing more runs and
  // no reply is posted.
  gate->let_through();
  gate->wait_for([&gate] { return gate->finished_holding; });
  EXPECT_EQ(loop.run_posted(), 0u);
  EXPECT_TRUE(replies.empty());
  EXPECT_EQ(gate->ran, std::vector<std::string>{"hold"});
}

TEST(CommandWorker, AnIdleWorkerStopsAtOnce) {
  FakeEventLoop loop;
  auto gate = std::make_shared<Gate>();
  CommandWorker worker(handler_behind(gate), loop);
  Replies replies;
  worker.submit("one", [&replies](const std::string& e) { replies.emplace_back("one", e); });
  turn_until(loop, replies, 1);
  EXPECT_TRUE(worker.stop());
  EXPECT_TRUE(worker.stop()) << "stopping twice is harmless";
}

}  // namespace
}  // namespace tovrin::app
