#pragma once

// One bridge per user session. Two bridges side by side would show two tray icons,
// upload on two schedules and each rewrite settings.json from its own memory, so a
// change made in one would be lost at the other's next save. A later start hands
// over to the running bridge instead: it brings that bridge's window to the front
// (or, started hidden, does nothing) and ends with status 0.
//
// The decision is the same on every platform; only the mechanism that tells one
// start from the next is the operating system's (SingleStart).

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "core/result.hpp"

namespace tovrin::app {

// What a later start passes on with its request for the window: the launcher's
// start-up id (DESKTOP_STARTUP_ID), which the window completes as it shows, so that the
// launcher stops showing the start as busy. Empty when there is none.
using ShowRequested = std::function<void(const std::string& startup_id)>;

class SingleStart {
 public:
  virtual ~SingleStart() = default;
  // Makes this process the session's running bridge: true when it now is, false when
  // another process already is. From then on on_show_requested runs on the event
  // loop each time a later start asks for the window; the mechanism keeps the claim
  // until the process ends.
  virtual Result<bool> claim(ShowRequested on_show_requested) = 0;
  // Asks the running bridge to show its window; returns once it has taken the request.
  virtual Result<void> ask_running_bridge_to_show() = 0;
};

// The platform's mechanism (on Linux a well-known name on the session bus).
std::unique_ptr<SingleStart> make_single_start();

// Settles this start against a bridge that may already run: nullopt when this process
// is the running bridge and goes on to start, otherwise the status to exit with.
// When the mechanism itself fails the bridge starts anyway (with a diagnostic line):
// a session without the mechanism should still get a working bridge.
std::optional<int> settle_single_start(SingleStart& single_start, bool hidden_start, ShowRequested on_show_requested,
                                       std::ostream& diagnostics);

}  // namespace tovrin::app
