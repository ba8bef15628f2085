/*
 * Hands the resident bridge's desktop requests to the Win32 helpers and owns the tray icon that
 * notifications hang on: notify returns an error until create_tray has succeeded, and again after
 * remove_tray.
 */
#include "platform/windows/shell/resident_desktop.hpp"

#include <utility>

#include "platform/windows/shell/open_in_browser.hpp"
#include "platform/windows/shell/page_host_child.hpp"
#include "platform/windows/shell/tray_icon.hpp"
#include "platform/windows/shell/win32_loop_timer.hpp"

namespace tovrin::windows_shell {

WindowsDesktop::WindowsDesktop(Win32EventLoop& loop, std::filesystem::path page_host)
    : loop_(loop), page_host_(std::move(page_host)) {}

std::unique_ptr<app::LoopTimer> WindowsDesktop::make_timer() { return std::make_unique<Win32LoopTimer>(); }

Result<app::TrayControl*> WindowsDesktop::create_tray(const app::TrayDescription& tray, app::TrayEvents& events) {
  // With no owner window, create_tray_icon skips its thread check, so the caller must already be
  // on the loop's thread.
  auto created = create_tray_icon(nullptr, tray, events);
  if (!created) return std::move(created).take_error();
  tray_ = std::move(*created);
  // The desktop keeps ownership: the pointer dies with remove_tray or the next successful
  // create_tray.
  return tray_.get();
}

Result<void> WindowsDesktop::notify(std::string_view title, std::string_view body, std::function<void()> clicked) {
  // A balloon belongs to the tray icon; without one there is nowhere to show it.
  if (!tray_) return Error{"No notification area: the tray icon does not exist."};
  return show_balloon(*tray_, title, body, std::move(clicked));
}

Result<void> WindowsDesktop::open_in_browser(const std::string& url) { return windows_shell::open_in_browser(url); }

app::StartPageHostChild WindowsDesktop::page_host_starter() {
  // Unqualified, the name would find this method instead of the free function.
  return windows_shell::page_host_starter(page_host_, loop_);
}

}  // namespace tovrin::windows_shell
