#pragma once

// How long to wait before trying again something that fails for a while and then
// heals by itself (the web runtime updating at sign-in, Explorer not yet showing its
// notification area): short pauses first, growing, then one steady pause for good.

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace tovrin::windows_shell {

class RetryPauses {
 public:
  using milliseconds = std::chrono::milliseconds;

  // The pauses in order; the last one repeats from then on. Needs at least one.
  RetryPauses(std::initializer_list<milliseconds> pauses);

  // The pause before the next try.
  milliseconds next();
  // It worked: a later failure starts again from the first pause.
  void reset() { tries_ = 0; }

 private:
  std::vector<milliseconds> pauses_;
  std::size_t tries_ = 0;
};

// Creating the web view: 2 s, 5 s, 15 s, 30 s, then every five minutes.
RetryPauses page_start_pauses();
// Adding the tray icon: 10 s, 20 s, 30 s, then every minute.
RetryPauses tray_add_pauses();

}  // namespace tovrin::windows_shell
