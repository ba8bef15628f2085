#pragma once

// What a fuzz target does when a promise of the code under test is broken: names the
// promise, shows the evidence and aborts, so that libFuzzer keeps the input as a crash
// (and a replay of the corpus fails).

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tovrin::fuzz {

[[noreturn]] inline void fail(std::string_view promise, std::string_view evidence = {}) {
  constexpr std::size_t kShown = 4000;  // enough to see the fault, not a whole document
  std::fprintf(stderr, "\nbroken promise: %.*s\n", static_cast<int>(promise.size()), promise.data());
  if (!evidence.empty()) {
    const auto shown = evidence.substr(0, kShown);
    std::fprintf(stderr, "evidence (%zu bytes%s):\n", evidence.size(), evidence.size() > kShown ? ", cut" : "");
    std::fwrite(shown.data(), 1, shown.size(), stderr);
    std::fputc('\n', stderr);
  }
  std::abort();
}

inline void require(bool holds, std::string_view promise, std::string_view evidence = {}) {
  if (!holds) fail(promise, evidence);
}

}  // namespace tovrin::fuzz
