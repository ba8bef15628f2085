#include "app/shell/single_start.hpp"

#include <cstdlib>
#include <utility>

namespace tovrin::app {

std::optional<int> settle_single_start(SingleStart& single_start, bool hidden_start, ShowRequested on_show_requested,
                                       std::ostream& diagnostics) {
  auto claimed = single_start.claim(std::move(on_show_requested));
  if (!claimed) {
    diagnostics << "Could not check for a running Tovrin Bridge: " << claimed.error() << std::endl;
    return std::nullopt;
  }
  if (*claimed) return std::nullopt;
  // Started hidden (at sign-in, say) while a bridge already runs: that one is
  // already doing the work, and its window stays as the member left it.
  if (hidden_start) return EXIT_SUCCESS;
  if (auto shown = single_start.ask_running_bridge_to_show(); !shown) {
    diagnostics << "failed to run Tovrin Bridge: another Tovrin Bridge is running but did not answer: " << shown.error()
                << std::endl;
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

}  // namespace tovrin::app
