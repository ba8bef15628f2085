// The pauses between tries: growing, then steady for good, and from the start again
// after a success.

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/shell/retry_pauses.hpp"

namespace tovrin::windows_shell {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Takes the schedule by reference, so the caller's object moves on by count pauses and a later
// take continues from there.
std::vector<milliseconds> take(RetryPauses& pauses, int count) {
  std::vector<milliseconds> taken;
  for (int i = 0; i < count; ++i) taken.push_back(pauses.next());
  return taken;
}

TEST(RetryPauses, EachScheduleGrowsAndThenKeepsItsLastPause) {
  const struct {
    const char* name;
    RetryPauses pauses;
    std::vector<milliseconds> expected;
  } cases[] = {
      {"page start",
       page_start_pauses(),
       {seconds(2), seconds(5), seconds(15), seconds(30), minutes(5), minutes(5), minutes(5)}},
      {"tray add", tray_add_pauses(), {seconds(10), seconds(20), seconds(30), minutes(1), minutes(1), minutes(1)}},
      {"one pause", RetryPauses{seconds(7)}, {seconds(7), seconds(7)}},
  };
  // The rows are const, but binding by plain auto copies each one, which gives next() a schedule
  // it can advance. The expected list sets how many pauses are taken, and its repeated last
  // entries show that the schedule stays steady.
  for (auto [name, pauses, expected] : cases) {
    EXPECT_EQ(take(pauses, static_cast<int>(expected.size())), expected) << name;
  }
}

TEST(RetryPauses, ASuccessStartsTheNextFailuresFromTheFirstPause) {
  RetryPauses pauses = page_start_pauses();
  // Six pauses reach the second of the five-minute ones, so the reset is tried from the steady
  // end.
  take(pauses, 6);
  pauses.reset();
  EXPECT_EQ(take(pauses, 2), (std::vector<milliseconds>{seconds(2), seconds(5)}));
}

}  // namespace
}  // namespace tovrin::windows_shell
