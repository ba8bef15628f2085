/*
 * Keeps at most one GLib timeout pending: starting again cancels the earlier one, and its callback
 * never runs.
 */
#include "platform/linux/shell/glib_loop_timer.hpp"

#include <algorithm>
#include <utility>

namespace tovrin::linux_shell {

void GlibLoopTimer::start(std::chrono::milliseconds delay, std::function<void()> fire) {
  cancel();
  fire_ = std::move(fire);
  // Keeps the cast to guint in range: a delay of -5 becomes 0.
  const auto milliseconds = std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, G_MAXUINT);
  source_ = g_timeout_add(static_cast<guint>(milliseconds), on_timeout, this);
}

void GlibLoopTimer::cancel() {
  if (source_ != 0) g_source_remove(source_);
  source_ = 0;
}

gboolean GlibLoopTimer::on_timeout(gpointer self) {
  auto& timer = *static_cast<GlibLoopTimer*>(self);
  // Cleared before fire runs, so a restart inside it won't remove this source.
  timer.source_ = 0;
  // Moved out first: fire may start the timer again.
  auto fire = std::move(timer.fire_);
  if (fire) fire();
  return G_SOURCE_REMOVE;
}

}  // namespace tovrin::linux_shell
