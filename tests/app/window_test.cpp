// The window's way to the tray and back: close and minimize hide it, show brings it
// back restored and in front, and each failure says what it should.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/window_events.hpp"
#include "app/shell/window_main_window.hpp"
#include "fakes.hpp"

namespace tovrin::app {
namespace {

using testing::FakeWindow;
using Calls = std::vector<std::string>;

// Checks how the window is shown, hidden and minimized against a FakeWindow that logs each call by
// name and fails the calls named in its failing set. The tests compare the whole log, so an extra,
// missing or reordered call fails them just as a wrong result does. Errors come back as "<call>
// failed", and the window event handler has only its diagnostics stream to report them on.
TEST(ShowMainWindow, ShowsRestoresThenFocuses) {
  FakeWindow window;
  ASSERT_TRUE(show_main_window(&window));
  EXPECT_EQ(window.calls, (Calls{"show", "restore", "focus_and_raise"}));
}

// A null window counts as success, so a caller with nothing to show gets no error.
TEST(ShowMainWindow, WithoutAWindowDoesNothing) { EXPECT_TRUE(show_main_window(nullptr)); }

// The failing call is itself logged, and nothing after it: with "restore" failing, the log is
// show, restore and the error reads "restore failed".
TEST(ShowMainWindow, StopsAtTheFirstFailingStep) {
  struct Case {
    std::string failing;
    Calls calls;
  };
  for (const auto& c : std::vector<Case>{{"show", {"show"}},
                                         {"restore", {"show", "restore"}},
                                         {"focus_and_raise", {"show", "restore", "focus_and_raise"}}}) {
    FakeWindow window;
    window.failing = {c.failing};
    auto shown = show_main_window(&window);
    ASSERT_FALSE(shown) << c.failing;
    EXPECT_EQ(shown.error(), c.failing + " failed");
    EXPECT_EQ(window.calls, c.calls) << c.failing;
  }
}

struct WindowEventCase {
  const char* name;
  WindowEvent event;
  bool minimized;
  // Names the fake's calls that return an error; calls below is the full log expected, not a
  // subset.
  std::set<std::string> failing;
  Calls calls;
  std::string diagnostics;
};

// A resize is acted on only when is_minimized answers true; a false answer or an error ends the
// handling silently. A failed restore does not stop the hide, and only a failed hide writes a
// diagnostic.
TEST(WindowEvents, CloseAndMinimizeHideTheWindow) {
  const std::vector<WindowEventCase> cases = {
      {"close hides", WindowEvent::CloseRequested, false, {}, {"hide"}, ""},
      {"close, hide fails",
       WindowEvent::CloseRequested,
       false,
       {"hide"},
       {"hide"},
       "Could not hide bridge window: hide failed\n"},
      {"minimized: restored, then hidden", WindowEvent::Resized, true, {}, {"is_minimized", "restore", "hide"}, ""},
      {"minimized, restore fails: still hidden, no word",
       WindowEvent::Resized,
       true,
       {"restore"},
       {"is_minimized", "restore", "hide"},
       ""},
      {"minimized, hide fails",
       WindowEvent::Resized,
       true,
       {"hide"},
       {"is_minimized", "restore", "hide"},
       "Could not hide bridge window: hide failed\n"},
      {"resized, not minimized", WindowEvent::Resized, false, {}, {"is_minimized"}, ""},
      {"resized, cannot tell", WindowEvent::Resized, true, {"is_minimized"}, {"is_minimized"}, ""},
  };
  for (const auto& c : cases) {
    FakeWindow window;
    window.minimized = c.minimized;
    window.failing = c.failing;
    std::ostringstream diagnostics;
    handle_window_event(c.event, window, diagnostics);
    EXPECT_EQ(window.calls, c.calls) << c.name;
    EXPECT_EQ(diagnostics.str(), c.diagnostics) << c.name;
  }
}

TEST(WindowMainWindow, MinimizeToTrayOnlyHides) {
  FakeWindow window;
  testing::FakeEventLoop loop;
  WindowMainWindow main_window(window, loop, nullptr);
  ASSERT_TRUE(main_window.hide());
  EXPECT_EQ(window.calls, (Calls{"hide"}));

  window.failing = {"hide"};
  auto hidden = main_window.hide();
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error(), "hide failed");
}

}  // namespace
}  // namespace tovrin::app
