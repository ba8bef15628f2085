#include "platform/windows/shell/notify_icon_tray.hpp"

#include <windowsx.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/text.hpp"
#include "platform/windows/shell/tray_icon_image.hpp"
#include "platform/windows/wide_text.hpp"

namespace tovrin::windows_shell {
namespace {

// Copies text into a fixed NOTIFYICONDATAW field, cut to fit with its terminating NUL.
template <std::size_t N>
void copy_into(wchar_t (&field)[N], const std::wstring& text) {
  const std::size_t length = std::min(text.size(), N - 1);
  std::copy_n(text.data(), length, field);
  field[length] = L'\0';
}

}  // namespace

NotifyIconTray::NotifyIconTray(const app::TrayDescription& tray, app::TrayEvents& events, NotificationAreaAccess area)
    : image_(tray.icon), tooltip_(wide_text::from_utf8(tray.tooltip)), events_(events), area_(std::move(area)) {}

Result<std::unique_ptr<NotifyIconTray>> NotifyIconTray::create(const app::TrayDescription& tray,
                                                               app::TrayEvents& events, NotificationAreaAccess area) {
  std::unique_ptr<NotifyIconTray> icon_tray(new NotifyIconTray(tray, events, std::move(area)));
  auto menu = TrayMenu::create(tray.menu);
  if (!menu) return std::move(menu).take_error();
  icon_tray->menu_ = std::move(*menu);
  auto icon = make_tray_icon_image(icon_tray->image_, tray_icon_size());
  if (!icon) return std::move(icon).take_error();
  icon_tray->icon_ = *icon;
  if (auto window = icon_tray->create_window(); !window) return std::move(window).take_error();
  icon_tray->add_icon();
  return icon_tray;
}

NotifyIconTray::~NotifyIconTray() {
  if (window_ != nullptr) {
    ::KillTimer(window_, kAddTimer);
    NOTIFYICONDATAW data = icon_data();
    area_.shell_notify_icon(NIM_DELETE, &data);
    ::DestroyWindow(window_);
  }
  if (icon_ != nullptr) ::DestroyIcon(icon_);
}

Result<void> NotifyIconTray::create_window() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &NotifyIconTray::window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  if (::RegisterClassExW(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return Error{"Could not create the tray icon: its window class was refused."};
  }
  window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"Tovrin Bridge tray", WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, instance, this);
  if (window_ == nullptr) return Error{"Could not create the tray icon: its window could not be made."};
  taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
  // Explorer runs without elevation: let its broadcast through to a bridge started
  // as administrator.
  if (taskbar_created_ != 0) ::ChangeWindowMessageFilterEx(window_, taskbar_created_, MSGFLT_ALLOW, nullptr);
  return {};
}

NOTIFYICONDATAW NotifyIconTray::icon_data() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  return data;
}

void NotifyIconTray::add_icon() {
  NOTIFYICONDATAW data = icon_data();
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon_;
  copy_into(data.szTip, tooltip_);
  // A notification area that still has the icon (a TaskbarCreated without a restart)
  // refuses the add; the icon is brought up to date instead.
  added_ = area_.shell_notify_icon(NIM_ADD, &data) || area_.shell_notify_icon(NIM_MODIFY, &data);
  if (!added_) return try_adding_later();
  ::KillTimer(window_, kAddTimer);
  area_.add_pauses.reset();
  // Version 4: a left click arrives as NIN_SELECT, the menu key and a right click as
  // WM_CONTEXTMENU, and the balloon's events as NIN_BALLOON*, each in LOWORD(lParam).
  data.uVersion = NOTIFYICON_VERSION_4;
  area_.shell_notify_icon(NIM_SETVERSION, &data);
  if (waiting_balloon_) show_now(*std::exchange(waiting_balloon_, std::nullopt));
}

void NotifyIconTray::try_adding_later() {
  // At sign-in the bridge may start before Explorer shows its notification area, and
  // an Explorer that is slow to start never sends TaskbarCreated to a window made
  // before it was ready; so the bridge keeps trying on its own too.
  const auto pause = area_.add_pauses.next();
  ::SetTimer(window_, kAddTimer, static_cast<UINT>(pause.count()), nullptr);
}

bool NotifyIconTray::has_host() { return added_; }

Result<void> NotifyIconTray::set_checked(std::string_view item_id, bool checked) {
  return menu_->set_checked(item_id, checked);
}

Result<void> NotifyIconTray::set_tooltip(std::string_view text) {
  // szTip holds 128 UTF-16 units with its NUL: a longer text ends in "…" instead of
  // being cut off mid-word by the field.
  tooltip_ = wide_text::from_utf8(text::shorten_utf16(text, std::size(NOTIFYICONDATAW{}.szTip) - 1));
  if (!added_) return {};  // the next add carries it
  NOTIFYICONDATAW data = icon_data();
  data.uFlags = NIF_TIP | NIF_SHOWTIP;
  copy_into(data.szTip, tooltip_);
  if (!area_.shell_notify_icon(NIM_MODIFY, &data)) return Error{"Could not change the tray icon's tooltip."};
  return {};
}

Result<void> NotifyIconTray::show_balloon(std::string_view title, std::string_view body,
                                          std::function<void()> clicked) {
  Balloon balloon{wide_text::from_utf8(title), wide_text::from_utf8(body), std::move(clicked)};
  if (!added_) {
    waiting_balloon_ = std::move(balloon);
    return Error{
        "Could not show the notification yet: no notification area shows the tray icon; it is shown once "
        "the icon has been added."};
  }
  if (!show_now(std::move(balloon))) {
    return Error{"Could not show the notification: the notification area refused it."};
  }
  return {};
}

bool NotifyIconTray::show_now(Balloon balloon) {
  NOTIFYICONDATAW data = icon_data();
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_INFO;
  copy_into(data.szInfoTitle, balloon.title);
  copy_into(data.szInfo, balloon.body);
  // This balloon replaces any shown before: a click from now on is on this one.
  balloon_clicked_ = std::move(balloon.clicked);
  if (area_.shell_notify_icon(NIM_MODIFY, &data)) return true;
  balloon_clicked_ = nullptr;
  return false;
}

void NotifyIconTray::balloon_event(WORD event) {
  if (event == NIN_BALLOONUSERCLICK) {
    // Taken out first: the bridge may show its window, or end, from here.
    if (auto clicked = std::exchange(balloon_clicked_, nullptr)) clicked();
  } else if (event == NIN_BALLOONTIMEOUT || event == NIN_BALLOONHIDE) {
    balloon_clicked_ = nullptr;
  }
}

void NotifyIconTray::open_menu(POINT anchor) {
  // The documented dance: the menu's window must be in the foreground, or the menu
  // stays open when the member clicks elsewhere; the WM_NULL afterwards lets a second
  // click on the icon open it again at once.
  HWND previous = ::GetForegroundWindow();
  ::SetForegroundWindow(window_);
  const bool right_aligned = ::GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0;
  const UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN |
                     (right_aligned ? UINT{TPM_RIGHTALIGN} : UINT{TPM_LEFTALIGN});
  const BOOL command = ::TrackPopupMenuEx(menu_->handle(), flags, anchor.x, anchor.y, window_, nullptr);
  ::PostMessageW(window_, WM_NULL, 0, 0);
  // The hidden window keeps nothing: the focus goes back to where it was, which after
  // a left click is the bridge's window, just shown.
  if (previous != nullptr && previous != window_ && ::GetForegroundWindow() == window_) {
    ::SetForegroundWindow(previous);
  }
  if (command <= 0) return;
  // Last: the bridge may end the process from here ("Quit").
  if (auto item = menu_->item_for_command(static_cast<UINT>(command))) events_.menu_item_chosen(*item);
}

LRESULT NotifyIconTray::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (taskbar_created_ != 0 && message == taskbar_created_) {
    // Explorer started again and forgot every icon. The DPI may have changed with it.
    if (auto icon = make_tray_icon_image(image_, tray_icon_size())) {
      ::DestroyIcon(icon_);
      icon_ = *icon;
    }
    add_icon();
    return 0;
  }
  if (message == WM_TIMER && wparam == kAddTimer) {
    ::KillTimer(window_, kAddTimer);
    if (!added_) add_icon();
    return 0;
  }
  if (message != kCallbackMessage) return ::DefWindowProcW(window_, message, wparam, lparam);
  const POINT anchor{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
  switch (LOWORD(lparam)) {
    case NIN_SELECT:     // left button released
    case NIN_KEYSELECT:  // Space or Enter on the icon
      events_.activated();
      open_menu(anchor);
      break;
    case WM_CONTEXTMENU:  // right button released, or the menu key
      open_menu(anchor);
      break;
    case NIN_BALLOONUSERCLICK:
    case NIN_BALLOONTIMEOUT:
    case NIN_BALLOONHIDE:
      balloon_event(LOWORD(lparam));
      break;
    default:
      break;
  }
  return 0;
}

LRESULT CALLBACK NotifyIconTray::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* self = static_cast<NotifyIconTray*>(creation->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<NotifyIconTray*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  return self->handle(message, wparam, lparam);
}

}  // namespace tovrin::windows_shell
