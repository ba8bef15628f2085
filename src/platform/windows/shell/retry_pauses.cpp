/*
 * Steps through a fixed list of waiting times, one per call, and stays on the last until reset.
 */
#include "platform/windows/shell/retry_pauses.hpp"

#include <algorithm>

namespace tovrin::windows_shell {

using std::chrono::minutes;
using std::chrono::seconds;

RetryPauses::RetryPauses(std::initializer_list<milliseconds> pauses) : pauses_(pauses) {
  // next() takes size() - 1, which would wrap round on an empty list.
  if (pauses_.empty()) pauses_.push_back(seconds(1));
}

RetryPauses::milliseconds RetryPauses::next() {
  // With five pauses the index runs 0 to 4, then stays 4.
  const std::size_t index = std::min(tries_, pauses_.size() - 1);
  if (tries_ < pauses_.size()) ++tries_;
  return pauses_[index];
}

RetryPauses page_start_pauses() { return {seconds(2), seconds(5), seconds(15), seconds(30), minutes(5)}; }

RetryPauses tray_add_pauses() { return {seconds(10), seconds(20), seconds(30), minutes(1)}; }

}  // namespace tovrin::windows_shell
