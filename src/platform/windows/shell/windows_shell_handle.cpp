/*
 * Passes the bridge's requests on to the window, the loop, the tray icon and the page view. The
 * page is borrowed and null outside its lifetime, so the methods that use it test the pointer
 * first. The tray icon is owned here, and notify works only after create_tray has succeeded.
 */
#include "platform/windows/shell/windows_shell_handle.hpp"

#include <utility>

#include "platform/windows/shell/file_open_dialog.hpp"
#include "platform/windows/shell/tray_icon.hpp"
#include "platform/windows/shell/win32_loop_timer.hpp"

namespace tovrin::windows_shell {

Result<app::TrayControl*> WindowsShellHandle::create_tray(const app::TrayDescription& tray, app::TrayEvents& events) {
  auto created = create_tray_icon(window_.handle(), tray, events);
  if (!created) return std::move(created).take_error();
  // Reached only on success, so a failed attempt keeps an earlier icon. The caller's pointer is
  // borrowed: it ends with remove_tray or the next successful create_tray.
  tray_ = std::move(*created);
  return tray_.get();
}

Result<void> WindowsShellHandle::notify(std::string_view title, std::string_view body, std::function<void()> clicked) {
  // A balloon belongs to the tray icon; without one there is nowhere to show it.
  if (!tray_) return Error{"No notification area: the tray icon does not exist."};
  return show_balloon(*tray_, title, body, std::move(clicked));
}

Result<std::optional<std::string>> WindowsShellHandle::choose_lua_file(const std::string& start_folder) {
  return windows_shell::choose_lua_file(window_.handle(), start_folder);
}

bool WindowsShellHandle::release_page() { return page_ != nullptr && page_->rest(); }

void WindowsShellHandle::restore_page() {
  if (page_ != nullptr) page_->wake();
}

// Only a resting page counts as not loaded; with no page at all the answer is true.
bool WindowsShellHandle::page_loaded() { return page_ == nullptr || !page_->resting(); }

void WindowsShellHandle::recover_page(app::PageFailure how) {
  if (page_ != nullptr) page_->recover(how);
}

void WindowsShellHandle::tell_page_sync_now() {
  // Without a page the request is dropped, not kept for a later one.
  if (page_ == nullptr) return;
  // A resting page is woken instead: it looks at the schedule as it wakes.
  if (page_->resting()) return page_->wake();
  page_->dispatch_bridge_event("sync-now");
}

std::unique_ptr<app::LoopTimer> WindowsShellHandle::make_timer() { return std::make_unique<Win32LoopTimer>(); }

}  // namespace tovrin::windows_shell
