#pragma once

// The Win32 message loop of the thread that runs the window, as the bridge's event
// loop. Work from other threads arrives as a message to a message-only window of this
// thread, so it exists before the main window does.

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

#include "app/shell/event_loop.hpp"

namespace tovrin::windows_shell {

class Win32EventLoop final : public app::EventLoop {
 public:
  // Made on the thread that runs the loop.
  Win32EventLoop();
  ~Win32EventLoop() override;
  Win32EventLoop(const Win32EventLoop&) = delete;
  Win32EventLoop& operator=(const Win32EventLoop&) = delete;

  bool ready() const { return window_ != nullptr; }

  void post(std::function<void()> work) override;
  bool on_loop_thread() const override { return ::GetCurrentThreadId() == thread_id_; }

  // Dispatches messages until quit; returns quit's status.
  int run();
  // On the loop's thread: run returns status once the current message is handled.
  void quit(int status);
  // On the loop's thread, inside run (a modal wait): dispatches messages until done
  // says so, and true then; false when quit was asked meanwhile, which run still
  // hears of.
  bool run_until(const std::function<bool()>& done);

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_one();

  DWORD thread_id_;
  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace tovrin::windows_shell
