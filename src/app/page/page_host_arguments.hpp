#pragma once

// The page host's command line, as the resident bridge writes it and the page host
// reads it: its end of the channel, "--channel=…" in the form its system names it (a
// descriptor's number, two handles' numbers), and where its window was,
// "--geometry=X,Y,WIDTH,HEIGHT" (app/page/window_geometry.hpp). Anything else is left
// alone.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/page/window_geometry.hpp"
#include "core/result.hpp"

namespace tovrin::app {

inline constexpr std::string_view kChannelArgument = "--channel=";
// A page host started without its channel: by hand, say.
inline constexpr std::string_view kNotStartedByBridgeText = "the page host is started by Tovrin Bridge, not on its own";

struct PageHostArguments {
  // What follows kChannelArgument, for the system to read.
  std::string channel;
  std::optional<WindowGeometry> geometry;
};

// The channel's argument for what its system names it by.
std::string channel_argument(std::string_view channel);

// kNotStartedByBridgeText without a channel; a later argument of a kind wins.
Result<PageHostArguments> read_page_host_arguments(const std::vector<std::string>& arguments);

}  // namespace tovrin::app
