#pragma once

// The notification-area icon behind create_tray_icon. It answers through a hidden
// top-level window of its own (a message-only window would never hear TaskbarCreated,
// which Explorer broadcasts to top-level windows when it starts again).

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <string>
#include <string_view>

#include "app/tray_control.hpp"
#include "app/tray_description.hpp"
#include "platform/windows/shell/tray_menu.hpp"

namespace tovrin::windows_shell {

class NotifyIconTray final : public app::TrayControl {
 public:
  // The hidden window's class, the message the icon sends it and the icon's id: what
  // Explorer uses to talk to the icon (and the tests, playing Explorer). The installer
  // looks for a window of this class to tell whether the bridge runs.
  static inline constexpr const wchar_t* kWindowClass = L"com.tovrin.bridge.tray";
  static inline constexpr UINT kCallbackMessage = WM_APP + 1;
  static inline constexpr UINT kIconId = 1;

  static Result<std::unique_ptr<NotifyIconTray>> create(const app::TrayDescription& tray, app::TrayEvents& events);
  ~NotifyIconTray() override;
  NotifyIconTray(const NotifyIconTray&) = delete;
  NotifyIconTray& operator=(const NotifyIconTray&) = delete;

  Result<void> set_checked(std::string_view item_id, bool checked) override;
  bool has_host() override;
  Result<void> set_tooltip(std::string_view text) override;
  Result<void> show_balloon(std::string_view title, std::string_view body);

 private:
  NotifyIconTray(const app::TrayDescription& tray, app::TrayEvents& events);
  Result<void> create_window();
  // NIM_ADD and NIM_SETVERSION; remembers whether a notification area took the icon.
  void add_icon();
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
};

}  // namespace tovrin::windows_shell
