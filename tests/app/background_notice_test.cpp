// Hidden without a notification area, the bridge says once that it keeps running.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/background/background_notice.hpp"
#include "app/wiring/bridge_application.hpp"
#include "fakes.hpp"
#include "platform/memory/memory_credential_store.hpp"
#include "platform/memory/memory_launch_at_login.hpp"

namespace tovrin::app {
namespace {

using testing::FakeShell;
using testing::FakeTray;
using testing::FakeWindow;

// Tests the notice at two levels: first through window_hidden itself, with a tray whose host flag
// is set by hand, then through a whole BridgeApplication whose start, window events and commands
// lead to it. FakeShell stores each notification before it returns a failure, so its list counts
// attempts, not successes. Failures appear as lines in the diagnostics stream, which is compared
// as a whole. Each case builds its own notice or application, because what was already said is
// remembered from one hide to the next.
const std::pair<std::string, std::string> kNotice{std::string(kBackgroundNoticeTitle),
                                                  std::string(kBackgroundNoticeBody)};

TEST(BackgroundNotice, OnceARunAndOnlyWhileNoNotificationAreaShowsTheIcon) {
  struct Case {
    const char* what;
    // One entry for each hide, in order: what has_host() answers at that moment. With {true, true,
    // false, false} the first two hides are silent, the third sends the notice and the fourth adds
    // nothing, which makes one notification.
    std::vector<bool> host_at_each_hide;
    std::size_t notifications;
  };
  const Case cases[] = {
      {"a notification area shows the icon: nothing to say", {true, true, true}, 0},
      {"none: said at the first hide, never again", {false, false, false}, 1},
      {"the notification area went away: said then", {true, true, false, false}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeShell shell;
    FakeTray tray;
    std::ostringstream diagnostics;
    BackgroundNotice notice;
    for (bool host : c.host_at_each_hide) {
      tray.host = host;
      notice.window_hidden(shell, &tray, diagnostics);
    }
    EXPECT_EQ(shell.notifications.size(), c.notifications);
    if (c.notifications > 0) {
      EXPECT_EQ(shell.notifications.front(), kNotice);
    }
    EXPECT_EQ(diagnostics.str(), "");
  }
}

// At sign-in the notification service may not be up yet: a notice that could not be
// sent is reported and sent at the next hide, and once sent it is not sent again.
TEST(BackgroundNotice, AFailedNotificationIsSentAtTheNextHide) {
  FakeShell shell;
  const std::string failure = "The name org.freedesktop.Notifications was not provided by any .service files";
  // Makes notify return this text as its error; the diagnostics line is a fixed prefix followed by
  // it.
  shell.notify_failure = failure;
  FakeTray tray;
  tray.host = false;
  std::ostringstream diagnostics;
  BackgroundNotice notice;
  notice.window_hidden(shell, &tray, diagnostics);
  notice.window_hidden(shell, &tray, diagnostics);
  // A failed attempt does not count as said, so the second hide tries again and reports again: two
  // hides, two lines.
  EXPECT_EQ(diagnostics.str(),
            "Could not show notification: " + failure + "\nCould not show notification: " + failure + "\n");

  shell.notify_failure.reset();
  notice.window_hidden(shell, &tray, diagnostics);
  notice.window_hidden(shell, &tray, diagnostics);
  // Hides one and two failed, the third was sent and the fourth made no call, hence three entries
  // from four hides.
  EXPECT_EQ(shell.notifications, (std::vector{kNotice, kNotice, kNotice})) << "two failed, then one sent";
  EXPECT_EQ(diagnostics.str(),
            "Could not show notification: " + failure + "\nCould not show notification: " + failure + "\n");
}

// Every way the window hides counts: the hidden start, a close, and minimize_to_tray.
TEST(BackgroundNotice, TheApplicationTellsAtTheFirstHideOfAnyKind) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    // Runs after setup. It is empty for the hidden start, where setup alone has to bring the
    // notice.
    std::function<void(BridgeApplication&, FakeWindow&)> hide;
  };
  const Case cases[] = {
      {"hidden start", {"--hidden"}, [](BridgeApplication&, FakeWindow&) {}},
      {"close", {}, [](BridgeApplication& b, FakeWindow& w) { b.on_window_event(WindowEvent::CloseRequested, w); }},
      {"minimized",
       {},
       [](BridgeApplication& b, FakeWindow& w) {
         // The Resized event carries no state, so the flag has to be set before it for
         // is_minimized() to answer true.
         w.minimized = true;
         b.on_window_event(WindowEvent::Resized, w);
       }},
      {"minimize_to_tray",
       {},
       [](BridgeApplication& b, FakeWindow&) { (void)b.answer_command(R"({"cmd":"minimize_to_tray"})"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempConfigHome paths;
    MemoryCredentialStore credentials;
    MemoryLaunchAtLogin launch_at_login;
    testing::FixedClock clock{1'700'000'000};
    std::ostringstream diagnostics;
    BridgeApplication bridge{{paths, credentials, launch_at_login, clock}, c.arguments, diagnostics};
    FakeWindow window;
    // Declared after the bridge, the shell is destroyed first; the alive flag in FakeTimers covers
    // timers that outlast it.
    FakeShell shell;
    shell.window = &window;
    // The fake has a host by default. This must be cleared before setup, since the hidden start
    // gives its notice there.
    shell.tray.host = false;
    ASSERT_TRUE(bridge.setup(shell));
    c.hide(bridge, window);
    EXPECT_EQ(shell.notifications, (std::vector{kNotice}));
    // A further hide after each kind of first one, to show that they all share one memory of the
    // notice.
    bridge.on_window_event(WindowEvent::CloseRequested, window);
    EXPECT_EQ(shell.notifications.size(), 1u) << "once a run";
    EXPECT_EQ(diagnostics.str(), "");
  }
}

// Started hidden at sign-in before the notification service is up: the member is told
// at the next time the window is hidden.
TEST(BackgroundNotice, TheApplicationTellsAtTheNextHideWhatItCouldNotAtSignIn) {
  testing::TempConfigHome paths;
  MemoryCredentialStore credentials;
  MemoryLaunchAtLogin launch_at_login;
  testing::FixedClock clock{1'700'000'000};
  std::ostringstream diagnostics;
  BridgeApplication bridge{{paths, credentials, launch_at_login, clock}, {"--hidden"}, diagnostics};
  FakeWindow window;
  FakeShell shell;
  shell.window = &window;
  shell.tray.host = false;
  shell.notify_failure = "Could not connect: No such file or directory";
  // The failure is in place before setup, so the hidden start's attempt fails, yet setup still
  // succeeds.
  ASSERT_TRUE(bridge.setup(shell));
  EXPECT_EQ(diagnostics.str(), "Could not show notification: Could not connect: No such file or directory\n");

  shell.notify_failure.reset();
  bridge.on_window_event(WindowEvent::CloseRequested, window);
  bridge.on_window_event(WindowEvent::CloseRequested, window);
  EXPECT_EQ(shell.notifications, (std::vector{kNotice, kNotice})) << "the failed one, then the one sent";
}

}  // namespace
}  // namespace tovrin::app
