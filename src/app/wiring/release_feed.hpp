#pragma once

// Where this run of the bridge asks for news of a release. The build names the feed
// (the CMake cache variable TOVRIN_UPDATE_FEED; empty, the default and what
// distribution packages keep, means never), and the environment variable of the same
// name overrides it for one run: set, it is the address, and set but empty turns the
// check off. The core is handed the result and never reads either itself.

#include <optional>
#include <string>
#include <string_view>

namespace tovrin::app {

inline constexpr const char* kUpdateFeedVariable = "TOVRIN_UPDATE_FEED";

// The address from the build's value and the environment's (nothing: not set), white
// space around it removed.
std::string release_feed_address(std::string_view built_in, const std::optional<std::string>& environment);
// The same for this process: its build's value and its environment.
std::string release_feed_address();

}  // namespace tovrin::app
