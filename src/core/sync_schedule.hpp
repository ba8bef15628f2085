#pragma once

// When the next sync is due. The due time is kept on the steady clock, so that
// nothing the wall clock does (stepped back a day, forward a year) takes the next
// sync further away than its interval, or its retry, from now; the wall clock only
// gives the time that members read.
//
// - A success: one interval later.
// - A failure: the first retry five minutes later, whatever the interval; further
//   failures in a row wait 10, 20, 40 minutes and so on, up to the larger of an
//   hour and the interval, each spread by ±20 % so that a guild's bridges, failing
//   together when the website goes down, do not all come back at the same second.
// - A sync that did not run for want of the member (no token stored): one interval
//   later, retried like a success would be, since trying sooner changes nothing.
// - Start-up: one interval ahead; after a restart, where the last success is known,
//   at that success plus the interval, or a minute after start when that has passed
//   already (the desktop and its network settle first).
//
// start_afresh (the member asked for a sync, saved the connection or verified a
// token; the interval changed) makes the next failure retry after five minutes again.
//
// The due time members read, on the wall clock, is worked out when the schedule
// moves and then kept: the two clocks are read separately in whole seconds, so their
// difference flickers by one from one read to the next, and a time worked out afresh
// at each read would too. It is worked out again only when the wall clock has been
// stepped, that is when the clocks' difference has moved more than
// kWallStepToleranceSeconds from the one it was worked out with.

#include <cstdint>
#include <functional>
#include <optional>

#include "core/services/clock.hpp"

namespace tovrin {

// Both clocks read together.
struct Moment {
  std::uint64_t wall = 0;
  std::uint64_t steady = 0;
};
Moment read_moment(Clock& clock);

class SyncSchedule {
 public:
  static constexpr std::uint64_t kFirstRetrySeconds = 300;
  static constexpr std::uint64_t kSecondRetrySeconds = 600;
  static constexpr std::uint64_t kLongestRetryAtLeastSeconds = 3600;
  static constexpr std::uint64_t kSettleAfterStartSeconds = 60;
  // Each retry after the first lies within this share of its length either side.
  static constexpr double kSpread = 0.2;
  // How far the clocks' difference may move before the wall clock counts as stepped:
  // reading them a moment apart in whole seconds moves it by one at most.
  static constexpr std::uint64_t kWallStepToleranceSeconds = 2;

  // uniform gives a number in [0, 1) for each spread retry; empty: a random one.
  explicit SyncSchedule(std::function<double()> uniform = {});

  void start(Moment now, std::uint64_t interval_seconds, std::optional<std::uint64_t> last_success_wall);
  void succeeded(Moment now, std::uint64_t interval_seconds);
  void failed(Moment now, std::uint64_t interval_seconds);
  void not_run_for_member(Moment now, std::uint64_t interval_seconds);
  // The interval changed: the countdown starts again from now.
  void restart(Moment now, std::uint64_t interval_seconds);
  void start_afresh() { failures_in_row_ = 0; }
  // Something that has not been uploaded yet happened (the game saved its file).
  void due_now(Moment now);

  bool is_due(Moment now) const { return now.steady >= due_steady_; }
  std::uint64_t seconds_until_due(Moment now) const { return is_due(now) ? 0 : due_steady_ - now.steady; }
  // The due time on the wall clock: the same on every read until the schedule moves or
  // the wall clock is stepped. Once due, it is the time the sync fell due.
  std::uint64_t due_unix_seconds(Moment now) const;
  unsigned failures_in_row() const { return failures_in_row_; }

 private:
  std::uint64_t retry_after(std::uint64_t interval_seconds);
  // The due time moved: its wall-clock time is worked out for the clocks as read now.
  void set_due(Moment now, std::uint64_t due_steady);

  std::uint64_t due_steady_ = 0;
  // The due time on the wall clock, and the clocks' difference (wall − steady, modulo
  // 2^64) it was worked out with. A read that finds the wall clock stepped works it
  // out again, hence mutable; every read happens under the state's lock.
  mutable std::uint64_t due_wall_ = 0;
  mutable std::uint64_t wall_minus_steady_ = 0;
  unsigned failures_in_row_ = 0;
  std::function<double()> uniform_;
};

}  // namespace tovrin
