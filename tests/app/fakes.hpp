#pragma once

// Stand-ins for the desktop shell, so the application logic runs without a display:
// each records what was asked of it and can be told to fail.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/shell/shell.hpp"
#include "core/services/app_paths.hpp"
#include "core/services/clock.hpp"
#include "core/services/file_watcher.hpp"

namespace tovrin::app::testing {

class FakeWindow final : public WindowControl {
 public:
  Result<void> show() override { return step("show"); }
  Result<void> hide() override { return step("hide"); }
  Result<void> restore() override { return step("restore"); }
  Result<void> focus_and_raise() override { return step("focus_and_raise"); }
  Result<bool> is_minimized() override {
    calls.push_back("is_minimized");
    if (failing.contains("is_minimized")) return Error{"is_minimized failed"};
    return minimized;
  }

  std::vector<std::string> calls;
  std::set<std::string> failing;  // operations that fail with "<name> failed"
  bool minimized = false;

 private:
  Result<void> step(const std::string& name) {
    calls.push_back(name);
    if (failing.contains(name)) return Error{name + " failed"};
    return {};
  }
};

class FakeTray final : public TrayControl {
 public:
  Result<void> set_checked(std::string_view item_id, bool checked) override {
    marks.emplace_back(std::string(item_id), checked);
    if (failure) return Error{*failure};
    return {};
  }
  bool has_host() override { return host; }
  Result<void> set_tooltip(std::string_view text) override {
    tooltips.emplace_back(text);
    return {};
  }

  std::vector<std::pair<std::string, bool>> marks;
  std::vector<std::string> tooltips;
  std::optional<std::string> failure;
  bool host = true;
};

// An event loop the test turns by hand: posted work waits until run_posted().
// Every thread counts as the loop's, so run_and_wait runs work at once.
class FakeEventLoop final : public EventLoop {
 public:
  void post(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
  }
  bool on_loop_thread() const override { return true; }
  // Runs what was posted so far, in order; returns how many ran.
  std::size_t run_posted() {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard lock(mutex_);
      work.swap(posted_);
    }
    for (auto& w : work) w();
    return work.size();
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> posted_;
};

// The shell's timers, fired by the test: each start replaces the pending run, as the
// real timer's does. pending is the first timer made (the one piece a test drives);
// timers made after it wait in later_timers.
struct FakeTimers {
  struct Pending {
    std::chrono::milliseconds delay;
    std::function<void()> fire;
    std::uint64_t started_at = 0;  // the clock's time when it was started, if one is set
  };
  std::optional<Pending> pending;
  std::vector<std::unique_ptr<std::optional<Pending>>> later_timers;
  std::size_t made = 0;
  std::size_t started = 0;
  Clock* clock = nullptr;
  // A timer may outlive the shell that made it (a test's shell declared after its
  // application); it then leaves the slots it no longer has alone.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  FakeTimers() = default;
  FakeTimers(const FakeTimers&) = delete;
  FakeTimers& operator=(const FakeTimers&) = delete;
  ~FakeTimers() { *alive = false; }
};

class FakeTimer final : public LoopTimer {
 public:
  explicit FakeTimer(FakeTimers& timers) : timers_(timers), slot_(slot_of(timers)), alive_(timers.alive) {}
  ~FakeTimer() override {
    if (*alive_) cancel();
  }
  void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
    if (!*alive_) return;
    ++timers_.started;
    slot_ = FakeTimers::Pending{delay, std::move(fire), timers_.clock ? timers_.clock->steady_seconds() : 0};
  }
  void cancel() override {
    if (*alive_) slot_.reset();
  }

 private:
  static std::optional<FakeTimers::Pending>& slot_of(FakeTimers& timers) {
    if (timers.made++ == 0) return timers.pending;
    timers.later_timers.push_back(std::make_unique<std::optional<FakeTimers::Pending>>());
    return *timers.later_timers.back();
  }

  FakeTimers& timers_;
  std::optional<FakeTimers::Pending>& slot_;
  std::shared_ptr<bool> alive_;
};

class FakeShell final : public ShellHandle {
 public:
  WindowControl* main_window() override { return window; }
  EventLoop& event_loop() override { return loop; }
  Desktop desktop() override { return desktop_kind; }
  Result<TrayControl*> create_tray(const TrayDescription& description, TrayEvents& events) override {
    if (tray_failure) return Error{*tray_failure};
    created_tray = description;
    tray_events = &events;
    return static_cast<TrayControl*>(&tray);
  }
  Result<void> notify(std::string_view title, std::string_view body, std::function<void()> clicked) override {
    notifications.emplace_back(std::string(title), std::string(body));
    notification_clicks.push_back(std::move(clicked));
    if (notify_failure) return Error{*notify_failure};
    return {};
  }
  Result<void> notify_with_action(std::string_view title, std::string_view body, std::string_view action,
                                  std::function<void()> clicked) override {
    action_labels.emplace_back(action);
    return notify(title, body, std::move(clicked));
  }
  Result<void> open_in_browser(const std::string& url) override {
    opened_in_browser.push_back(url);
    return {};
  }
  Result<std::optional<std::string>> choose_lua_file(const std::string& start_folder) override {
    chooser_opened_at.push_back(start_folder);
    return chosen_file;
  }
  void request_exit(int status) override { exit_status = status; }
  void release_page() override {
    page_steps.push_back("release");
    page_is_loaded = false;
  }
  void restore_page() override {
    page_steps.push_back("restore");
    page_is_loaded = !page_host_cannot_start;
  }
  bool page_loaded() override { return page_is_loaded; }
  bool page_host_running() const override { return page_is_loaded; }
  void tell_page_sync_now() override { page_steps.push_back("sync now"); }
  void recover_page() override {
    page_steps.push_back("reload");
    page_is_loaded = true;
  }
  void startup_to_complete(const std::string& startup_id) override { startup_ids.push_back(startup_id); }
  std::unique_ptr<LoopTimer> make_timer() override { return std::make_unique<FakeTimer>(timers); }

  WindowControl* window = nullptr;
  bool page_is_loaded = true;
  // Every start of a page host fails (its program is missing).
  bool page_host_cannot_start = false;
  std::vector<std::string> startup_ids;
  std::vector<std::string> page_steps;
  FakeTimers timers;
  std::vector<std::string> chooser_opened_at;
  std::optional<std::string> chosen_file;
  FakeEventLoop loop;
  Desktop desktop_kind = Desktop::Windows;
  FakeTray tray;
  std::optional<std::string> tray_failure;
  std::optional<TrayDescription> created_tray;
  TrayEvents* tray_events = nullptr;
  std::optional<int> exit_status;
  std::vector<std::pair<std::string, std::string>> notifications;
  std::vector<std::function<void()>> notification_clicks;
  std::optional<std::string> notify_failure;
  std::vector<std::string> opened_in_browser;
  std::vector<std::string> action_labels;  // of notify_with_action
};

// Records the watches asked of it and each look again; reports no save of its own.
class FakeFileWatcher final : public FileWatcher {
 public:
  void watch(const std::filesystem::path& path, std::chrono::milliseconds, std::function<void()>) override {
    watched.push_back(path);
  }
  void look_again() override { ++looks; }

  std::vector<std::filesystem::path> watched;
  int looks = 0;
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::uint64_t now) : now_(now) {}
  std::uint64_t now_unix_seconds() override { return now_; }

 private:
  std::uint64_t now_;
};

// A clock the test moves.
class SettableClock final : public Clock {
 public:
  explicit SettableClock(std::uint64_t start) : now(start) {}
  std::uint64_t now_unix_seconds() override { return now; }
  // Moving now moves the steady clock with it; step_wall moves only the wall clock.
  std::uint64_t steady_seconds() override { return now + steady_offset; }
  void step_wall(std::int64_t seconds) {
    now = static_cast<std::uint64_t>(static_cast<std::int64_t>(now) + seconds);
    steady_offset -= static_cast<std::uint64_t>(seconds);
  }
  std::uint64_t now;
  std::uint64_t steady_offset = 0;  // wraps; only the sum counts
};

// A fresh configuration folder per test, removed afterwards.
class TempConfigHome final : public AppPaths {
 public:
  TempConfigHome();
  ~TempConfigHome() override;
  TempConfigHome(const TempConfigHome&) = delete;
  TempConfigHome& operator=(const TempConfigHome&) = delete;

  Result<std::filesystem::path> config_home() override { return root_; }
  Result<std::filesystem::path> state_home() override { return root_ / "state"; }
  std::filesystem::path settings_file() const;
  void write_settings(const std::string& json) const;

 private:
  std::filesystem::path root_;
};

}  // namespace tovrin::app::testing
