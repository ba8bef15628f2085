// One bridge per session: what a start does when a bridge may already run.

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/shell/single_start.hpp"

namespace tovrin::app {
namespace {

// Checks settle_single_start, which turns a claim into a decision: no value means this start runs
// on, an exit status means it ends. The fake answers the claim and the show request as each test
// sets it, counts the show requests and keeps the callback, so a test can later play the part of
// another start.
class FakeSingleStart final : public SingleStart {
 public:
  Result<bool> claim(ShowRequested on_show_requested) override {
    on_show_requested_ = std::move(on_show_requested);
    // A failure set here wins over first, so in the row with a claim failure the value of first
    // plays no part.
    if (claim_failure) return Error{*claim_failure};
    return first;
  }
  Result<void> ask_running_bridge_to_show() override {
    ++asked_to_show;
    if (show_failure) return Error{*show_failure};
    return {};
  }

  bool first = true;
  std::optional<std::string> claim_failure;
  std::optional<std::string> show_failure;
  int asked_to_show = 0;
  ShowRequested on_show_requested_;
};

TEST(SingleStart, DecidesFromTheClaimAndTheHiddenArgument) {
  struct Case {
    const char* what;
    bool first;
    std::optional<std::string> claim_failure;
    std::optional<std::string> show_failure;
    bool hidden;
    std::optional<int> exit_status;
    int asked_to_show;
    std::string diagnostics;
  };
  // Only a start that is neither first nor hidden asks the running bridge to show. A failed claim
  // is reported but lets the bridge run; a failed show request is reported and ends the start with
  // EXIT_FAILURE.
  const Case cases[] = {
      {"the first start runs", true, {}, {}, false, std::nullopt, 0, ""},
      {"the first start runs, hidden too", true, {}, {}, true, std::nullopt, 0, ""},
      {"a later start shows the running bridge and ends", false, {}, {}, false, EXIT_SUCCESS, 1, ""},
      {"a later hidden start just ends", false, {}, {}, true, EXIT_SUCCESS, 0, ""},
      {"a running bridge that does not answer is a failure",
       false,
       {},
       "no reply",
       false,
       EXIT_FAILURE,
       1,
       "failed to run Tovrin Bridge: another Tovrin Bridge is running but did not answer: no reply\n"},
      {"without the mechanism the bridge still runs",
       true,
       "no session bus",
       {},
       false,
       std::nullopt,
       0,
       "Could not check for a running Tovrin Bridge: no session bus\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fake for each row, so asked_to_show counts that row alone.
    FakeSingleStart single_start;
    single_start.first = c.first;
    single_start.claim_failure = c.claim_failure;
    single_start.show_failure = c.show_failure;
    std::ostringstream diagnostics;
    EXPECT_EQ(settle_single_start(
                  single_start, c.hidden, [](const std::string&) {}, diagnostics),
              c.exit_status);
    EXPECT_EQ(single_start.asked_to_show, c.asked_to_show);
    EXPECT_EQ(diagnostics.str(), c.diagnostics);
  }
}

TEST(SingleStart, TheRunningBridgeGetsTheRequestsOfLaterStarts) {
  FakeSingleStart single_start;
  int requests = 0;
  std::ostringstream diagnostics;
  ASSERT_EQ(settle_single_start(
                single_start, false, [&requests](const std::string&) { ++requests; }, diagnostics),
            std::nullopt);
  // The callback has to stay usable after settle_single_start has returned, and two calls must
  // give two requests, not one merged.
  single_start.on_show_requested_("");
  single_start.on_show_requested_("");
  EXPECT_EQ(requests, 2);
}

}  // namespace
}  // namespace tovrin::app
