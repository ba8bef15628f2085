#pragma once

// GLib's default main context (the one gtk_main runs) as the bridge's event loop.

#include <thread>

#include "app/shell/event_loop.hpp"

namespace tovrin::linux_shell {

class GlibEventLoop final : public app::EventLoop {
 public:
  // Made on the thread that runs the loop.
  GlibEventLoop() : loop_thread_(std::this_thread::get_id()) {}

  void post(std::function<void()> work) override;
  bool on_loop_thread() const override { return std::this_thread::get_id() == loop_thread_; }

 private:
  std::thread::id loop_thread_;
};

}  // namespace tovrin::linux_shell
