#pragma once

// The bridge's pieces as the shell runs them: the command handler, the setup step,
// the window-event handler and the tray's handlers, over the services passed in.

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/background/background_notice.hpp"
#include "app/background/page_keeper.hpp"
#include "app/background/page_recovery.hpp"
#include "app/background/schedule_runner.hpp"
#include "app/background/sync_log.hpp"
#include "app/background/sync_notices.hpp"
#include "app/page/shell_file_chooser.hpp"
#include "app/shell/shell.hpp"
#include "app/shell/window_main_window.hpp"
#include "app/wiring/setup_step.hpp"
#include "app/wiring/shell_report.hpp"
#include "core/command_context.hpp"
#include "core/services/credential_store.hpp"
#include "core/services/file_watcher.hpp"
#include "core/services/page_activity.hpp"
#include "core/services/web_browser.hpp"

namespace tovrin::app {

struct BridgeServices {
  AppPaths& paths;
  CredentialStore& credentials;
  LaunchAtLogin& launch_at_login;
  Clock& clock;
  InstallLocations* install_locations = nullptr;
  FileWatcher* file_watcher = nullptr;    // null: a save of the game does not start a sync
  SystemReport* system_report = nullptr;  // null: the diagnostics do not know the system
  // The release feed's address (release_feed.hpp); empty: the bridge never asks.
  std::string release_feed = {};
};

class BridgeApplication final : private TrayEvents, private PageActivity, private WebBrowser {
 public:
  BridgeApplication(BridgeServices services, std::vector<std::string> arguments, std::ostream& diagnostics);

  BridgeApplication(const BridgeApplication&) = delete;
  BridgeApplication& operator=(const BridgeApplication&) = delete;

  std::string answer_command(std::string_view message);
  // The shell is kept from a successful setup until shell_ended.
  Result<void> setup(ShellHandle& shell);
  // run_shell has returned: the shell and what it owned are gone, and a later start
  // asking for the window (while a fatal error is shown, say) finds nothing to show.
  void shell_ended();
  void on_window_event(WindowEvent event, WindowControl& window);
  // A later start of the bridge asked for the window: shown, restored, focused, and the
  // launcher's start (startup_id, may be empty) completed.
  void bring_to_front(const std::string& startup_id);
  // On the event-loop thread: the page's commands are waiting for replies, or no more.
  void page_commands_busy(bool busy);
  // On the event-loop thread: the page is gone, and why.
  void page_failed(const PageFailure& failure);

 private:
  void window_hidden();
  void show_window();
  void syncing_changed(bool syncing, bool by_member) override;
  void saved_variables_read(std::uint64_t bytes) override;
  void sync_recorded(const SyncRecord& record) override;
  void download_failed(const std::string& message, DownloadFailure how) override;
  void download_written() override;
  void release_checked(const ReleaseCheckRecord& record) override;
  // On the command thread: the page's "open the release page", on the loop.
  Result<void> open(const std::string& url) override;
  // On the event-loop thread: the log line and, for a newer version, the notice.
  void tell_release_check(const ReleaseCheckRecord& record);
  // Runs work on the event-loop thread, unless the shell has ended (a report that
  // arrives as it ends is simply not acted on).
  template <class Work>
  void on_loop(Work&& work);
  // On the event-loop thread: the tooltip, the log and perhaps a notification.
  void tell_sync_result(const SyncRecord& record);
  void tell_download_failure(const std::string& message, DownloadFailure how);
  void set_tooltip(const std::string& text);
  void notify_member(std::string_view title, const std::string& body);
  // On the event-loop thread: the schedule runner found a due sync unanswered.
  void record_not_answered(std::string_view message);
  // On the event-loop thread: the page host's program could not be started.
  void page_cannot_start(const std::string& why);
  std::optional<std::uint64_t> seconds_until_due();
  // The SavedVariables path as the watcher takes it (trimmed); nothing when the
  // state cannot be read.
  std::optional<std::string> saved_variables_to_watch();
  // On the event-loop thread: watches path from now on (empty: nothing).
  void watch_saved_variables(const std::string& path);
  void activated() override;
  void menu_item_chosen(std::string_view item_id) override;

  BridgeServices services_;
  std::vector<std::string> arguments_;
  std::ostream& diagnostics_;

  // Set by the setup step; the shell outlives both.
  ShellHandle* shell_ = nullptr;
  TrayControl* tray_ = nullptr;
  std::unique_ptr<BridgeState> state_;
  std::optional<WindowMainWindow> main_window_;
  std::optional<ShellFileChooser> file_chooser_;
  std::optional<ShellReport> shell_report_;
  std::optional<CommandContext> commands_;
  std::optional<PageKeeper> page_keeper_;
  std::optional<PageRecovery> page_recovery_;
  std::optional<ScheduleRunner> schedule_runner_;
  std::optional<SyncLog> sync_log_;
  SyncFailureNotices failure_notices_;
  StaleDataNotices stale_data_;
  // Why the last download wrote nothing, while the add-on's data is stale.
  std::string stale_why_;
  // Whether the member can see the window: no notification then, the page says it.
  bool window_shown_ = true;
  // The path last handed to the watcher, on the loop.
  std::string watched_path_;
  BackgroundNotice background_notice_;
  // The member has been told that the page host cannot start, once a run.
  bool told_cannot_start_ = false;
};

}  // namespace tovrin::app
