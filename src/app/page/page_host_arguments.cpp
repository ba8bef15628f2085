/*
 * Builds and reads the channel argument with the same prefix, so that both ends agree on its form.
 */
#include "app/page/page_host_arguments.hpp"

namespace tovrin::app {

std::string channel_argument(std::string_view channel) { return std::string(kChannelArgument) + std::string(channel); }

Result<PageHostArguments> read_page_host_arguments(const std::vector<std::string>& arguments) {
  std::optional<std::string> channel;
  std::optional<WindowGeometry> geometry;
  for (const std::string_view argument : arguments) {
    if (argument.starts_with(kChannelArgument)) {
      // "--channel=7" gives "7"; a bare "--channel=" gives an empty channel, which still counts as
      // given below.
      channel = std::string(argument.substr(kChannelArgument.size()));
    } else if (auto given = geometry_argument(argument)) {
      geometry = given;
    }
  }
  if (!channel) return Error{std::string(kNotStartedByBridgeText)};
  return PageHostArguments{std::move(*channel), geometry};
}

}  // namespace tovrin::app
