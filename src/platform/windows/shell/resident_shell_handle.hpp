#pragma once

// The resident bridge on Windows as the bridge's logic reaches it (app::ShellHandle):
// the page host's window and page (app::PageHostShell) on the thread's message loop,
// with the tray, its balloons and the timers.

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string_view>

#include "app/page/page_commands.hpp"
#include "app/page/page_host_shell.hpp"
#include "platform/windows/shell/win32_event_loop.hpp"

namespace tovrin::windows_shell {

class ResidentShell final : public app::PageHostShell {
 public:
  // page_host is the page host's program; hooks must outlive the shell.
  ResidentShell(Win32EventLoop& loop, app::PageCommands& commands, const std::filesystem::path& page_host,
                const app::ShellHooks& hooks, std::ostream& diagnostics);

  app::EventLoop& event_loop() override { return loop_; }
  app::Desktop desktop() override { return app::Desktop::Windows; }
  Result<app::TrayControl*> create_tray(const app::TrayDescription& tray, app::TrayEvents& events) override;
  Result<void> notify(std::string_view title, std::string_view body, std::function<void()> clicked) override;
  std::unique_ptr<app::LoopTimer> make_timer() override;

  DWORD page_host_pid() const { return static_cast<DWORD>(page_host_process_id()); }
  // Before the loop goes, so that the icon leaves the notification area first.
  void remove_tray() { tray_.reset(); }

 protected:
  void run_loop_until(const std::function<bool()>& done) override { loop_.run_until(done); }
  void quit_loop(int status) override { loop_.quit(status); }
  // This process may bring a window to the front (the member clicked its icon, or a
  // second start handed over to it); the page host may only when allowed to.
  void before_show(std::uint64_t page_host_process_id) override {
    ::AllowSetForegroundWindow(static_cast<DWORD>(page_host_process_id));
  }

 private:
  Win32EventLoop& loop_;
  std::unique_ptr<app::TrayControl> tray_;
};

}  // namespace tovrin::windows_shell
