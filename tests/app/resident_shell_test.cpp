// The resident bridge's run and shell, the same on every system, over a stand-in
// desktop whose page hosts are stand-ins too: the order of a run, a hidden start that
// starts no page host, the window shown and hidden over the channel, the window's
// place kept for the next page host, and page hosts that end, asked to or not.

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/resident/resident_run.hpp"
#include "app/resident/resident_shell.hpp"
#include "fakes.hpp"

namespace tovrin::app {
namespace {

using testing::FakeEventLoop;
using testing::FakeTimer;
using testing::FakeTimers;
using testing::FakeTray;
using Lines = std::vector<std::string>;

// Drives run_resident and ResidentShell with a desktop that writes down what it is asked instead
// of doing it. StandInDesktop appends its part of a run to steps and keeps a StartedChild for each
// page host started, so a test reads the shell's lines from sent and plays the page host by
// calling events. ResidentRunTest covers a whole run, with its checks made from during_loop while
// the run is still going. ResidentShellTest calls the shell directly and turns no loop, so
// whatever a page host would say or do happens only where the test makes it happen.
struct StartedChild {
  Lines arguments;
  Lines sent;
  PageHostChildEvents events;
  bool killed = false;
};

class StandInChild final : public PageHostChild {
 public:
  // The base takes a timer from the desktop's own FakeTimers, so a page host's timer sits among
  // the same fake timers as the shell's. A test that picks a timer by position depends on the
  // order in which they are made.
  StandInChild(std::shared_ptr<StartedChild> record, FakeTimers& timers)
      : PageHostChild(std::make_unique<FakeTimer>(timers)), record_(std::move(record)) {}
  bool send(std::string line) override {
    record_->sent.push_back(std::move(line));
    return true;
  }
  void kill() override { record_->killed = true; }
  std::size_t queued_bytes() const override { return 0; }
  // A fixed number, so that a foreground grant shows up in steps as "foreground 4242".
  std::uint64_t process_id() const override { return 4242; }

 private:
  // Shared with StandInDesktop::children, because the shell owns the child itself and may drop it,
  // while the tests still read what was sent to a page host after its end.
  std::shared_ptr<StartedChild> record_;
};

class StandInDesktop final : public ResidentDesktop {
 public:
  Desktop desktop() const override { return Desktop::Linux; }
  EventLoop& event_loop() override { return loop; }
  void run_loop() override {
    steps.push_back("loop");
    if (during_loop) during_loop();
    steps.push_back("loop ended");
  }
  // Delivers at most one answer, to the newest page host, and returns even when done() is still
  // false. A test without an answer therefore comes back at once instead of waiting, and the
  // caller has to cope with a wait that brought nothing.
  void run_loop_until(const std::function<bool()>& done) override {
    // The page host's answer arrives while the loop turns.
    if (!done() && answer_while_waiting && !children.empty()) {
      children.back()->events.line({*answer_while_waiting, false});
    }
  }
  void quit_loop() override { steps.push_back("quit"); }
  std::unique_ptr<LoopTimer> make_timer() override { return std::make_unique<FakeTimer>(timers); }
  Result<TrayControl*> create_tray(const TrayDescription&, TrayEvents&) override {
    steps.push_back("tray");
    return static_cast<TrayControl*>(&tray);
  }
  void remove_tray() override { steps.push_back("tray removed"); }
  Result<void> notify(std::string_view, std::string_view, std::function<void()>) override { return {}; }
  Result<void> notify_with_action(std::string_view, std::string_view, std::string_view,
                                  std::function<void()>) override {
    return {};
  }
  Result<void> open_in_browser(const std::string&) override { return {}; }
  StartPageHostChild page_host_starter() override {
    // The starter holds a pointer to this desktop, so the desktop must outlive whatever keeps the
    // starter. The fixture below declares desktop before shell for that reason.
    return [this](const Lines& arguments, PageHostChildEvents events) -> Result<std::unique_ptr<PageHostChild>> {
      // Refuses before a record is made, so children counts only page hosts that did start.
      if (refuse_start) return Error{"could not start the page host /opt/tovrin/tovrin-bridge-page: No such file"};
      auto record = std::make_shared<StartedChild>();
      record->arguments = arguments;
      record->events = std::move(events);
      children.push_back(record);
      return std::unique_ptr<PageHostChild>(std::make_unique<StandInChild>(record, timers));
    };
  }
  void let_take_foreground(std::uint64_t process_id) override {
    steps.push_back("foreground " + std::to_string(process_id));
  }

  FakeEventLoop loop;
  FakeTimers timers;
  FakeTray tray;
  Lines steps;
  // Stands for the life of the loop: it runs between "loop" and "loop ended", and the loop ends
  // when it returns, without a quit. Checks on the middle of a run belong here, since run_resident
  // comes back only after the end.
  std::function<void()> during_loop;
  std::optional<std::string> answer_while_waiting;
  bool refuse_start = false;
  std::vector<std::shared_ptr<StartedChild>> children;
};

constexpr const char* kShow = R"({"event":"show"})";

class ResidentRunTest : public ::testing::Test {
 protected:
  ResidentRunTest() {
    hooks.command_handler = [](std::string_view) { return std::string(R"({"ok":true,"value":null})"); };
  }
  // The setup step: the tray, then the window hidden when the start is.
  void set_up(bool hidden) {
    // Captures hidden by value, because the step runs later, inside run_resident, when set_up has
    // long returned.
    hooks.setup_step = [this, hidden](ShellHandle& handle) -> Result<void> {
      shell = &handle;
      page_hosts_at_setup = desktop.children.size();
      EventCount tray_events;
      (void)handle.create_tray(TrayDescription{}, tray_events);
      if (hidden) (void)handle.main_window()->hide();
      return {};
    };
  }
  struct EventCount final : TrayEvents {
    void activated() override {}
    void menu_item_chosen(std::string_view) override {}
  };

  StandInDesktop desktop;
  ShellHooks hooks;
  // Null until the setup step has run. It points at the run's own handle, so it is for use inside
  // during_loop and not after run_resident has returned.
  ShellHandle* shell = nullptr;
  // Starts at a number no test expects, so a setup step that never ran fails the check for 0
  // instead of passing it by chance.
  std::size_t page_hosts_at_setup = 99;
};

TEST_F(ResidentRunTest, AHiddenStartStartsNoPageHostUntilTheWindowIsShown) {
  set_up(/*hidden=*/true);
  desktop.during_loop = [this] {
    EXPECT_TRUE(desktop.children.empty()) << "hidden: no page host, no web engine";
    (void)shell->main_window()->show();
    // An ASSERT in a lambda leaves only the lambda. That is enough here, as it guards the
    // children[0] on the next line.
    ASSERT_EQ(desktop.children.size(), 1u);
    EXPECT_EQ(desktop.children[0]->sent, Lines{kShow});
  };
  const ShellRun run = run_resident(desktop, hooks, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_FALSE(run.setup_failure);
  // The foreground is granted inside the loop, when show() starts the page host, and not at setup.
  // The tray goes last, after the loop has ended.
  EXPECT_EQ(desktop.steps, (Lines{"tray", "loop", "foreground 4242", "loop ended", "tray removed"}));
}

TEST_F(ResidentRunTest, AShownStartShowsThePageHostsWindowOnceSetUpWithTheLaunchersStart) {
  set_up(/*hidden=*/false);
  desktop.during_loop = [this] {
    ASSERT_EQ(desktop.children.size(), 1u);
    // The launcher's start id travels as a detail of the first show. With an empty id, as in the
    // hidden start above, the line is plain kShow.
    EXPECT_EQ(desktop.children[0]->sent, Lines{R"({"event":"show","detail":{"startupId":"launch-9_TIME7"}})"});
  };
  (void)run_resident(desktop, hooks, "launch-9_TIME7");
  EXPECT_EQ(page_hosts_at_setup, 0u) << "the setup step runs before any page host";
}

TEST_F(ResidentRunTest, AFailedSetupStepRunsNoLoopAndStartsNothing) {
  hooks.setup_step = [](ShellHandle&) -> Result<void> { return Error{"The settings file is not valid JSON."}; };
  const ShellRun run = run_resident(desktop, hooks, "");
  EXPECT_EQ(run.exit_status, EXIT_FAILURE);
  EXPECT_EQ(run.setup_failure, "The settings file is not valid JSON.");
  EXPECT_TRUE(desktop.children.empty());
  // Not even "tray removed" is here: this step failed before it made a tray, and the run has
  // nothing to undo.
  EXPECT_TRUE(desktop.steps.empty());
}

// The members after desktop and hooks are built from them, and shell from commands and diagnostics
// as well, so the order of declaration matters. Destruction runs the other way and ends the shell
// before the things it was given.
class ResidentShellTest : public ::testing::Test {
 protected:
  ResidentShellTest() {
    // The constructor's body runs after shell has been built with hooks, so these handlers are
    // heard only if the shell looks at this same object when an event comes.
    hooks.window_event_handler = [this](WindowEvent event, WindowControl&) {
      heard.push_back(event == WindowEvent::CloseRequested ? "close" : "resize");
    };
    hooks.page_failed = [this](const PageFailure& failure) {
      // Indexed by the value of PageLoss, so the texts must keep the order of that enum, and a new
      // loss needs its text here or the index runs past the end.
      static const char* const kLosses[] = {"process ended", "not loaded", "not answering", "cannot start"};
      heard.push_back(std::string(kLosses[static_cast<int>(failure.loss)]) +
                      (failure.detail.empty() ? "" : ": " + failure.detail));
    };
  }
  // Stops the commands in the destructor's body, while the loop they were given and the shell that
  // uses them still exist.
  ~ResidentShellTest() override { commands.stop(); }
  // at() throws for a page host that was never started, which fails the test instead of reading
  // past the vector.
  StartedChild& child(std::size_t i) { return *desktop.children.at(i); }
  void from_page_host(std::size_t i, const std::string& line) { child(i).events.line({line, false}); }

  StandInDesktop desktop;
  ShellHooks hooks;
  Lines heard;
  PageCommands commands{[](std::string_view) { return std::string(R"({"ok":true,"value":null})"); }, desktop.loop};
  std::ostringstream diagnostics;
  ResidentShell shell{desktop, commands, hooks, diagnostics};
};

TEST_F(ResidentShellTest, TheWindowsPlaceGoesToTheNextPageHostAndItsCloseToTheBridge) {
  shell.setup_done();
  ASSERT_EQ(desktop.children.size(), 1u);
  // This place is the one to be kept. The next move has width 0 and must not replace it, which the
  // --geometry argument further down proves: -1900,40,720,560, with the negative x unchanged.
  from_page_host(0, R"({"event":"window-moved","detail":{"x":-1900,"y":40,"width":720,"height":560}})");
  from_page_host(0, R"({"event":"window-moved","detail":{"x":1,"y":2,"width":0,"height":560}})");  // refused
  // The shell has not asked for a hide, so a hidden window means the member closed it, and the
  // bridge hears a close. The same line after hide_window() is only the answer to that request.
  from_page_host(0, R"({"event":"window-hidden"})");
  EXPECT_EQ(heard, Lines{"close"});

  shell.hide_window();
  EXPECT_EQ(child(0).sent.back(), R"({"event":"hide"})");
  from_page_host(0, R"({"event":"window-hidden"})");
  EXPECT_EQ(heard, Lines{"close"}) << "hidden by the bridge: no close to hear";

  shell.release_page();
  EXPECT_EQ(child(0).sent.back(), R"({"event":"quit"})");
  EXPECT_FALSE(shell.page_loaded());
  // The end follows a quit, so it is neither a failure nor a line in diagnostics. It also frees
  // the way for show_window() to start the second page host.
  child(0).events.exited("it exited with status 0");
  shell.show_window();
  ASSERT_EQ(desktop.children.size(), 2u);
  EXPECT_EQ(child(1).arguments, Lines{"--geometry=-1900,40,720,560"});
  EXPECT_EQ(child(1).sent, Lines{kShow});
  EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(ResidentShellTest, APageHostThatEndsUnaskedIsThePagesFailureAndRecoveryStartsAnother) {
  shell.setup_done();
  child(0).events.exited("it was ended by signal 9");
  EXPECT_EQ(heard, Lines{"process ended"});
  EXPECT_EQ(diagnostics.str(), "The page host ended: it was ended by signal 9.\n");
  EXPECT_TRUE(shell.page_loaded()) << "still wanted";
  // The failure alone starts nothing; recovery is a separate call. It has three results in this
  // test: a new page host when the old one is gone, a reload when one runs, and nothing after a
  // release.
  shell.recover_page();
  ASSERT_EQ(desktop.children.size(), 2u);
  EXPECT_EQ(child(1).sent, Lines{kShow}) << "shown as it was";

  // A page host that still runs is told to reload instead.
  shell.recover_page();
  EXPECT_EQ(child(1).sent.back(), R"({"event":"reload"})");
  // A released page stays gone: it comes back when it is next needed.
  shell.release_page();
  shell.recover_page();
  EXPECT_EQ(desktop.children.size(), 2u);
}

TEST_F(ResidentShellTest, TheFileDialogIsThePageHostsAndItsAnswerComesBack) {
  const struct {
    const char* name;
    std::optional<std::string> answer;
    std::string result;
  } cases[] = {
      {"a file", R"({"event":"lua-file-chosen","detail":{"path":"/games/WTF/Quellmoor.lua"}})",
       "/games/WTF/Quellmoor.lua"},
      {"cancelled", R"({"event":"lua-file-chosen","detail":{"path":null}})", "nothing"},
      {"failed", R"({"event":"lua-file-chosen","detail":{"error":"No dialog here."}})", "error No dialog here."},
      {"the page host gone meanwhile", std::nullopt, "error The file dialog could not be opened."},
  };
  shell.setup_done();
  // The cases share one shell and one page host, so the case that closes the channel has to stay
  // last: after closed() there is no page host left to answer.
  for (const auto& c : cases) {
    desktop.answer_while_waiting = c.answer;
    if (!c.answer) child(0).events.closed();
    const auto chosen = shell.choose_lua_file("/games/WTF");
    // Two layers: an error becomes "error ...", while success with an empty optional is the
    // member's cancel and becomes "nothing".
    const std::string result = !chosen ? "error " + chosen.error() : chosen->value_or("nothing");
    EXPECT_EQ(result, c.result) << c.name;
  }
  // sent[0] is the show from setup_done(), so sent[1] is the first case's request.
  EXPECT_EQ(child(0).sent[1], R"({"event":"choose-lua-file","detail":{"startFolder":"/games/WTF"}})");
}

TEST_F(ResidentShellTest, ExitingEndsThePageHostFirstAndThenTheLoop) {
  shell.setup_done();
  shell.request_exit(3);
  EXPECT_EQ(child(0).sent.back(), R"({"event":"quit"})");
  // steps holds no "quit" yet. Only exited() below brings it, so the loop is still there to hear
  // of the page host's end.
  EXPECT_EQ(desktop.steps, Lines{"foreground 4242"}) << "the loop runs until the page host has ended";
  child(0).events.exited("it exited with status 0");
  EXPECT_EQ(desktop.steps.back(), "quit");
  EXPECT_EQ(shell.exit_status(), 3);
  EXPECT_TRUE(heard.empty()) << "a page host asked to end is no failure";
  shell.show_window();
  EXPECT_EQ(desktop.children.size(), 1u) << "no page host starts on the way out";
}

// Hosts of one profile share its browser: a page host wanted while the last one is
// still ending starts only once that one has ended.
TEST_F(ResidentShellTest, OnePageHostAtATimeANewOneWaitsForTheLastToEnd) {
  shell.setup_done();
  shell.release_page();
  shell.show_window();
  EXPECT_EQ(desktop.children.size(), 1u) << "the first is still ending";
  // True although no page host runs for it yet: page_loaded() tells whether the page is wanted,
  // not whether a process is up.
  EXPECT_TRUE(shell.page_loaded());
  child(0).events.exited("it exited with status 0");
  ASSERT_EQ(desktop.children.size(), 2u);
  EXPECT_EQ(child(1).sent, Lines{kShow});

  // Released again while the next waits: nothing starts.
  shell.release_page();
  // Asks for a page while child 1 is still ending, and the release after it takes the wish back.
  // When child 1 ends, nothing is waiting, so the count stays at 2.
  shell.restore_page();
  shell.release_page();
  child(1).events.exited("it exited with status 0");
  EXPECT_EQ(desktop.children.size(), 2u);
  EXPECT_TRUE(heard.empty());
}

TEST_F(ResidentShellTest, EachLoadHasAResultInTimeOrThePageHostIsTakenForHung) {
  const struct {
    const char* name;
    std::optional<std::string> answer;
    Lines heard;
    bool ended;
  } cases[] = {
      {"loaded", R"({"event":"page-loaded","detail":{"ok":true}})", {}, false},
      {"did not load",
       R"({"event":"page-loaded","detail":{"ok":false,"status":"net::ERR_FILE_NOT_FOUND"}})",
       {"not loaded: net::ERR_FILE_NOT_FOUND"},
       false},
      {"said nothing", std::nullopt, {"not answering"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandInDesktop each;
    Lines each_heard;
    ShellHooks each_hooks;
    each_hooks.page_failed = [&each_heard](const PageFailure& failure) {
      each_heard.push_back(failure.loss == PageLoss::NotLoaded      ? "not loaded: " + failure.detail
                           : failure.loss == PageLoss::NotAnswering ? "not answering"
                                                                    : "other");
    };
    PageCommands each_commands{[](std::string_view) { return std::string("{}"); }, each.loop};
    std::ostringstream each_diagnostics;
    {
      // A shell of its own for each case, in an inner block so that it ends before each_commands
      // is stopped and before the desktop it uses.
      ResidentShell each_shell{each, each_commands, each_hooks, each_diagnostics};
      each_shell.setup_done();
      // The shell's third timer (after the page host process's: the one that paces
      // refused lines and the one that watches for a stuck page host).
      auto& load_timer = *each.timers.later_timers.at(1);
      ASSERT_TRUE(load_timer.has_value()) << "the wait for the load runs from the start";
      EXPECT_EQ(load_timer->delay, std::chrono::milliseconds(kPageLoadWait));
      if (c.answer) {
        each.children[0]->events.line({*c.answer, false});
        // A failed load stops the wait just as a good one does: what counts is that a result came.
        EXPECT_FALSE(load_timer.has_value());
      } else {
        // Takes the function out and empties the slot before the call, so that a timer set during
        // the call is not wiped afterwards.
        auto fire = std::move(load_timer->fire);
        load_timer.reset();
        fire();
      }
      EXPECT_EQ(each_heard, c.heard);
      // Only silence ends the page host. One that reported a failed load still answers, so it is
      // kept and can be told to reload.
      EXPECT_EQ(each.children[0]->sent.back() == R"({"event":"quit"})", c.ended);
      // A reload starts the wait afresh.
      if (!c.ended) {
        each_shell.recover_page();
        EXPECT_EQ(each.children[0]->sent.back(), R"({"event":"reload"})");
        EXPECT_TRUE(load_timer.has_value());
      }
    }
    each_commands.stop();
  }
}

TEST_F(ResidentShellTest, APageHostThatCannotStartIsToldOnceAndNotRetriedOnItsOwn) {
  desktop.refuse_start = true;
  shell.setup_done();
  EXPECT_TRUE(desktop.children.empty());
  EXPECT_FALSE(shell.page_loaded()) << "tried again when next needed";
  // Runs what was posted to the loop before heard is read. One line in heard shows that the
  // refusal was told a single time, and the empty children that no second start got through.
  desktop.loop.run_posted();
  EXPECT_EQ(heard, Lines{"cannot start: could not start the page host /opt/tovrin/tovrin-bridge-page: No such file"});
  desktop.refuse_start = false;
  shell.show_window();
  EXPECT_EQ(desktop.children.size(), 1u);
}

}  // namespace
}  // namespace tovrin::app
