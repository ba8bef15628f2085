// The page's commands on their way: the file dialog's command waits on the member
// apart from the others, which go on meanwhile; a command whose document has gone is
// not run; and where the commands are handed on (the page host), nothing waits.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/page/command_request.hpp"
#include "app/page/page_commands.hpp"
#include "fakes.hpp"

namespace tovrin::app {
namespace {

using testing::FakeEventLoop;
using Lines = std::vector<std::string>;

// A command handler whose command "hold" waits until the test lets it go.
struct Held {
  // Held while a command notes itself and while the test changes or waits on the flags, since
  // run() is called on a thread other than the test's.
  std::mutex mutex;
  // Serves both directions, "it is holding" and "it may go on", so each waiter checks its own flag
  // on waking.
  std::condition_variable changed;
  // Never set back, so a "hold" that comes after let_go() returns without waiting.
  bool open = false;
  bool holding = false;
  // Filled before the wait, so a command that is still held already counts as run.
  Lines ran;

  std::string run(std::string_view message) {
    std::unique_lock lock(mutex);
    ran.emplace_back(message);
    if (message == "hold") {
      holding = true;
      changed.notify_all();
      // Waiting releases the mutex; otherwise let_go(), or a second command running meanwhile,
      // would block on it.
      changed.wait(lock, [this] { return open; });
    }
    return "reply to " + std::string(message);
  }
  void let_go() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  // Returns at once if "hold" got there first, because the flag stays set.
  void wait_until_holding() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return holding; });
  }
};

struct Delivered {
  Lines replies;
  // The callback keeps a pointer to this object, so a Delivered must outlive the commands it is
  // given to. A null envelope is noted as "dropped", which tells a lost reply from an empty one.
  PageCommands::Deliver to(std::string name) {
    return [this, name](const std::string* envelope) {
      replies.push_back(name + ": " + (envelope ? *envelope : "dropped"));
    };
  }
};

// Runs the loop on the test's own thread until done() holds, yielding when nothing is posted.
// There is no time limit: a condition that never comes true hangs the test.
void turn_until(FakeEventLoop& loop, const std::function<bool()>& done) {
  while (!done()) {
    if (loop.run_posted() == 0) std::this_thread::yield();
  }
}

TEST(PageCommands, TheDialogsCommandWaitsOnTheMemberApartWhileTheOthersGoOn) {
  FakeEventLoop loop;
  Held held;
  Delivered delivered;
  // The last argument picks the commands that wait on the member. Here that is "hold" alone, so
  // "get_status" does not queue behind it.
  PageCommands commands([&held](std::string_view message) { return held.run(message); }, loop, {},
                        [](std::string_view message) { return message == "hold"; });
  commands.submit("hold", delivered.to("dialog"));
  // Makes sure "hold" is already under way, so the answer to "get_status" can't simply have come
  // before it.
  held.wait_until_holding();
  commands.submit("get_status", delivered.to("status"));
  turn_until(loop, [&] { return !delivered.replies.empty(); });
  EXPECT_EQ(delivered.replies, Lines{"status: reply to get_status"}) << "answered while the dialog is open";
  EXPECT_EQ(commands.unanswered(), 1u);

  held.let_go();
  turn_until(loop, [&] { return delivered.replies.size() == 2; });
  EXPECT_EQ(delivered.replies.back(), "dialog: reply to hold");
  EXPECT_EQ(commands.unanswered(), 0u);
  EXPECT_TRUE(commands.stop());
}

TEST(PageCommands, ACommandWhoseDocumentHasGoneIsNotRun) {
  FakeEventLoop loop;
  Held held;
  Delivered delivered;
  // Without a predicate "hold" is not set apart, so the next command queues behind it.
  PageCommands commands([&held](std::string_view message) { return held.run(message); }, loop);
  commands.submit("hold", delivered.to("first"));
  // Were the document replaced before "hold" had begun, that command would not be run either and
  // held.ran would be empty.
  held.wait_until_holding();
  commands.submit("save_token", delivered.to("queued"));
  commands.new_document();
  held.let_go();
  turn_until(loop, [&] { return delivered.replies.size() == 2; });
  // Both callbacks are still called, each with null: the running command's finished reply is
  // discarded, the queued one never had any.
  EXPECT_EQ(delivered.replies, (Lines{"first: dropped", "queued: dropped"}));
  EXPECT_EQ(held.ran, Lines{"hold"}) << "the queued command of the gone document never ran";
  EXPECT_EQ(commands.unanswered(), 0u);
  EXPECT_TRUE(commands.stop());
}

TEST(PageCommands, HandedOnNothingWaitsAndRepliesMayComeInAnyOrder) {
  FakeEventLoop loop;
  std::vector<std::function<void(std::string)>> answers;
  Delivered delivered;
  // The handler keeps each answer function instead of returning a reply. The test calls them
  // itself, so the loop is never turned here.
  PageCommands commands(PageCommands::Forward([&answers](std::string, std::function<void(std::string)> answer) {
                          answers.push_back(std::move(answer));
                        }),
                        loop);
  commands.submit("choose", delivered.to("dialog"));
  commands.submit("get_status", delivered.to("status"));
  // Must stop the test on failure, as both answers are indexed below.
  ASSERT_EQ(answers.size(), 2u) << "both handed on at once";
  answers[1]("status envelope");
  // Falls between the two answers: the status reply is already delivered, while the dialog's comes
  // too late and is dropped.
  commands.new_document();
  answers[0]("dialog envelope");
  EXPECT_EQ(delivered.replies, (Lines{"status: status envelope", "dialog: dropped"}));
  EXPECT_EQ(commands.unanswered(), 0u);
  EXPECT_TRUE(commands.stop());
}

TEST(CommandRequest, TheCommandRightAfterTheNumberTellsWhetherItWaitsOnTheMember) {
  const struct {
    const char* line;
    std::optional<std::string_view> command;
    bool waits;
  } cases[] = {
      {R"({"id":7,"cmd":"choose_saved_variables_file","args":null})", "choose_saved_variables_file", true},
      {R"( { "id" : 8 , "cmd" : "choose_saved_variables_file"})", "choose_saved_variables_file", true},
      {R"({"id":9,"cmd":"get_status","args":{}})", "get_status", false},
      {R"({"id":9,"args":{},"cmd":"choose_saved_variables_file"})", std::nullopt, false},
      {R"({"id":9,"cmd":"choose\u005fsaved_variables_file"})", std::nullopt, false},
      {R"({"id":9,"cmd":""})", std::nullopt, false},
      {R"({"id":9,"cmd":7})", std::nullopt, false},
      {R"({"cmd":"choose_saved_variables_file"})", std::nullopt, false},
      {R"({"id":9,"cmd":"choose_saved_variables_file)", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(leading_command(c.line), c.command) << c.line;
    EXPECT_EQ(request_waits_for_member(c.line), c.waits) << c.line;
  }
}

}  // namespace
}  // namespace tovrin::app
