// The message loop as the bridge's event loop: work from other threads runs on the
// loop's thread, in order; run_and_wait waits for it; quit ends run with a status.

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/shell/win32_event_loop.hpp"

namespace tovrin::windows_shell {
namespace {

// The sender writes nothing itself: order and all_on_loop are touched by the posted work, on the
// loop's thread, and read again after join, so they need no lock. The quit is posted last, so run
// can return 3 only after the 50 pushes before it. i is captured by value because the sender has
// moved on when the work runs.
TEST(Win32EventLoop, WorkFromOtherThreadsRunsOnTheLoopInOrder) {
  Win32EventLoop loop;
  ASSERT_TRUE(loop.ready());
  const auto loop_thread = std::this_thread::get_id();
  std::vector<int> order;
  bool all_on_loop = true;
  std::thread sender([&] {
    for (int i = 0; i < 50; ++i) {
      loop.post([&, i] {
        all_on_loop = all_on_loop && std::this_thread::get_id() == loop_thread;
        order.push_back(i);
      });
    }
    loop.post([&loop] { loop.quit(3); });
  });
  EXPECT_EQ(loop.run(), 3);
  sender.join();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(all_on_loop);
}

// The caller copies value right after the wait: 42 shows the work had finished, 0 that the wait
// returned early.
TEST(Win32EventLoop, RunAndWaitReturnsOnceTheWorkHasRun) {
  Win32EventLoop loop;
  int value = 0;
  int seen_after_wait = -1;
  std::thread caller([&] {
    loop.run_and_wait([&value] { value = 42; });
    seen_after_wait = value;
    loop.post([&loop] { loop.quit(0); });
  });
  EXPECT_EQ(loop.run(), 0);
  caller.join();
  EXPECT_EQ(seen_after_wait, 42);
}

// Nothing calls run here, so work that was queued and waited for would block this thread forever.
TEST(Win32EventLoop, OnItsOwnThreadRunAndWaitRunsAtOnce) {
  Win32EventLoop loop;
  int value = 0;
  loop.run_and_wait([&value] { value = 1; });
  EXPECT_EQ(value, 1);
}

TEST(Win32EventLoop, WorkPostedBeforeTheLoopRunsWaitsForIt) {
  Win32EventLoop loop;
  bool ran = false;
  loop.post([&ran] { ran = true; });
  // Still false: post queues even when called on the loop's own thread.
  EXPECT_FALSE(ran);
  loop.post([&loop] { loop.quit(0); });
  loop.run();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace tovrin::windows_shell
