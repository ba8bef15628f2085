#pragma once

// What the log hears of the lines a page host sent that were refused: the first at
// once, with its reason and how it began; the rest at most once a second, as a count
// with how the first of them began. A page host that floods the channel with garbage
// costs the log a line a second, never a line a line.
//
// Everything runs on the loop's thread.

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "app/shell/loop_timer.hpp"

namespace tovrin::app {

class RefusedLines {
 public:
  RefusedLines(std::unique_ptr<LoopTimer> timer, std::ostream& diagnostics);

  // A line refused for why; line is what of it was read (its first bytes will do).
  void refused(std::string_view why, std::string_view line);

 private:
  void second_over();

  std::unique_ptr<LoopTimer> timer_;
  std::ostream& diagnostics_;
  // Within a second of the last line written.
  bool quiet_ = false;
  std::size_t unwritten_ = 0;
  std::string first_unwritten_;
};

}  // namespace tovrin::app
