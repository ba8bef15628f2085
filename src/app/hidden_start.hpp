#pragma once

// The one command-line argument the bridge understands.

#include <string>
#include <vector>

namespace tovrin::app {

// True when any argument, in any position, is exactly "--hidden". Other spellings
// ("--HIDDEN", "--hidden=1") and every other argument are ignored without a word.
bool wants_hidden_start(const std::vector<std::string>& arguments);

}  // namespace tovrin::app
