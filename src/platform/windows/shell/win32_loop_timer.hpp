#pragma once

// A one-shot timer on the Win32 message loop of the thread that makes it: WM_TIMER to
// a message-only window of its own, so each timer is independent of every other.

#include <windows.h>

#include <functional>

#include "app/shell/loop_timer.hpp"

namespace tovrin::windows_shell {

class Win32LoopTimer final : public app::LoopTimer {
 public:
  // On the thread whose loop runs it.
  Win32LoopTimer();
  ~Win32LoopTimer() override;
  Win32LoopTimer(const Win32LoopTimer&) = delete;
  Win32LoopTimer& operator=(const Win32LoopTimer&) = delete;

  void start(std::chrono::milliseconds delay, std::function<void()> fire) override;
  void cancel() override;

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void fired();

  HWND window_ = nullptr;
  std::function<void()> fire_;
};

}  // namespace tovrin::windows_shell
