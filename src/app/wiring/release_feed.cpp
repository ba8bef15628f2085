#include "app/wiring/release_feed.hpp"

#include <cstdlib>

#include "core/text.hpp"

// The build's value comes in as this one file's definition, so that changing it
// rebuilds nothing else.
#ifndef TOVRIN_UPDATE_FEED
#define TOVRIN_UPDATE_FEED ""
#endif

namespace tovrin::app {

std::string release_feed_address(std::string_view built_in, const std::optional<std::string>& environment) {
  return std::string(text::trim(environment ? std::string_view(*environment) : built_in));
}

std::string release_feed_address() {
  const char* set = std::getenv(kUpdateFeedVariable);
  return release_feed_address(TOVRIN_UPDATE_FEED, set ? std::optional<std::string>(set) : std::nullopt);
}

}  // namespace tovrin::app
