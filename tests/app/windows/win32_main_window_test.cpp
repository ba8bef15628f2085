// The window `main` on Wine's real window manager: its title, size and smallest size at
// the display's scale, and closing and minimizing turned into window events while the
// window stays.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/window_settings.hpp"
#include "platform/windows/shell/win32_main_window.hpp"

namespace tovrin::windows_shell {
namespace {

// Lets the window handle what the calls above sent it.
void pump() {
  // The null window takes messages for any window of this thread, posted ones included.
  // PeekMessageW returns false on an empty queue, so this ends where GetMessageW would block.
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

// Turns a size at 96 DPI into the window's pixels, rounded to nearest: at 144 DPI, 480 becomes 480
// * 144 / 96 = 720.
int scaled(HWND window, int logical) {
  return ::MulDiv(logical, static_cast<int>(::GetDpiForWindow(window)), USER_DEFAULT_SCREEN_DPI);
}

// Gives each test a created but unopened window whose events collect in a vector. Tests call open
// themselves, then pump, and clear events where the opening must not count.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created =
        Win32MainWindow::create(app::WindowSettings{}, [this](app::WindowEvent event) { events.push_back(event); });
    // A fatal failure in SetUp skips the test body, so tests may use window without a null check.
    ASSERT_TRUE(created) << created.error();
    window = std::move(*created);
  }

  // The client area leaves out the title bar and borders, which is why sizes are measured here and
  // not on the outer rectangle.
  RECT client() const {
    RECT rect{};
    ::GetClientRect(window->handle(), &rect);
    return rect;
  }

  std::unique_ptr<Win32MainWindow> window;
  std::vector<app::WindowEvent> events;
};

TEST_F(MainWindow, OpensWithTheTitleAndTheInnerSizeAtTheDisplaysScale) {
  window->open();
  pump();
  wchar_t title[64] = {};
  ::GetWindowTextW(window->handle(), title, 64);
  EXPECT_STREQ(title, L"Tovrin Bridge");
  EXPECT_TRUE(::IsWindowVisible(window->handle()));
  const RECT inner = client();
  EXPECT_EQ(inner.right - inner.left, scaled(window->handle(), 480));
  EXPECT_EQ(inner.bottom - inner.top, scaled(window->handle(), 660));
  // Opening by itself must not be reported as a resize.
  EXPECT_TRUE(events.empty());
}

// The 100 by 100 request is for the outer window, yet the limit holds for the inner area: 420 by
// 560 before scaling.
TEST_F(MainWindow, CannotBeMadeSmallerThanTheSmallestSize) {
  window->open();
  pump();
  ::SetWindowPos(window->handle(), nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  pump();
  const RECT inner = client();
  EXPECT_EQ(inner.right - inner.left, scaled(window->handle(), 420));
  EXPECT_EQ(inner.bottom - inner.top, scaled(window->handle(), 560));
}

TEST_F(MainWindow, ClosingAsksTheHandlerAndTheWindowStays) {
  window->open();
  pump();
  events.clear();
  ::SendMessageW(window->handle(), WM_CLOSE, 0, 0);
  // No pump is needed: SendMessageW to a window of the same thread returns after its procedure has
  // handled the message, so the close is reported inside the call.
  EXPECT_EQ(events, std::vector<app::WindowEvent>{app::WindowEvent::CloseRequested});
  EXPECT_TRUE(::IsWindow(window->handle()));
  EXPECT_TRUE(::IsWindowVisible(window->handle()));
}

TEST_F(MainWindow, MinimizingArrivesAsAResizeAndReadsAsMinimized) {
  window->open();
  pump();
  events.clear();
  ::ShowWindow(window->handle(), SW_MINIMIZE);
  pump();
  ASSERT_FALSE(events.empty());
  // Looks at the last event, since the test leaves open how many arrive before it.
  EXPECT_EQ(events.back(), app::WindowEvent::Resized);
  auto minimized = window->is_minimized();
  ASSERT_TRUE(minimized);
  EXPECT_TRUE(*minimized);

  ASSERT_TRUE(window->restore());
  pump();
  EXPECT_FALSE(*window->is_minimized());
}

TEST_F(MainWindow, MinimizingIsHandledFromTheLoopAfterTheMinimizeMessage) {
  // The handler the bridge has: restore, then hide.
  std::vector<app::WindowEvent> handled;
  // The handler reaches the window through the fixture's member when an event arrives, so the new
  // window must be moved in there before it is opened. That assignment also destroys the one SetUp
  // made.
  auto created = Win32MainWindow::create(app::WindowSettings{}, [&](app::WindowEvent event) {
    handled.push_back(event);
    if (*window->is_minimized()) {
      ASSERT_TRUE(window->restore());
      ASSERT_TRUE(window->hide());
    }
  });
  ASSERT_TRUE(created) << created.error();
  window = std::move(*created);
  window->open();
  pump();
  handled.clear();

  // ShowWindow returns once the system has sent WM_SIZE: nothing has been handled
  // inside it, so the minimize is not undone half-way.
  ::ShowWindow(window->handle(), SW_MINIMIZE);
  EXPECT_TRUE(handled.empty());
  EXPECT_TRUE(*window->is_minimized());

  // The deferred event is delivered here. Both checks that follow are needed: a hidden window
  // could still be minimized, and a restored one could still be on screen.
  pump();
  ASSERT_FALSE(handled.empty());
  EXPECT_FALSE(::IsWindowVisible(window->handle()));
  EXPECT_FALSE(*window->is_minimized());
}

// The two messages are sent by hand, without minimizing the window, to put both ahead of the pump.
// The second must join the event already waiting instead of queueing another.
TEST_F(MainWindow, AMinimizeSentTwiceBeforeTheLoopRunsIsHandledOnce) {
  window->open();
  pump();
  events.clear();
  ::SendMessageW(window->handle(), WM_SIZE, SIZE_MINIMIZED, 0);
  ::SendMessageW(window->handle(), WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_TRUE(events.empty());
  pump();
  EXPECT_EQ(events, std::vector<app::WindowEvent>{app::WindowEvent::Resized});
}

TEST_F(MainWindow, HideAndShowTakeItOffTheScreenAndBack) {
  window->open();
  pump();
  ASSERT_TRUE(window->hide());
  EXPECT_FALSE(::IsWindowVisible(window->handle()));
  ASSERT_TRUE(window->show());
  ASSERT_TRUE(window->focus_and_raise());
  EXPECT_TRUE(::IsWindowVisible(window->handle()));
}

// The fixture's window exists but open was never called, so neither the close nor the resize may
// reach the handler, even after the queue is drained.
TEST_F(MainWindow, NoEventsBeforeItOpens) {
  ::SendMessageW(window->handle(), WM_CLOSE, 0, 0);
  ::SetWindowPos(window->handle(), nullptr, 0, 0, 700, 700, SWP_NOMOVE | SWP_NOZORDER);
  pump();
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace tovrin::windows_shell
