#pragma once

// A one-shot timer on GLib's default main context, the one gtk_main runs.

#include <glib.h>

#include "app/shell/loop_timer.hpp"

namespace tovrin::linux_shell {

class GlibLoopTimer final : public app::LoopTimer {
 public:
  GlibLoopTimer() = default;
  ~GlibLoopTimer() override { cancel(); }
  GlibLoopTimer(const GlibLoopTimer&) = delete;
  GlibLoopTimer& operator=(const GlibLoopTimer&) = delete;

  void start(std::chrono::milliseconds delay, std::function<void()> fire) override;
  void cancel() override;

 private:
  static gboolean on_timeout(gpointer self);

  guint source_ = 0;
  std::function<void()> fire_;
};

}  // namespace tovrin::linux_shell
