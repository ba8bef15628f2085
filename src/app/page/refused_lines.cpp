/*
 * Limits how often refusals reach the log, using one flag, one counter and a timer that
 * second_over starts again while refusals continue.
 */
#include "app/page/refused_lines.hpp"

#include <chrono>
#include <utility>

#include "core/json_encode.hpp"

namespace tovrin::app {
namespace {

constexpr std::chrono::seconds kQuiet{1};
constexpr std::size_t kStartBytes = 64;

// How a line began, as one plain line of the log: shortened, and escaped as JSON.
std::string start_of(std::string_view line) {
  std::string shown;
  append_json_string(shown, line.substr(0, kStartBytes));
  return shown;
}

}  // namespace

RefusedLines::RefusedLines(std::unique_ptr<LoopTimer> timer, std::ostream& diagnostics)
    : timer_(std::move(timer)), diagnostics_(diagnostics) {}

void RefusedLines::refused(std::string_view why, std::string_view line) {
  if (quiet_) {
    // Of five lines refused within a second, the first is logged at once, the second is kept as
    // first_unwritten_, and the count reaches 4.
    if (unwritten_++ == 0) first_unwritten_ = start_of(line);
    return;
  }
  diagnostics_ << "The page host sent a message that was refused: " << why << " It began " << start_of(line) << "."
               << std::endl;
  quiet_ = true;
  timer_->start(kQuiet, [this] { second_over(); });
}

void RefusedLines::second_over() {
  if (unwritten_ == 0) {
    quiet_ = false;
    return;
  }
  diagnostics_ << "The page host sent " << unwritten_ << " more messages that were refused; the first began "
               << first_unwritten_ << "." << std::endl;
  unwritten_ = 0;
  first_unwritten_.clear();
  // quiet_ stays set after a summary, so only a full second without refusals lets the next one be
  // logged at once.
  timer_->start(kQuiet, [this] { second_over(); });
}

}  // namespace tovrin::app
