#pragma once

// What a system gives the resident bridge: its loop and timers, the tray and its
// notices, starting the page host's program with its channel, and letting the page
// host bring its window to the front. Everything else the resident bridge does is the
// same on every system (ResidentShell, run_resident).

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "app/page/page_host_process.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/event_loop.hpp"
#include "app/shell/loop_timer.hpp"
#include "app/shell/tray_control.hpp"
#include "app/shell/tray_description.hpp"
#include "core/result.hpp"

namespace tovrin::app {

class ResidentDesktop {
 public:
  virtual ~ResidentDesktop() = default;

  virtual Desktop desktop() const = 0;
  virtual EventLoop& event_loop() = 0;
  // Runs the loop until quit_loop.
  virtual void run_loop() = 0;
  // Runs the loop until done says so: the wait for the answer to a modal dialog,
  // during which everything else goes on.
  virtual void run_loop_until(const std::function<bool()>& done) = 0;
  virtual void quit_loop() = 0;
  virtual std::unique_ptr<LoopTimer> make_timer() = 0;

  // Puts the icon in the notification area; it stays until remove_tray.
  virtual Result<TrayControl*> create_tray(const TrayDescription& tray, TrayEvents& events) = 0;
  // Before the loop goes, so that the icon leaves the notification area first.
  virtual void remove_tray() = 0;
  // A desktop notification; clicked (may be empty) runs on the loop when the member
  // clicks it.
  virtual Result<void> notify(std::string_view title, std::string_view body, std::function<void()> clicked) = 0;
  // The same with the label of the click's action, where the desktop shows one.
  virtual Result<void> notify_with_action(std::string_view title, std::string_view body, std::string_view action,
                                          std::function<void()> clicked) = 0;
  // Hands url to the desktop's default web browser (the page of a new release); the
  // error says why none could be started.
  virtual Result<void> open_in_browser(const std::string& url) = 0;

  // Starts the page host's program with its channel.
  virtual StartPageHostChild page_host_starter() = 0;
  // Just before the page host is told to show the window: it may bring the window to
  // the front, as this process may (the member clicked its icon, or a later start
  // handed over to it).
  virtual void let_take_foreground(std::uint64_t page_host_process_id) = 0;
};

}  // namespace tovrin::app
