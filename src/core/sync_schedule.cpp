/*
 * Keeps one due time on the steady clock and moves it after each outcome. Every move goes through
 * set_due, which also works out the wall-clock time shown to members; reading that time may
 * refresh it but never shifts the due time itself. The count of failures in a row is the only
 * other state that steers the waits.
 */
#include "core/sync_schedule.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <utility>

namespace tovrin {
namespace {

std::function<double()> random_uniform() {
  // std::function needs a copyable target; the shared pointer gives that, and copies draw from one
  // engine.
  auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
  return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

}  // namespace

Moment read_moment(Clock& clock) { return Moment{clock.now_unix_seconds(), clock.steady_seconds()}; }

SyncSchedule::SyncSchedule(std::function<double()> uniform)
    : uniform_(uniform ? std::move(uniform) : random_uniform()) {}

void SyncSchedule::start(Moment now, std::uint64_t interval_seconds, std::optional<std::uint64_t> last_success_wall) {
  failures_in_row_ = 0;
  if (!last_success_wall) {
    set_due(now, now.steady + interval_seconds);
    return;
  }
  // With a success at 1000 and an interval of 600, a start at 1200 waits 400 seconds, and one at
  // 1600 or later only the settling time.
  const std::uint64_t due_wall = *last_success_wall + interval_seconds;
  if (due_wall <= now.wall) {
    set_due(now, now.steady + kSettleAfterStartSeconds);
    return;
  }
  // A last success in the future (the clock was stepped back since) waits no longer
  // than one interval.
  set_due(now, now.steady + std::min(due_wall - now.wall, interval_seconds));
}

void SyncSchedule::succeeded(Moment now, std::uint64_t interval_seconds) {
  failures_in_row_ = 0;
  set_due(now, now.steady + interval_seconds);
}

void SyncSchedule::failed(Moment now, std::uint64_t interval_seconds) {
  // Counted before retry_after reads it, so a first failure is seen as 1.
  ++failures_in_row_;
  set_due(now, now.steady + retry_after(interval_seconds));
}

// Leaves the failure count as it was, unlike succeeded.
void SyncSchedule::not_run_for_member(Moment now, std::uint64_t interval_seconds) {
  set_due(now, now.steady + interval_seconds);
}

void SyncSchedule::restart(Moment now, std::uint64_t interval_seconds) {
  failures_in_row_ = 0;
  set_due(now, now.steady + interval_seconds);
}

void SyncSchedule::due_now(Moment now) { set_due(now, now.steady); }

void SyncSchedule::set_due(Moment now, std::uint64_t due_steady) {
  due_steady_ = due_steady;
  // May wrap when steady exceeds wall; adding it back to a steady time wraps again and gives the
  // right wall time.
  wall_minus_steady_ = now.wall - now.steady;
  due_wall_ = due_steady_ + wall_minus_steady_;
}

std::uint64_t SyncSchedule::due_unix_seconds(Moment now) const {
  const std::uint64_t wall_minus_steady = now.wall - now.steady;
  // The difference either way, modulo 2^64 as the clocks' difference is kept.
  const std::uint64_t moved = std::min(wall_minus_steady - wall_minus_steady_, wall_minus_steady_ - wall_minus_steady);
  // A difference going from 1000 to 999 gives 2^64 - 1 one way and 1 the other; the smaller, 1, is
  // within tolerance and the kept time stands.
  if (moved > kWallStepToleranceSeconds) {
    wall_minus_steady_ = wall_minus_steady;
    due_wall_ = due_steady_ + wall_minus_steady_;
  }
  return due_wall_;
}

// Failures 2, 3 and 4 wait 600, 1200 and 2400 seconds before the spread; with an interval of an
// hour or less, the fifth is cut from 4800 to 3600.
std::uint64_t SyncSchedule::retry_after(std::uint64_t interval_seconds) {
  if (failures_in_row_ <= 1) return kFirstRetrySeconds;
  const std::uint64_t longest = std::max(kLongestRetryAtLeastSeconds, interval_seconds);
  std::uint64_t wait = kSecondRetrySeconds;
  for (unsigned n = 2; n < failures_in_row_ && wait < longest; ++n) wait *= 2;
  wait = std::min(wait, longest);
  const double u = std::clamp(uniform_(), 0.0, 1.0);
  // Runs from 0.8 to 1.2, so 600 becomes 480 to 720. It applies after the cap, which a wait may
  // therefore exceed by a fifth.
  const double factor = 1.0 - kSpread + 2.0 * kSpread * u;
  return static_cast<std::uint64_t>(std::llround(static_cast<double>(wait) * factor));
}

}  // namespace tovrin
