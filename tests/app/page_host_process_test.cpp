// The resident bridge's side of the page host over a stand-in child: requests run as
// commands and their replies go back by number, events reach the bridge, a page host
// asked to end is killed once its grace is over, and a page host that goes, asked to
// or not, is told apart in what the bridge hears and logs.

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/page/page_host_process.hpp"
#include "fakes.hpp"

namespace tovrin::app {
namespace {

using testing::FakeEventLoop;
using testing::FakeTimer;
using testing::FakeTimers;

struct ChildRecord {
  std::vector<std::string> sent;
  std::vector<std::string> arguments;
  PageHostChildEvents events;
  bool killed = false;
  std::size_t unread = 0;
  bool destroyed = false;
};

class StandInChild final : public PageHostChild {
 public:
  StandInChild(std::shared_ptr<ChildRecord> record, FakeTimers& timers)
      : PageHostChild(std::make_unique<FakeTimer>(timers)), record_(std::move(record)) {}
  ~StandInChild() override { record_->destroyed = true; }
  bool send(std::string line) override {
    record_->sent.push_back(std::move(line));
    return true;
  }
  void kill() override { record_->killed = true; }
  std::size_t queued_bytes() const override { return record_->unread; }
  // As the system's child does once it has been told of the exit.
  void has_ended() { ended(); }
  std::uint64_t process_id() const override { return 4242; }

 private:
  std::shared_ptr<ChildRecord> record_;
};

class PageHostProcessTest : public ::testing::Test {
 protected:
  PageHostProcessTest()
      : host(
            [this](const std::vector<std::string>& arguments,
                   PageHostChildEvents events) -> Result<std::unique_ptr<PageHostChild>> {
              if (refuse_start) return Error{"could not start the page host tovrin-bridge-page: refused"};
              auto record = std::make_shared<ChildRecord>();
              record->arguments = arguments;
              record->events = std::move(events);
              children.push_back(record);
              auto child = std::make_unique<StandInChild>(record, timers);
              latest = child.get();
              return std::unique_ptr<PageHostChild>(std::move(child));
            },
            commands,
            {[this](PageHostEvent event, const nlohmann::json& detail) {
               heard.push_back(std::string(event_name(event)) + " " + detail.dump());
             },
             [this] { heard.push_back("ended"); }, [this] { heard.push_back("none left"); }},
            [this] { return std::make_unique<FakeTimer>(timers); }, diagnostics) {}
  ~PageHostProcessTest() override { commands.stop(); }

  // Until the command thread's reply has been handed over on the loop.
  void run_commands() {
    // Polls about once a millisecond, up to 2000 times, and stops at the first pass that ran
    // something. If nothing comes it just returns, and the test's own checks fail.
    for (int i = 0; i < 2000 && loop.run_posted() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  FakeEventLoop loop;
  FakeTimers timers;
  StandInChild* latest = nullptr;
  // Puts the request text in as the value, so that text has to be JSON itself.
  PageCommands commands{[](std::string_view message) { return R"({"ok":true,"value":)" + std::string(message) + "}"; },
                        loop};
  std::vector<std::shared_ptr<ChildRecord>> children;
  std::vector<std::string> heard;
  std::ostringstream diagnostics;
  bool refuse_start = false;
  // Declared last, so the members it uses are built before it and destroyed after it.
  PageHostProcess host;
};

// The stand-in command echoes the request it was handed: the whole line, number and
// all, which the command thread reads once.
TEST_F(PageHostProcessTest, RequestsAreAnsweredByNumberAndEventsReachTheBridge) {
  ASSERT_TRUE(host.start({"--geometry=1,2,3,4"}));
  // Succeeds without making a second child, and its empty arguments don't replace the first ones.
  ASSERT_TRUE(host.start({}));  // one at a time
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0]->arguments, std::vector<std::string>{"--geometry=1,2,3,4"});
  EXPECT_EQ(host.process_id(), 4242u);

  auto& events = children[0]->events;
  events.line({R"({"id":7,"cmd":"get_status","args":null})", false});
  run_commands();
  // Marked too large, so it is refused at once without the command thread; the number 8 is read
  // from the kept text.
  events.line({R"({"id":8,"cmd":"get_status")", true});
  events.line({R"({"event":"window-moved","detail":{"x":1}})", false});
  // Has no number to answer, so it leaves a line in the diagnostics and nothing in `sent` or
  // `heard`.
  events.line({R"({"event":"no-such-event"})", false});
  EXPECT_EQ(children[0]->sent,
            (std::vector<std::string>{
                R"({"id":7,"ok":true,"value":{"id":7,"cmd":"get_status","args":null}})",
                R"({"id":8,"ok":false,"error":"Malformed command message: it is larger than 64 MiB."})"}));
  EXPECT_EQ(heard, std::vector<std::string>{R"(window-moved {"x":1})"});
  EXPECT_NE(diagnostics.str().find("The page host sent a message that was refused: "), std::string::npos);

  EXPECT_TRUE(host.send(BridgeEvent::SyncNow));
  EXPECT_EQ(children[0]->sent.back(), R"({"event":"sync-now"})");
}

TEST_F(PageHostProcessTest, APageHostAskedToEndIsNoFailureAndItsRepliesGoNowhere) {
  ASSERT_TRUE(host.start({}));
  auto first = children[0];
  first->events.line({R"({"id":1,"cmd":"get_status","args":null})", false});
  host.end();
  EXPECT_EQ(first->sent, std::vector<std::string>{R"({"event":"quit"})"});
  EXPECT_FALSE(host.running());
  EXPECT_TRUE(host.any_left());
  EXPECT_FALSE(host.send(BridgeEvent::SyncNow));
  run_commands();
  EXPECT_EQ(first->sent.size(), 1u) << "the reply was meant for a page host that is going";

  first->events.exited("it exited with status 0");
  EXPECT_TRUE(first->destroyed);
  EXPECT_EQ(heard, std::vector<std::string>{"none left"});
  EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(PageHostProcessTest, APageHostThatGoesUnaskedIsKilledReportedAndLogged) {
  ASSERT_TRUE(host.start({}));
  auto first = children[0];
  // The channel closing unasked is reported as "ended" right away. The log line waits for exited,
  // which brings the reason.
  first->events.closed();
  EXPECT_TRUE(first->killed);
  EXPECT_FALSE(host.running());
  EXPECT_EQ(heard, std::vector<std::string>{"ended"});

  // A new one may start before the old one has been reaped.
  ASSERT_TRUE(host.start({}));
  first->events.exited("it was ended by signal 9");
  EXPECT_EQ(diagnostics.str(), "The page host ended: it was ended by signal 9.\n");
  // The late exit adds no second "ended", and "none left" must wait for the newer child.
  EXPECT_EQ(heard, std::vector<std::string>{"ended"}) << "the new page host still runs";

  // One that simply ends is the same failure.
  children[1]->events.exited("it exited with status 1");
  // An exit with no closed before it gives both notices, "ended" first.
  EXPECT_EQ(heard, (std::vector<std::string>{"ended", "ended", "none left"}));
  EXPECT_EQ(diagnostics.str(),
            "The page host ended: it was ended by signal 9.\nThe page host ended: it exited with status 1.\n");
}

TEST_F(PageHostProcessTest, APageHostAskedToEndIsKilledOnlyWhenItsGraceIsOver) {
  const struct {
    const char* name;
    bool ends_in_time;
  } cases[] = {{"it ends in time", true}, {"it does not", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(host.start({}));
    auto child = children.back();
    StandInChild* running = latest;
    // Each child has a grace timer of its own: the latest one made.
    auto& grace = timers.later_timers.empty() ? timers.pending : *timers.later_timers.back();
    host.end(std::chrono::milliseconds(3000));
    host.end(std::chrono::milliseconds(10));  // the first grace still holds
    ASSERT_TRUE(grace.has_value());
    EXPECT_EQ(grace->delay, std::chrono::milliseconds(3000));
    EXPECT_FALSE(child->killed);
    if (c.ends_in_time) {
      running->has_ended();
      EXPECT_FALSE(grace.has_value()) << "no kill owed to a page host that has ended";
    } else {
      auto fire = std::move(grace->fire);
      grace.reset();
      fire();
      EXPECT_TRUE(child->killed);
    }
    child->events.exited("it exited with status 0");
  }
}

// A page host that leaves its replies unread costs the bridge one reply's worth of
// memory at most: what comes meanwhile is answered short and unrun, and one that stays
// that way is ended, and brought back by the recovery policy.
TEST_F(PageHostProcessTest, APageHostThatLeavesItsRepliesUnreadGetsShortAnswersAndIsEndedIfItStaysStuck) {
  ASSERT_TRUE(host.start({}));
  auto child = children[0];
  const std::string not_reading = R"(,"ok":false,"error":")" + std::string(kNotReadingText) + R"("})";
  // The timers: the one pacing refused lines, the one watching for a stuck page host,
  // then the child's grace.
  auto& stuck = *timers.later_timers.at(0);

  // A reply that would go past the limit is not queued.
  child->events.line({R"({"id":1,"cmd":"read_saved_variables","args":null})", false});
  child->unread = kMaxQueuedForPageHost + 1;
  run_commands();
  ASSERT_EQ(child->sent.size(), 1u);
  EXPECT_EQ(child->sent[0], R"({"id":1)" + not_reading);
  ASSERT_TRUE(stuck.has_value());
  EXPECT_EQ(stuck->delay, std::chrono::milliseconds(kStuckAfter));

  // Nor is a request run meanwhile.
  child->events.line({R"({"id":2,"cmd":"get_status","args":null})", false});
  EXPECT_EQ(child->sent.back(), R"({"id":2)" + not_reading);
  EXPECT_EQ(commands.unanswered(), 0u) << "never run";

  // It reads again in time: forgiven.
  child->unread = 0;
  child->events.line({R"({"id":3,"cmd":"get_status","args":null})", false});
  run_commands();
  EXPECT_EQ(child->sent.back(), R"({"id":3,"ok":true,"value":{"id":3,"cmd":"get_status","args":null}})");
  EXPECT_FALSE(stuck.has_value());

  // It stops reading again, and stays so.
  child->unread = kMaxQueuedForPageHost + 1;
  child->events.line({R"({"id":4,"cmd":"get_status","args":null})", false});
  ASSERT_TRUE(stuck.has_value());
  auto fire = std::move(stuck->fire);
  stuck.reset();
  fire();
  EXPECT_TRUE(child->killed);
  EXPECT_FALSE(host.running());
  EXPECT_EQ(heard, std::vector<std::string>{"ended"});
  EXPECT_NE(diagnostics.str().find("unread for 30 s; it is ended."), std::string::npos) << diagnostics.str();
}

TEST(PageHostStarter, AStartThatFailsSaysWhichProgramAndWhy) {
  std::size_t limit = 0;
  const auto start = page_host_starter("/usr/libexec/tovrin-bridge/tovrin-bridge-page",
                                       [&limit](const std::vector<std::string>&, std::size_t max_line_bytes,
                                                PageHostChildEvents) -> Result<std::unique_ptr<PageHostChild>> {
                                         limit = max_line_bytes;
                                         return Error{"No such file or directory"};
                                       });
  const auto started = start({}, {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(),
            "could not start the page host /usr/libexec/tovrin-bridge/tovrin-bridge-page: No such file or directory");
  EXPECT_EQ(limit, kMaxPageHostLineBytes) << "a page host's lines are held to what it may send";
}

TEST_F(PageHostProcessTest, AStartThatFailsIsNoPageHost) {
  refuse_start = true;
  const auto started = host.start({});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "could not start the page host tovrin-bridge-page: refused");
  EXPECT_FALSE(host.running());
  EXPECT_FALSE(host.any_left());
}

}  // namespace
}  // namespace tovrin::app
