/*
 * Work posted from other threads goes into a queue guarded by a mutex, and a message to a hidden
 * window makes the loop's thread take it out and run it. Windows delivers a window's messages to
 * the thread that created it, so the constructor settles which thread must call run and run_until.
 * quit reaches both as WM_QUIT, with the status in wParam.
 */
#include "platform/windows/shell/win32_event_loop.hpp"

#include <cstdlib>
#include <utility>

#include "platform/windows/window_messages.hpp"

namespace tovrin::windows_shell {
namespace {

constexpr const wchar_t* kClassName = L"TovrinBridgeEventLoop";
constexpr UINT kRunWork = window_messages::kRunWork;

}  // namespace

Win32EventLoop::Win32EventLoop() : thread_id_(::GetCurrentThreadId()) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kClassName;
  ::RegisterClassExW(&window_class);  // already registered by an earlier loop: fine
  // The last argument reaches window_procedure in WM_NCCREATE, which stores it for later messages.
  // On failure window_ is null and ready() says so.
  window_ = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
}

Win32EventLoop::~Win32EventLoop() {
  // A window can be destroyed only by the thread that created it. Work still queued is dropped
  // without running.
  if (window_ != nullptr) ::DestroyWindow(window_);
}

void Win32EventLoop::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  // One message for each piece of work, which takes the oldest: the work runs in the
  // order it was posted, between the window's own messages.
  ::PostMessageW(window_, kRunWork, 0, 0);
}

int Win32EventLoop::run() {
  MSG message{};
  BOOL got;
  while ((got = ::GetMessageW(&message, nullptr, 0, 0)) != 0) {
    // GetMessageW reports an error as -1, which the loop condition alone would take for a message.
    if (got == -1) return EXIT_FAILURE;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

void Win32EventLoop::quit(int status) { ::PostQuitMessage(status); }

bool Win32EventLoop::run_until(const std::function<bool()>& done) {
  MSG message{};
  // The condition is checked before each blocking wait, so a change that comes without a message
  // goes unnoticed until the next one.
  while (!done()) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) return false;
    if (got == 0) {
      // For the outer loop to end on, as it would have without this wait.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return true;
}

void Win32EventLoop::run_one() {
  std::function<void()> work;
  {
    // The lock covers only the removal: the work runs without it and may call post itself, which
    // would otherwise lock the same mutex twice.
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return;
    work = std::move(queue_.front());
    queue_.pop_front();
  }
  work();
}

LRESULT CALLBACK Win32EventLoop::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == kRunWork) {
    if (auto* loop = reinterpret_cast<Win32EventLoop*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) loop->run_one();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tovrin::windows_shell
