#include "platform/windows/shell/win32_main_window.hpp"

#include <dwmapi.h>

#include <string>

#include "core/file_io.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/window_messages.hpp"

namespace tovrin::windows_shell {
namespace {

constexpr const wchar_t* kClassName = L"TovrinBridgeWindow";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExtendedStyle = 0;
// The application icon's resource id.
constexpr WORD kAppIcon = 1;
// Posted to itself when the window was minimized: the handler's restore and hide run
// from the loop, once the system has finished minimizing. Run inside WM_SIZE they
// would undo the minimize half-way, and the window would flash back up before it went.
constexpr UINT kMinimizedMessage = window_messages::kMinimized;

// DWMWA_USE_IMMERSIVE_DARK_MODE, by number: older SDK headers lack the name.
constexpr DWORD kUseImmersiveDarkMode = 20;

// The title bar and frame dark, like the page (Windows 11, and Windows 10 from 20H1);
// a system without the attribute refuses it and draws its usual frame.
void use_dark_frame(HWND window) {
  const BOOL dark = TRUE;
  (void)::DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof dark);
}

Error last_error(const std::string& what) {
  return Error{what + ": " + file_io::os_error_text(static_cast<int>(::GetLastError()))};
}

HICON load_icon(HINSTANCE instance, int width_metric, int height_metric) {
  return static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kAppIcon), IMAGE_ICON,
                                         ::GetSystemMetrics(width_metric), ::GetSystemMetrics(height_metric),
                                         LR_DEFAULTCOLOR));
}

bool register_class(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hIcon = load_icon(instance, SM_CXICON, SM_CYICON);
  window_class.hIconSm = load_icon(instance, SM_CXSMICON, SM_CYSMICON);
  window_class.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kClassName;
  return ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

Result<std::unique_ptr<Win32MainWindow>> Win32MainWindow::create(const app::WindowSettings& settings,
                                                                 EventHandler on_event) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  if (!register_class(instance, window_procedure)) return last_error("cannot register the window class");
  std::unique_ptr<Win32MainWindow> window(new Win32MainWindow(settings, std::move(on_event)));
  const std::wstring title = wide_text::from_utf8(settings.title);
  // The system's default position: the window is not centred.
  window->window_ = ::CreateWindowExW(kExtendedStyle, kClassName, title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, window.get());
  if (window->window_ == nullptr) return last_error("cannot create the window");
  use_dark_frame(window->window_);
  // The size follows from the DPI of the monitor the system placed the window on.
  const SIZE size = window->outer_size(settings.width, settings.height);
  ::SetWindowPos(window->window_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return window;
}

Win32MainWindow::Win32MainWindow(const app::WindowSettings& settings, EventHandler on_event)
    : settings_(settings), on_event_(std::move(on_event)) {}

Win32MainWindow::~Win32MainWindow() {
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
}

void Win32MainWindow::set_content(WindowContent* content) {
  content_ = content;
  fit_content();
}

void Win32MainWindow::open() {
  ::ShowWindow(window_, SW_SHOWNORMAL);
  ::SetForegroundWindow(window_);
  // Showing it sized it: that is no news for the handler.
  opened_ = true;
}

Result<void> Win32MainWindow::show() {
  ::ShowWindow(window_, SW_SHOW);
  if (content_ != nullptr) content_->shown(true);
  return {};
}

Result<void> Win32MainWindow::hide() {
  ::ShowWindow(window_, SW_HIDE);
  if (content_ != nullptr) content_->shown(false);
  return {};
}

Result<void> Win32MainWindow::restore() {
  if (::IsIconic(window_)) ::ShowWindow(window_, SW_RESTORE);
  return {};
}

Result<void> Win32MainWindow::focus_and_raise() {
  // Windows lets a process take the foreground only in some cases (it was started
  // last, or the foreground process allowed it); otherwise the taskbar button
  // flashes, which is the system's way to ask for attention.
  ::BringWindowToTop(window_);
  ::SetForegroundWindow(window_);
  return {};
}

Result<bool> Win32MainWindow::is_minimized() { return ::IsIconic(window_) != FALSE; }

SIZE Win32MainWindow::outer_size(int logical_width, int logical_height) const {
  const UINT dpi = ::GetDpiForWindow(window_);
  const int scale = dpi == 0 ? USER_DEFAULT_SCREEN_DPI : static_cast<int>(dpi);
  RECT rect{0, 0, ::MulDiv(logical_width, scale, USER_DEFAULT_SCREEN_DPI),
            ::MulDiv(logical_height, scale, USER_DEFAULT_SCREEN_DPI)};
  ::AdjustWindowRectExForDpi(&rect, kStyle, FALSE, kExtendedStyle, static_cast<UINT>(scale));
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void Win32MainWindow::fit_content() {
  if (content_ == nullptr || window_ == nullptr) return;
  RECT bounds{};
  ::GetClientRect(window_, &bounds);
  content_->fit(bounds);
}

LRESULT Win32MainWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // The bridge's handler decides (it hides the window); the window stays.
      if (opened_) on_event_(app::WindowEvent::CloseRequested);
      return 0;
    case WM_SIZE:
      fit_content();
      if (!opened_) return 0;
      if (wparam != SIZE_MINIMIZED) {
        on_event_(app::WindowEvent::Resized);
      } else if (!minimize_posted_) {
        minimize_posted_ = ::PostMessageW(window_, kMinimizedMessage, 0, 0) != FALSE;
      }
      return 0;
    case kMinimizedMessage:
      minimize_posted_ = false;
      on_event_(app::WindowEvent::Resized);
      return 0;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      const SIZE smallest = outer_size(settings_.min_width, settings_.min_height);
      limits->ptMinTrackSize = POINT{smallest.cx, smallest.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      // The system suggests the rectangle that keeps the logical size on the new monitor.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFOCUS:
      if (content_ != nullptr) content_->focus();
      return 0;
    case WM_MOVE:
      if (content_ != nullptr) content_->window_moved();
      return 0;
    default:
      return ::DefWindowProcW(window_, message, wparam, lparam);
  }
}

LRESULT CALLBACK Win32MainWindow::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32MainWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32MainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  return self->handle_message(message, wparam, lparam);
}

}  // namespace tovrin::windows_shell
