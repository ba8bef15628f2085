// The page host's side of the channel, the same on every system, over a stand-in for
// the system's window and view: each of the bridge's events in, what the window and
// the page are asked and what the bridge is told; then the window's own events.

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/page/page_host_side.hpp"
#include "fakes.hpp"

namespace tovrin::app {
namespace {

using testing::FakeEventLoop;
using testing::FakeWindow;
using Lines = std::vector<std::string>;

// Drives a PageHostSide from both ends and compares what comes out. Bridge events go in as JSON
// lines through on_line, and window and page events by direct calls. Requests made of the window
// and page collect in `asked`, while lines bound for the bridge reach `told` through the callback
// given to connect. Work posted to the fake loop runs only when a test calls run_posted, so a
// check made earlier would miss it.
class StandInWindow final : public PageHostWindow {
 public:
  void show(const std::optional<std::string>& startup_id) override {
    asked.push_back("show" + (startup_id ? " " + *startup_id : std::string()));
    shown = true;
  }
  void hide() override {
    asked.push_back("hide");
    shown = false;
  }
  bool visible() override { return shown; }
  std::optional<WindowGeometry> geometry() override {
    // A hidden window has no place, so a window-moved line can only be made while `shown` is still
    // true.
    if (!shown) return std::nullopt;
    return WindowGeometry{10, 20, 640, 480};
  }
  Result<std::optional<std::string>> choose_lua_file(const std::string& start_folder) override {
    asked.push_back("choose at " + start_folder);
    return chosen;
  }
  void reload_page() override { asked.push_back("reload"); }
  void dispatch_page_event(std::string_view name) override { asked.push_back("page hears " + std::string(name)); }
  void end_loop(int status) override { asked.push_back("end with " + std::to_string(status)); }
  // Calls made through the control land in the FakeWindow's own `calls`, not in `asked`, and leave
  // `shown` as it was.
  WindowControl& control() override { return window; }

  std::vector<std::string> asked;
  bool shown = false;
  Result<std::optional<std::string>> chosen = std::optional<std::string>("/games/WTF/SavedVariables/Quellmoor.lua");
  FakeWindow window;
};

class PageHostSideTest : public ::testing::Test {
 protected:
  PageHostSideTest() {
    side.connect([this](std::string line) {
      told.push_back(std::move(line));
      return true;
    });
  }
  void hear(std::string_view line) {
    // Runs what the line left on the loop before returning, so that a test can check the outcome
    // straight away.
    side.on_line({std::string(line), false});
    loop.run_posted();
  }

  FakeEventLoop loop;
  StandInWindow window;
  std::ostringstream diagnostics;
  // Members are built in the order they are declared: the loop, window and diagnostics must stay
  // above, since this one is constructed from them.
  PageHostSide side{loop, window, diagnostics};
  Lines told;
};

// Repeats the numbers of StandInWindow::geometry, and is compared as whole text: a change to
// either, or to the order of the keys, must be made in both.
constexpr std::string_view kPlace = R"({"event":"window-moved","detail":{"x":10,"y":20,"width":640,"height":480}})";

TEST_F(PageHostSideTest, EachOfTheBridgesEventsReachesTheWindowOrThePage) {
  // The `shown_before` column matters for hide and quit: from a shown window each first tells the
  // place, from a hidden one nothing, and a hidden window is not even asked to hide.
  const struct {
    const char* line;
    bool shown_before;
    Lines asked;
    Lines told;
  } cases[] = {
      {R"({"event":"show"})", false, {"show"}, {R"({"event":"window-shown"})"}},
      {R"({"event":"show","detail":{"startupId":"launch-7_TIME42"}})",
       false,
       {"show launch-7_TIME42"},
       {R"({"event":"window-shown"})"}},
      {R"({"event":"hide"})", true, {"hide"}, {std::string(kPlace)}},
      {R"({"event":"hide"})", false, {}, {}},
      {R"({"event":"sync-now"})", false, {"page hears sync-now"}, {}},
      {R"({"event":"reload"})", false, {"reload"}, {}},
      {R"({"event":"choose-lua-file","detail":{"startFolder":"/games/WTF"}})",
       false,
       {"choose at /games/WTF"},
       {R"({"event":"lua-file-chosen","detail":{"path":"/games/WTF/SavedVariables/Quellmoor.lua"}})"}},
      {R"({"event":"quit"})", true, {"end with 0"}, {std::string(kPlace)}},
      {R"({"event":"quit"})", false, {"end with 0"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Each row gets its own loop, window and side, so that a quit or a changed `shown` in one row
    // cannot colour the next.
    FakeEventLoop case_loop;
    StandInWindow case_window;
    case_window.shown = c.shown_before;
    std::ostringstream case_diagnostics;
    PageHostSide case_side{case_loop, case_window, case_diagnostics};
    Lines case_told;
    case_side.connect([&case_told](std::string line) {
      case_told.push_back(std::move(line));
      return true;
    });
    case_side.on_line({c.line, false});
    case_loop.run_posted();
    EXPECT_EQ(case_window.asked, c.asked);
    EXPECT_EQ(case_told, c.told);
    EXPECT_EQ(case_diagnostics.str(), "");
  }
}

TEST_F(PageHostSideTest, TheDialogsAnswerIsToldWhateverItIs) {
  const struct {
    const char* name;
    // An empty optional is a successful answer without a file and becomes a null path; an Error
    // becomes an `error` text instead.
    Result<std::optional<std::string>> chosen;
    std::string told;
  } cases[] = {
      {"cancelled", std::optional<std::string>(), R"({"event":"lua-file-chosen","detail":{"path":null}})"},
      {"failed", Error{"The file dialog could not be opened."},
       R"({"event":"lua-file-chosen","detail":{"error":"The file dialog could not be opened."}})"},
  };
  for (const auto& c : cases) {
    told.clear();
    window.chosen = c.chosen;
    hear(R"({"event":"choose-lua-file"})");
    // Without a startFolder the folder passed on is empty, which leaves the trailing space. Only
    // the last entry is checked because `asked` keeps growing over the cases, whereas `told` is
    // cleared.
    EXPECT_EQ(window.asked.back(), "choose at ") << c.name << ": the dialog's own choice of folder";
    EXPECT_EQ(told, Lines{c.told}) << c.name;
  }
}

TEST_F(PageHostSideTest, ClosingOrMinimizingHidesTheWindowAndTellsTheBridge) {
  window.shown = true;
  side.on_window_event(WindowEvent::CloseRequested);
  EXPECT_EQ(window.window.calls, Lines{"hide"});
  EXPECT_EQ(told, (Lines{std::string(kPlace), R"({"event":"window-hidden"})"}));

  // A resize that is no minimize tells only where the window is.
  told.clear();
  window.window.calls.clear();
  // The window still counts as shown here, because the hide above went to the control.
  side.on_window_event(WindowEvent::Resized);
  EXPECT_EQ(told, Lines{std::string(kPlace)});

  told.clear();
  window.window.minimized = true;
  side.on_window_event(WindowEvent::Resized);
  // `calls` was last cleared before the plain resize, so the first is_minimized is from that one;
  // the minimize adds the other three.
  EXPECT_EQ(window.window.calls, (Lines{"is_minimized", "is_minimized", "restore", "hide"}));
  EXPECT_EQ(told, (Lines{std::string(kPlace), R"({"event":"window-hidden"})"}));
}

TEST_F(PageHostSideTest, AMoveIsToldOnceSettledAndOnlyOfAWindowThatShows) {
  side.window_settled();
  EXPECT_TRUE(told.empty()) << "hidden: the system has no place to tell";
  window.shown = true;
  side.window_settled();
  EXPECT_EQ(told, Lines{std::string(kPlace)});
}

TEST_F(PageHostSideTest, APageLoadedOrNotAndAPageProcessThatEndedAreForTheBridgeToJudge) {
  side.page_load_ended(std::nullopt);
  // A status text marks a failed load and is passed on as it is; nullopt above means the page
  // loaded.
  side.page_load_ended("net::ERR_FILE_NOT_FOUND");
  side.page_process_ended();
  EXPECT_EQ(told, (Lines{R"({"event":"page-loaded","detail":{"ok":true}})",
                         R"({"event":"page-loaded","detail":{"ok":false,"status":"net::ERR_FILE_NOT_FOUND"}})",
                         R"({"event":"web-process-ended"})"}));
  EXPECT_TRUE(window.asked.empty()) << "the bridge says when to reload";
}

TEST_F(PageHostSideTest, ABridgeThatGoesEndsThePageHostAndAnswersTheWaitingCommands) {
  side.bridge_gone();
  EXPECT_EQ(window.asked, Lines{"end with " + std::to_string(EXIT_FAILURE)});
  EXPECT_TRUE(side.quitting());
  // A command asked now is answered at once, without the bridge.
  std::string answer;
  // forward_command holds its caller until there is an answer, so it runs on a second thread while
  // this one plays the event loop.
  std::thread asking([this, &answer] { answer = side.forward_command(R"({"cmd":"get_status"})"); });
  while (loop.run_posted() == 0) std::this_thread::yield();
  // Joining first makes `answer` safe to read from this thread.
  asking.join();
  EXPECT_EQ(answer, R"({"ok":false,"error":"Tovrin Bridge is not running."})");
  // The side is already quitting, so this second status is dropped and the failure status stands.
  side.quit(EXIT_SUCCESS);
  EXPECT_EQ(window.asked.size(), 1u) << "it ends once";
}

TEST_F(PageHostSideTest, ACommandMakesTheRoundTripByNumber) {
  std::string answer;
  std::thread asking([this, &answer] { answer = side.forward_command(R"({"cmd":"get_status","args":null})"); });
  while (loop.run_posted() == 0) std::this_thread::yield();
  // The number is put in front of the command's own keys; a fresh side starts at 1.
  ASSERT_EQ(told, Lines{R"({"id":1,"cmd":"get_status","args":null})"});
  // The reply carries the same number, which pairs it with the waiting caller and is taken out
  // again before the caller sees the text.
  hear(R"({"id":1,"ok":true,"value":{"syncEngineReady":true}})");
  asking.join();
  EXPECT_EQ(answer, R"({"ok":true,"value":{"syncEngineReady":true}})");
}

}  // namespace
}  // namespace tovrin::app
