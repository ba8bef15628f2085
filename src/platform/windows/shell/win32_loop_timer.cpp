#include "platform/windows/shell/win32_loop_timer.hpp"

#include <algorithm>
#include <utility>

namespace tovrin::windows_shell {
namespace {

constexpr const wchar_t* kWindowClass = L"com.tovrin.bridge.timer";
constexpr UINT_PTR kTimerId = 1;

}  // namespace

Win32LoopTimer::Win32LoopTimer() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &Win32LoopTimer::window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  ::RegisterClassExW(&window_class);  // already registered by an earlier timer: fine
  window_ = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (window_ != nullptr) ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32LoopTimer::~Win32LoopTimer() {
  if (window_ == nullptr) return;
  ::KillTimer(window_, kTimerId);
  ::DestroyWindow(window_);
}

void Win32LoopTimer::start(std::chrono::milliseconds delay, std::function<void()> fire) {
  if (window_ == nullptr) return;
  fire_ = std::move(fire);
  // SetTimer takes at least USER_TIMER_MINIMUM; the same id replaces a pending run.
  const auto milliseconds = std::clamp<long long>(delay.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  ::SetTimer(window_, kTimerId, static_cast<UINT>(milliseconds), nullptr);
}

void Win32LoopTimer::cancel() {
  if (window_ != nullptr) ::KillTimer(window_, kTimerId);
  fire_ = nullptr;
}

void Win32LoopTimer::fired() {
  // One shot: WM_TIMER would come again every period.
  ::KillTimer(window_, kTimerId);
  // Taken out first: fire may start this timer again.
  if (auto fire = std::exchange(fire_, nullptr)) fire();
}

LRESULT CALLBACK Win32LoopTimer::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER && wparam == kTimerId) {
    if (auto* self = reinterpret_cast<Win32LoopTimer*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) self->fired();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tovrin::windows_shell
