// The page's rest on Windows as the bridge drives it: the portable PageKeeper on the
// Windows shell's handle and the page view, against stand-ins for the WebView2
// runtime, with the keeper's timer on a clock the test moves. Hidden and idle, the
// page is suspended; it is resumed before its update is due, when the window is to be
// shown and when a save of the game makes an update due; a command on its way keeps
// it; a refused suspension leaves it awake and is not asked again at once.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/page_keeper.hpp"
#include "app/window_settings.hpp"
#include "platform/windows/shell/page_view.hpp"
#include "platform/windows/shell/win32_event_loop.hpp"
#include "platform/windows/shell/win32_main_window.hpp"
#include "platform/windows/shell/windows_shell_handle.hpp"
#include "run_loop_until.hpp"
#include "webview_stand_ins.hpp"

namespace tovrin::windows_shell {
namespace {

constexpr std::uint64_t kStart = 1'700'000'000;
const std::wstring kPage = L"app://main/index.html";
const std::wstring kDataFolder = L"C:\\users\\quellmoor\\AppData\\Local\\com.tovrin.bridge\\WebView2";
const std::wstring kResumed = L"{\"event\":\"page-resumed\"}";

struct TestClock final : Clock {
  std::uint64_t now = kStart;
  std::uint64_t now_unix_seconds() override { return now; }
};

// The keeper's timer on the test's clock.
struct ClockTimers {
  struct Pending {
    std::uint64_t at;
    std::function<void()> fire;
  };
  TestClock& clock;
  std::optional<Pending> pending;
};

class ClockTimer final : public app::LoopTimer {
 public:
  explicit ClockTimer(ClockTimers& timers) : timers_(timers) {}
  ~ClockTimer() override { cancel(); }
  void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(delay).count();
    timers_.pending = ClockTimers::Pending{timers_.clock.now + static_cast<std::uint64_t>(seconds), std::move(fire)};
  }
  void cancel() override { timers_.pending.reset(); }

 private:
  ClockTimers& timers_;
};

// The real handle, with its timers on the test's clock.
class ShellOnClock final : public WindowsShellHandle {
 public:
  ShellOnClock(Win32MainWindow& window, Win32EventLoop& loop, ClockTimers& timers)
      : WindowsShellHandle(window, loop), timers_(timers) {}
  std::unique_ptr<app::LoopTimer> make_timer() override { return std::make_unique<ClockTimer>(timers_); }

 private:
  ClockTimers& timers_;
};

std::unique_ptr<Win32MainWindow> hidden_window() {
  auto created = Win32MainWindow::create(app::WindowSettings{}, [](app::WindowEvent) {});
  EXPECT_TRUE(created);
  return created ? std::move(*created) : nullptr;
}

class PageRestTest : public ::testing::Test {
 public:
  PageRestTest() {
    PageViewEvents events;
    events.commands_busy = [this](bool busy) { keeper->page_commands_busy(busy); };
    events.page_kept = [this] { keeper->page_kept(); };
    page.emplace(window->handle(), [](std::string_view) { return std::string(R"({"ok":true,"value":null})"); }, loop,
                 std::move(events), std::make_unique<stand_in::Timer>());
    shell.set_page(&*page);
    keeper.emplace(shell, clock, [this]() -> std::optional<std::uint64_t> {
      if (!due) return std::nullopt;
      return *due > clock.now ? *due - clock.now : 0;
    });
    EXPECT_TRUE(page->start(factory, kDataFolder));
    factory.finish_environment(S_OK, &environment);
    environment.finish_controller(S_OK, &controller);
    view.finish_script_registration(S_OK);
  }
  ~PageRestTest() override {
    keeper.reset();
    shell.set_page(nullptr);
    page->stop_commands();
  }

  // The window goes to the tray, as the bridge hides it.
  void hide() {
    page->shown(false);
    keeper->window_hidden();
  }
  // Moves the clock to `at`, firing the keeper's timer whenever its time comes.
  void run_until(std::uint64_t at) {
    while (timers.pending && timers.pending->at <= at) {
      clock.now = std::max(clock.now, timers.pending->at);
      auto fire = std::move(timers.pending->fire);
      timers.pending.reset();
      fire();
    }
    clock.now = std::max(clock.now, at);
  }
  void run_for(std::uint64_t seconds) { run_until(clock.now + seconds); }
  std::ptrdiff_t count(const char* step) const { return std::count(view.rest.begin(), view.rest.end(), step); }
  bool told_resumed() const { return std::find(view.posted.begin(), view.posted.end(), kResumed) != view.posted.end(); }

  TestClock clock;
  ClockTimers timers{clock, std::nullopt};
  Win32EventLoop loop;
  std::unique_ptr<Win32MainWindow> window = hidden_window();
  ShellOnClock shell{*window, loop, timers};
  stand_in::Factory factory;
  stand_in::Environment environment;
  stand_in::View view;
  stand_in::Controller controller{view};
  std::optional<std::uint64_t> due = kStart + 1800;
  std::optional<PageView> page;
  std::optional<app::PageKeeper> keeper;
};

TEST_F(PageRestTest, AHiddenIdlePageIsSuspended) {
  hide();
  view.rest.clear();
  run_for(19);
  EXPECT_TRUE(view.rest.empty()) << "hidden only 19 seconds";
  run_for(1);
  EXPECT_EQ(view.rest, (std::vector<std::string>{"invisible", "memory low", "try suspend"}));
  EXPECT_FALSE(shell.page_loaded());
  view.finish_suspension(S_OK, TRUE);
  EXPECT_FALSE(shell.page_loaded());
}

// Whatever brings it back, the page is resumed (its memory target normal again) and
// told so: it looks at the schedule at once, and runs a sync that is due.
TEST_F(PageRestTest, ASuspendedPageIsResumedForADueSyncAndForTheWindow) {
  const struct {
    const char* name;
    void (*bring_back)(PageRestTest&);
  } cases[] = {
      {"a due sync (the interval, a save of the game)",
       [](PageRestTest& t) {
         t.run_until(*t.due);
         t.keeper->sync_due();
       }},
      {"the window to be shown",
       [](PageRestTest& t) {
         t.keeper->window_to_be_shown();
         t.page->shown(true);
       }},
  };
  for (const auto& [name, bring_back] : cases) {
    SCOPED_TRACE(name);
    due = clock.now + 1800;
    hide();
    run_for(20);
    ASSERT_EQ(view.rest.back(), "try suspend");
    view.finish_suspension(S_OK, TRUE);
    run_until(*due - 30);
    EXPECT_FALSE(shell.page_loaded()) << "resting until needed";
    view.rest.clear();
    view.posted.clear();

    bring_back(*this);
    EXPECT_TRUE(shell.page_loaded());
    ASSERT_GE(view.rest.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(view.rest.begin(), view.rest.begin() + 2),
              (std::vector<std::string>{"resume", "memory normal"}));
    EXPECT_TRUE(told_resumed());
    keeper->sync_done();
    keeper->window_to_be_shown();
    page->shown(true);
  }
}

TEST_F(PageRestTest, AnAwakePageIsToldToSyncNow) {
  run_until(*due);
  keeper->sync_due();
  EXPECT_EQ(view.posted.back(), L"{\"event\":\"sync-now\"}");
  EXPECT_EQ(count("resume"), 0);
}

TEST_F(PageRestTest, ACommandOnItsWayKeepsThePageUntilItsReplyIsPosted) {
  hide();
  view.send(kPage, L"{\"id\":1,\"message\":\"{\\\"name\\\":\\\"get_status\\\"}\"}");
  run_for(600);
  EXPECT_EQ(count("try suspend"), 0) << "the reply has not reached the page";
  ASSERT_TRUE(run_loop_until(loop, [this] { return !view.posted.empty(); }));
  run_for(2);
  EXPECT_EQ(count("try suspend"), 0) << "the reply settles first";
  run_for(1);
  EXPECT_EQ(count("try suspend"), 1);
}

TEST_F(PageRestTest, ARefusedSuspensionLeavesThePageAwakeAndIsNotAskedAgainUntilTheNextHide) {
  due = kStart + 86'400;
  hide();
  run_for(20);
  view.finish_suspension(S_OK, FALSE);
  EXPECT_TRUE(shell.page_loaded());
  run_for(3600);
  EXPECT_EQ(count("try suspend"), 1) << "no second try while it stays hidden";
  EXPECT_EQ(count("resume"), 0) << "it never slept";

  keeper->window_to_be_shown();
  page->shown(true);
  hide();
  run_for(20);
  EXPECT_EQ(count("try suspend"), 2);
}

}  // namespace
}  // namespace tovrin::windows_shell
