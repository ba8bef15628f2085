#pragma once

// The notification-area icon behind create_tray_icon. It answers through a hidden
// top-level window of its own (a message-only window would never hear TaskbarCreated,
// which Explorer broadcasts to top-level windows when it starts again).

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/tray_control.hpp"
#include "app/shell/tray_description.hpp"
#include "platform/windows/shell/retry_pauses.hpp"
#include "platform/windows/shell/tray_menu.hpp"
#include "platform/windows/window_messages.hpp"

namespace tovrin::windows_shell {

// How the icon reaches the notification area: Shell_NotifyIconW, and the pauses
// between tries to add the icon while no notification area takes it. Tests put a
// notification area of their own in between.
struct NotificationAreaAccess {
  std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)> shell_notify_icon = &::Shell_NotifyIconW;
  RetryPauses add_pauses = tray_add_pauses();
};

class NotifyIconTray final : public app::TrayControl {
 public:
  // The hidden window's class, the message the icon sends it and the icon's id: what
  // Explorer uses to talk to the icon (and the tests, playing Explorer).
  static inline constexpr const wchar_t* kWindowClass = L"com.tovrin.bridge.tray";
  static inline constexpr UINT kCallbackMessage = window_messages::kTrayCallback;
  static inline constexpr UINT kIconId = 1;
  // The timer that tries again to add an icon no notification area took.
  static inline constexpr UINT_PTR kAddTimer = 1;

  static Result<std::unique_ptr<NotifyIconTray>> create(const app::TrayDescription& tray, app::TrayEvents& events,
                                                        NotificationAreaAccess area = {});
  ~NotifyIconTray() override;
  NotifyIconTray(const NotifyIconTray&) = delete;
  NotifyIconTray& operator=(const NotifyIconTray&) = delete;

  Result<void> set_checked(std::string_view item_id, bool checked) override;
  bool has_host() override;
  Result<void> set_tooltip(std::string_view text) override;
  // clicked (may be empty) runs when the member clicks this balloon; a balloon that
  // times out, is closed or is replaced by the next drops it. Without a notification
  // area the balloon waits and is shown once the icon has been added (the latest
  // balloon only), and the error says so.
  Result<void> show_balloon(std::string_view title, std::string_view body, std::function<void()> clicked = {});

 private:
  struct Balloon {
    std::wstring title;
    std::wstring body;
    std::function<void()> clicked;
  };

  NotifyIconTray(const app::TrayDescription& tray, app::TrayEvents& events, NotificationAreaAccess area);
  Result<void> create_window();
  // NIM_ADD and NIM_SETVERSION; remembers whether a notification area took the icon,
  // and tries again later when none did.
  void add_icon();
  void try_adding_later();
  bool show_now(Balloon balloon);
  void balloon_event(WORD event);
  NOTIFYICONDATAW icon_data() const;
  void open_menu(POINT anchor);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  app::RgbaImage image_;
  std::wstring tooltip_;
  app::TrayEvents& events_;
  std::unique_ptr<TrayMenu> menu_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  UINT taskbar_created_ = 0;
  bool added_ = false;
  NotificationAreaAccess area_;
  // What the shown balloon does when clicked; empty once it is gone.
  std::function<void()> balloon_clicked_;
  // The balloon that waits for the icon to be added.
  std::optional<Balloon> waiting_balloon_;
};

}  // namespace tovrin::windows_shell
