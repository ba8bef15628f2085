/*
 * Carries out the resident bridge's desktop calls by handing them to GLib, the tray, the notifier
 * and the page host helpers. Both ways of running the loop serve GLib's default context, so
 * sources attached there are dispatched under either.
 */
#include "platform/linux/shell/resident_desktop.hpp"

#include <utility>

#include "platform/linux/shell/glib_loop_timer.hpp"
#include "platform/linux/shell/open_in_browser.hpp"
#include "platform/linux/shell/page_host_child.hpp"

namespace tovrin::linux_shell {

LinuxDesktop::LinuxDesktop(std::filesystem::path page_host)
    : page_host_(std::move(page_host)), main_loop_(g_main_loop_new(nullptr, FALSE)) {}

LinuxDesktop::~LinuxDesktop() {
  tray_.reset();
  g_main_loop_unref(main_loop_);
}

void LinuxDesktop::run_loop() { g_main_loop_run(main_loop_); }

// The condition is tested before each blocking iteration, so a change to it is noticed only after
// some source has been dispatched. quit_loop() does not end this wait.
void LinuxDesktop::run_loop_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

void LinuxDesktop::quit_loop() { g_main_loop_quit(main_loop_); }

std::unique_ptr<app::LoopTimer> LinuxDesktop::make_timer() { return std::make_unique<GlibLoopTimer>(); }

// The caller borrows the pointer: it dies with remove_tray(), a later successful create_tray() or
// this object. A failed creation leaves an earlier tray in place.
Result<app::TrayControl*> LinuxDesktop::create_tray(const app::TrayDescription& tray, app::TrayEvents& events) {
  auto created = LinuxTray::create(tray, events);
  if (!created) return std::move(created).take_error();
  tray_ = std::move(*created);
  return static_cast<app::TrayControl*>(tray_.get());
}

Result<void> LinuxDesktop::notify(std::string_view title, std::string_view body, std::function<void()> clicked) {
  return notifier_.send(title, body, std::move(clicked));
}

Result<void> LinuxDesktop::notify_with_action(std::string_view title, std::string_view body, std::string_view action,
                                              std::function<void()> clicked) {
  return notifier_.send(title, body, std::move(clicked), action);
}

// Without the qualification the member's own name would be found first and call itself forever.
Result<void> LinuxDesktop::open_in_browser(const std::string& url) { return linux_shell::open_in_browser(url); }

app::StartPageHostChild LinuxDesktop::page_host_starter() { return linux_shell::page_host_starter(page_host_); }

}  // namespace tovrin::linux_shell
