// A page host that floods the channel with lines the bridge refuses costs the log a
// line a second: the first refusal at once, then a count with how the first of the
// rest began.

#include "app/page/refused_lines.hpp"

#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fakes.hpp"

namespace tovrin::app {
namespace {

using testing::FakeTimer;
using testing::FakeTimers;

TEST(RefusedLines, TheFirstIsToldAtOnceAndTheRestOnceASecondAsACount) {
  FakeTimers timers;
  std::ostringstream log;
  RefusedLines refused(std::make_unique<FakeTimer>(timers), log);
  const auto second_passes = [&timers] {
    ASSERT_TRUE(timers.pending.has_value());
    auto fire = std::move(timers.pending->fire);
    timers.pending.reset();
    fire();
  };

  refused.refused("Malformed channel event.", R"({"event":7})");
  for (int i = 0; i < 1000; ++i) refused.refused("Malformed command message.", "garbage " + std::to_string(i));
  EXPECT_EQ(log.str(),
            "The page host sent a message that was refused: Malformed channel event. It began "
            "\"{\\\"event\\\":7}\".\n");
  second_passes();
  EXPECT_EQ(log.str().substr(log.str().find('\n') + 1),
            "The page host sent 1000 more messages that were refused; the first began \"garbage 0\".\n");

  // A quiet second, and the next refusal is told at once again, shortened to one line.
  second_passes();
  EXPECT_FALSE(timers.pending.has_value());
  log.str("");
  refused.refused("Malformed command message.", "line\nbreak" + std::string(200, 'x'));
  EXPECT_EQ(log.str(),
            "The page host sent a message that was refused: Malformed command message. It began \"line\\nbreak" +
                std::string(54, 'x') + "\".\n");
}

}  // namespace
}  // namespace tovrin::app
