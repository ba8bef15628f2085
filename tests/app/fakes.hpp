#pragma once

// Stand-ins for the desktop shell, so the application logic runs without a display:
// each records what was asked of it and can be told to fail.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/shell.hpp"
#include "core/services/app_paths.hpp"
#include "core/services/clock.hpp"

namespace tovrin::app::testing {

class FakeWindow final : public WindowControl {
 public:
  Result<void> show() override { return step("show"); }
  Result<void> hide() override { return step("hide"); }
  Result<void> restore() override { return step("restore"); }
  Result<void> focus_and_raise() override { return step("focus_and_raise"); }
  Result<bool> is_minimised() override {
    calls.push_back("is_minimised");
    if (failing.contains("is_minimised")) return Error{"is_minimised failed"};
    return minimised;
  }

  std::vector<std::string> calls;
  std::set<std::string> failing;  // operations that fail with "<name> failed"
  bool minimised = false;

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

  std::vector<std::pair<std::string, bool>> marks;
  std::optional<std::string> failure;
  bool host = true;
};

// An event loop the test turns by hand: posted work waits until run_posted().
// run_and_wait runs at once, as it does on the loop's own thread.
class FakeEventLoop final : public EventLoop {
 public:
  void post(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
  }
  void run_and_wait(const std::function<void()>& work) override { work(); }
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
  Result<void> notify(std::string_view title, std::string_view body) override {
    notifications.emplace_back(std::string(title), std::string(body));
    if (notify_failure) return Error{*notify_failure};
    return {};
  }
  Result<std::optional<std::string>> choose_lua_file(const std::string& start_folder) override {
    chooser_opened_at.push_back(start_folder);
    return chosen_file;
  }
  void request_exit(int status) override { exit_status = status; }

  WindowControl* window = nullptr;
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
  std::optional<std::string> notify_failure;
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::uint64_t now) : now_(now) {}
  std::uint64_t now_unix_seconds() override { return now_; }

 private:
  std::uint64_t now_;
};

// A fresh configuration folder per test, removed afterwards.
class TempConfigHome final : public AppPaths {
 public:
  TempConfigHome();
  ~TempConfigHome() override;
  TempConfigHome(const TempConfigHome&) = delete;
  TempConfigHome& operator=(const TempConfigHome&) = delete;

  Result<std::filesystem::path> config_home() override { return root_; }
  std::filesystem::path settings_file() const;
  void write_settings(const std::string& json) const;

 private:
  std::filesystem::path root_;
};

}  // namespace tovrin::app::testing
