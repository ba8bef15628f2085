#pragma once

// The page host on Windows: the bridge's window and the WebView2 view that shows its
// page, in a process of its own that the resident bridge starts and ends (with every
// process of the web view, which are in its job). What the bridge's events do and what
// the window tells back is the page host's side of the channel (app::PageHostSide);
// here are the Win32 window, the view and how its failures are taken.
//
// Everything here runs on the loop's thread, except the page's commands, which wait
// for their replies on the command thread (app::PageCommands).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/page/page_host_side.hpp"
#include "app/shell/loop_timer.hpp"
#include "core/result.hpp"
#include "platform/windows/shell/channel_argument.hpp"
#include "platform/windows/shell/channel_end.hpp"
#include "platform/windows/shell/environment_factory.hpp"
#include "platform/windows/shell/page_view.hpp"
#include "platform/windows/shell/win32_event_loop.hpp"
#include "platform/windows/shell/win32_main_window.hpp"
#include "platform/windows/shell/window_placement.hpp"

namespace tovrin::windows_shell {

struct PageHostSetup {
  ChannelHandles channel;
  // Where the window was in the page host before this one.
  std::optional<app::WindowGeometry> geometry;
  // Must outlive the page host.
  const EnvironmentFactory* factory = nullptr;
  std::wstring data_folder;
  // On the loop, once: the page host is to end with this status (the bridge said quit
  // or went, or the page cannot be shown here any more).
  std::function<void(int status)> quit;
  // The view's timers (Win32LoopTimers where empty).
  PageViewTimers timers;
};

// The window's content for the window is the page view, seen through the page host,
// which also tells the bridge where the window went: a page host that is killed says
// nothing more, and the next one opens where this one's window last was.
class PageHost final : public WindowContent, private app::PageHostWindow {
 public:
  // Takes the channel; the window is made hidden and the page starts building at once.
  // An error when the channel or the window cannot be made, or the runtime is missing.
  static Result<std::unique_ptr<PageHost>> create(Win32EventLoop& loop, PageHostSetup setup);
  ~PageHost() override;
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // Once the loop has ended: the page's commands still waiting for a reply are told
  // the bridge has gone. False when a command is still running even so.
  bool finish();
  HWND window() const { return window_->handle(); }

  void fit(const RECT& bounds) override;
  void focus() override;
  void window_moved() override;
  void shown(bool shown) override;

 private:
  PageHost(Win32EventLoop& loop, PageHostSetup setup);
  void show(const std::optional<std::string>& startup_id) override;
  void hide() override { (void)window_->hide(); }
  bool visible() override { return window_ && ::IsWindowVisible(window_->handle()); }
  std::optional<app::WindowGeometry> geometry() override;
  Result<std::optional<std::string>> choose_lua_file(const std::string& start_folder) override;
  void reload_page() override {
    if (page_) page_->reload();
  }
  void dispatch_page_event(std::string_view name) override {
    if (page_) page_->dispatch_page_event(name);
  }
  void end_loop(int status) override;
  app::WindowControl& control() override { return *window_; }

  void on_page_failed(ViewFailure how);
  // Once the window's messages of the moment have been handled: a drag moves it many
  // times, and only where it stays matters.
  void tell_geometry_soon();

  PageHostSetup setup_;
  Win32EventLoop& loop_;
  app::PageHostSide side_;
  std::unique_ptr<ChannelEnd> channel_;
  std::unique_ptr<Win32MainWindow> window_;
  std::unique_ptr<PageView> page_;
  bool opened_ = false;
  bool geometry_told_soon_ = false;
  // Cleared when the page host goes, so that work it posted finds nobody.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovrin::windows_shell
