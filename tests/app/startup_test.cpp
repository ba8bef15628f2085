// Start-up: the setup step, and the application as the shell drives it (setup first,
// then commands and tray events).

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/wiring/bridge_application.hpp"
#include "app/wiring/setup_step.hpp"
#include "fakes.hpp"
#include "platform/memory/memory_credential_store.hpp"
#include "platform/memory/memory_launch_at_login.hpp"

namespace tovrin::app {
namespace {

using testing::FakeShell;
using testing::FakeWindow;
using testing::FixedClock;
using testing::TempConfigHome;
using Arguments = std::vector<std::string>;

// Tests start-up at two levels: run_setup_step alone, and BridgeApplication with that step inside
// it. The SetupStep tests pass arguments, settings and failures in and read the outcome and what
// the fake shell was asked to do. The Application tests call setup first, then send JSON commands
// through answer_command and tray events through the shell's tray_events, and look at the window's
// calls, the replies and the diagnostics. The last two tests move a settable clock and fire the
// fake timers by hand, so time passes only where they say so.
class SetupStep : public ::testing::Test {
 protected:
  Result<SetupOutcome> run(const Arguments& arguments = {}) {
    return run_setup_step(shell, {paths, clock, launch_at_login}, arguments, events);
  }

  struct NoEvents final : TrayEvents {
    void activated() override {}
    void menu_item_chosen(std::string_view) override {}
  } events;
  TempConfigHome paths;
  FixedClock clock{1'700'000'000};
  MemoryLaunchAtLogin launch_at_login;
  // Not attached by itself: a test without shell.window = &window runs with no window.
  FakeWindow window;
  FakeShell shell;
};

TEST_F(SetupStep, BuildsTheStateOneIntervalAheadAndTheTray) {
  shell.window = &window;
  paths.write_settings(R"({"update_interval_minutes": 45})");
  auto outcome = run();
  ASSERT_TRUE(outcome) << outcome.error();
  ASSERT_TRUE(outcome->state);
  const auto next = outcome->state->locked(
      [this](StateData& data) -> Result<std::uint64_t> { return data.schedule.due_unix_seconds(read_moment(clock)); });
  // The first sync is due one full interval after the start and not at once: 45 minutes are 2700
  // s, so 1,700,002,700.
  EXPECT_EQ(*next, 1'700'000'000u + 45u * 60u);
  EXPECT_EQ(outcome->tray, &shell.tray);
  ASSERT_TRUE(shell.created_tray);
  EXPECT_EQ(shell.created_tray->tooltip, "Tovrin Bridge");
  EXPECT_TRUE(window.calls.empty()) << "shown as created";
}

TEST_F(SetupStep, WithoutASettingsFileStartsFromDefaultsAndWritesNothing) {
  auto outcome = run();
  ASSERT_TRUE(outcome) << outcome.error();
  // Setup makes the folder even though it leaves the file unwritten.
  EXPECT_TRUE(std::filesystem::is_directory(paths.settings_file().parent_path()));
  EXPECT_FALSE(std::filesystem::exists(paths.settings_file()));
}

TEST_F(SetupStep, HiddenStartHidesTheWindow) {
  shell.window = &window;
  // The flag counts wherever it stands, and the unknown arguments around it are passed over.
  ASSERT_TRUE(run({"x", "--hidden", "y"}));
  EXPECT_EQ(window.calls, (std::vector<std::string>{"hide"}));
}

TEST_F(SetupStep, HiddenStartIgnoresAMissingOrStubbornWindow) {
  EXPECT_TRUE(run({"--hidden"})) << "no window";
  shell.window = &window;
  // Names the window calls that are to fail. Hiding at start is a best effort, so neither this nor
  // a missing window may end start-up.
  window.failing = {"hide"};
  EXPECT_TRUE(run({"--hidden"})) << "hide fails";
}

TEST_F(SetupStep, StartWithWindowsMarkFollowsTheService) {
  struct Case {
    bool enabled;
    std::optional<std::string> failure;
    bool checked;
  };
  // The third case is the telling one: the service is enabled but the query fails, and the mark
  // stays off, because an unknown state is not shown as on. The failure does not end start-up
  // either.
  for (const auto& c : std::vector<Case>{{true, {}, true}, {false, {}, false}, {true, "no answer", false}}) {
    launch_at_login.enabled = c.enabled;
    launch_at_login.query_failure = c.failure;
    ASSERT_TRUE(run());
    EXPECT_EQ(shell.created_tray->menu.at(1).checked, c.checked);
  }
}

TEST_F(SetupStep, AnIntervalOutOfRangeEndsStartUpBeforeTheTray) {
  paths.write_settings(R"({"update_interval_minutes": 0})");
  auto outcome = run();
  ASSERT_FALSE(outcome);
  // The settings file's text, framed with the file it is about.
  EXPECT_THAT(outcome.error(), ::testing::StartsWith("Cannot load the settings file "));
  // Two partial matches, because the folder between them belongs to the test's own config home and
  // is not known here.
  EXPECT_THAT(outcome.error(),
              ::testing::HasSubstr("settings.json: Saved update interval is outside the supported range."));
  // The settings are read before the tray is made, so a start that fails on them leaves no tray
  // behind.
  EXPECT_FALSE(shell.created_tray);
}

TEST_F(SetupStep, ATrayThatCannotBeCreatedEndsStartUp) {
  shell.tray_failure = "no session bus";
  auto outcome = run();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "no session bus");
}

// The stores, the clock and diagnostics are declared before bridge because its constructor takes
// them. setup() is left to the tests, since the time before it is tested too.
class Application : public ::testing::Test {
 protected:
  // Parses the reply, so the comparisons do not depend on the order of keys or on spacing.
  nlohmann::json ask(const std::string& message) { return nlohmann::json::parse(bridge.answer_command(message)); }

  TempConfigHome paths;
  MemoryCredentialStore credentials;
  MemoryLaunchAtLogin launch_at_login;
  FixedClock clock{1'700'000'000};
  std::ostringstream diagnostics;
  BridgeApplication bridge{{paths, credentials, launch_at_login, clock}, {}, diagnostics};
  FakeWindow window;
  FakeShell shell;
};

TEST_F(Application, AnswersNoCommandBeforeSetup) {
  // A command that comes too early still gets a well-formed reply with ok false, so the page
  // always has something to read.
  EXPECT_EQ(ask(R"({"cmd":"get_sync_config","args":null})"),
            nlohmann::json::parse(R"({"ok":false,"error":"Tovrin Bridge is still starting."})"));
}

TEST_F(Application, CommandsReachTheCoreAfterSetup) {
  shell.window = &window;
  ASSERT_TRUE(bridge.setup(shell));
  const auto config = ask(R"({"cmd":"get_sync_config","args":{}})");
  EXPECT_EQ(config["ok"], true);
  // No settings file was written, so this is the default.
  EXPECT_EQ(config["value"]["apiBaseUrl"], "http://localhost:3001");

  EXPECT_EQ(ask(R"({"cmd":"minimize_to_tray","args":null})"), nlohmann::json::parse(R"({"ok":true,"value":null})"));
  EXPECT_EQ(window.calls, (std::vector<std::string>{"hide"}));
}

TEST_F(Application, MinimizeToTrayWithoutAWindowFails) {
  ASSERT_TRUE(bridge.setup(shell));
  // Unlike the hidden start, which overlooks a missing window, the command reports it, because the
  // page asked for the hide. The message has no args at all, which is accepted as null and {} are
  // above.
  EXPECT_EQ(ask(R"({"cmd":"minimize_to_tray"})"),
            nlohmann::json::parse(R"({"ok":false,"error":"Bridge window is unavailable."})"));
}

TEST_F(Application, TrayEventsReachTheHandlers) {
  shell.window = &window;
  ASSERT_TRUE(bridge.setup(shell));
  ASSERT_NE(shell.tray_events, nullptr);
  shell.tray_events->activated();
  // The order is kept: the window is shown, then restored, and takes the focus last.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "restore", "focus_and_raise"}));
  shell.tray_events->menu_item_chosen("autostart");
  EXPECT_TRUE(launch_at_login.enabled);
  // The menu's mark is set along with the service, so the two agree after the choice.
  EXPECT_EQ(shell.tray.marks, (std::vector<std::pair<std::string, bool>>{{"autostart", true}}));
  shell.tray_events->menu_item_chosen("quit");
  EXPECT_EQ(shell.exit_status, 0);
}

TEST_F(Application, AWindowThatCannotBeShownIsReportedAndNoWindowIsNoFault) {
  ASSERT_TRUE(bridge.setup(shell));
  shell.tray_events->activated();
  EXPECT_EQ(diagnostics.str(), "") << "no window yet: nothing to show";

  shell.window = &window;
  window.failing = {"restore"};
  shell.tray_events->menu_item_chosen("show");
  // The failed restore ends the sequence, so focus_and_raise is not called, and the fault is
  // written once. The window was attached after setup and is still found, so it is looked up when
  // the event comes.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "restore"}));
  EXPECT_EQ(diagnostics.str(), "Could not show bridge window: restore failed\n");
}

TEST_F(Application, WindowEventsHideTheWindow) {
  window.minimized = true;
  bridge.on_window_event(WindowEvent::Resized, window);
  bridge.on_window_event(WindowEvent::CloseRequested, window);
  // The first three calls come from the resize: the window says it is minimized, so it is restored
  // and then hidden. The last hide is the close, which does not ask about the state. Neither event
  // needs setup() here.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"is_minimized", "restore", "hide", "hide"}));
  EXPECT_EQ(diagnostics.str(), "");
}

TEST(ApplicationPage, GoesWhileHiddenAndIdleKeepsARunningSyncAndComesBackForTheTray) {
  TempConfigHome paths;
  MemoryCredentialStore credentials;
  MemoryLaunchAtLogin launch_at_login;
  testing::SettableClock clock{1'700'000'000};
  std::ostringstream diagnostics;
  FakeWindow window;
  FakeShell shell;
  shell.window = &window;
  shell.timers.clock = &clock;
  BridgeApplication bridge{{paths, credentials, launch_at_login, clock}, {"--hidden"}, diagnostics};
  ASSERT_TRUE(bridge.setup(shell));
  const auto report = [&bridge, &shell](bool syncing) {
    const auto reply = nlohmann::json::parse(bridge.answer_command(
        std::string(R"({"cmd":"report_page_activity","args":{"syncing":)") + (syncing ? "true" : "false") + "}}"));
    EXPECT_EQ(reply, nlohmann::json::parse(R"({"ok":true,"value":null})"));
    shell.loop.run_posted();  // the report reaches the keeper on the loop
  };
  // Moves the clock and fires the pending timer once, without comparing its delay with the seconds
  // given, so the caller has to choose a time that makes sense. A timer set during the call waits
  // for the next wait().
  const auto wait = [&clock, &shell](std::uint64_t seconds) {
    clock.now += seconds;
    if (!shell.timers.pending) return;
    auto fire = std::move(shell.timers.pending->fire);
    shell.timers.pending.reset();
    fire();
  };

  report(true);
  wait(60);
  EXPECT_TRUE(shell.page_loaded()) << "a running sync is never cut off";
  // The end of the sync makes the hidden page idle, and 3 s later it is let go, where 60 s were
  // not enough during the sync.
  report(false);
  wait(3);
  EXPECT_FALSE(shell.page_loaded());

  // Drops the hide from the start, so that only the calls made by the tray remain.
  window.calls.clear();
  shell.tray_events->menu_item_chosen("show");
  EXPECT_EQ(shell.page_steps, (std::vector<std::string>{"release", "restore"}));
  EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "restore", "focus_and_raise"}));
  EXPECT_EQ(diagnostics.str(), "");
}

// A folder replaced without a sign to the watcher (a network share, a link pointed
// elsewhere) is caught by the look at each due sync, and only then.
TEST(ApplicationWatch, EachDueSyncLooksAtTheWatchedFolderAgain) {
  TempConfigHome paths;
  MemoryCredentialStore credentials;
  MemoryLaunchAtLogin launch_at_login;
  testing::SettableClock clock{1'700'000'000};
  std::ostringstream diagnostics;
  FakeShell shell;
  shell.timers.clock = &clock;
  testing::FakeFileWatcher watcher;
  BridgeApplication bridge{{paths, credentials, launch_at_login, clock, nullptr, &watcher}, {}, diagnostics};
  ASSERT_TRUE(bridge.setup(shell));
  ASSERT_EQ(watcher.watched.size(), 1u);
  EXPECT_EQ(watcher.looks, 0) << "nothing is due at start";

  // A day on, again and again, with every timer then due fired: each sync the runner
  // finds due (the first, then its retry once the page has not answered) is looked at.
  const auto syncs = [&shell] {
    // Counts syncs by the shell's own record of telling the page to run one.
    return static_cast<int>(std::count(shell.page_steps.begin(), shell.page_steps.end(), "sync now"));
  };
  // The 20 days are only a limit, so that a runner that finds nothing due ends the loop instead of
  // hanging the test.
  for (int day = 0; day < 20 && syncs() < 2; ++day) {
    clock.now += 24 * 60 * 60;
    std::vector<std::function<void()>> due;
    const auto take = [&due](std::optional<testing::FakeTimers::Pending>& slot) {
      if (!slot) return;
      // Gathers the functions first and fires them after the slots are empty. A timer set by one
      // of them thus waits for the next day and is neither fired twice nor wiped.
      due.push_back(std::move(slot->fire));
      slot.reset();
    };
    take(shell.timers.pending);
    for (auto& slot : shell.timers.later_timers) take(*slot);
    for (auto& fire : due) fire();
    shell.loop.run_posted();
    // Checked after each day, so a look on a day without a sync fails as surely as a sync without
    // a look.
    EXPECT_EQ(watcher.looks, syncs());
  }
  // Without this the loop could use up its days with no sync, and 0 looks for 0 syncs would pass.
  EXPECT_EQ(syncs(), 2);
}

}  // namespace
}  // namespace tovrin::app
