// The loop's one-shot timer: fires once, on the loop, and not at all once cancelled or
// started again with other work.

#include <chrono>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/shell/win32_event_loop.hpp"
#include "platform/windows/shell/win32_loop_timer.hpp"
#include "run_loop_until.hpp"

namespace tovrin::windows_shell {
namespace {

using std::chrono::milliseconds;

TEST(Win32LoopTimer, FiresOnceWithTheLatestWork) {
  Win32EventLoop loop;
  Win32LoopTimer timer;
  std::vector<int> fired;
  timer.start(milliseconds(10), [&fired] { fired.push_back(1); });
  timer.start(milliseconds(10), [&fired] { fired.push_back(2); });
  ASSERT_TRUE(run_loop_until(loop, [&fired] { return !fired.empty(); }));

  // A second timer, started after the first fired, fires after it: by then the first
  // has had its chance to fire again.
  Win32LoopTimer later;
  bool later_fired = false;
  later.start(milliseconds(50), [&later_fired] { later_fired = true; });
  ASSERT_TRUE(run_loop_until(loop, [&later_fired] { return later_fired; }));
  EXPECT_EQ(fired, std::vector<int>{2});
}

TEST(Win32LoopTimer, DoesNotFireOnceCancelled) {
  Win32EventLoop loop;
  Win32LoopTimer timer;
  bool fired = false;
  timer.start(milliseconds(10), [&fired] { fired = true; });
  timer.cancel();
  Win32LoopTimer later;
  bool later_fired = false;
  later.start(milliseconds(50), [&later_fired] { later_fired = true; });
  ASSERT_TRUE(run_loop_until(loop, [&later_fired] { return later_fired; }));
  EXPECT_FALSE(fired);
}

TEST(Win32LoopTimer, MayStartItselfAgainFromItsWork) {
  Win32EventLoop loop;
  Win32LoopTimer timer;
  int fired = 0;
  std::function<void()> again = [&] {
    if (++fired < 3) timer.start(milliseconds(10), again);
  };
  timer.start(milliseconds(10), again);
  ASSERT_TRUE(run_loop_until(loop, [&fired] { return fired == 3; }));
}

}  // namespace
}  // namespace tovrin::windows_shell
