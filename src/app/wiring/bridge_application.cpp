#include "app/wiring/bridge_application.hpp"

#include <string>
#include <utility>

#include "app/background/release_notice.hpp"
#include "app/page/command_envelope.hpp"
#include "app/shell/tray_description.hpp"
#include "app/shell/window_events.hpp"
#include "app/wiring/tray_handlers.hpp"
#include "core/file_io.hpp"
#include "core/game_save_sync.hpp"
#include "core/saved_variables_path.hpp"
#include "core/status.hpp"
#include "core/text.hpp"

namespace tovrin::app {
namespace {

// The game writes the file in pieces: a save counts once the file has rested this long.
constexpr std::chrono::seconds kGameSaveQuiet{10};

std::string pause_text(std::chrono::milliseconds pause) {
  if (pause.count() % 1000 == 0) return std::to_string(pause.count() / 1000) + " s";
  return std::to_string(pause.count()) + " ms";
}

}  // namespace

template <class Work>
void BridgeApplication::on_loop(Work&& work) {
  if (shell_ != nullptr) shell_->event_loop().post(std::forward<Work>(work));
}

BridgeApplication::BridgeApplication(BridgeServices services, std::vector<std::string> arguments,
                                     std::ostream& diagnostics)
    : services_(services), arguments_(std::move(arguments)), diagnostics_(diagnostics) {}

std::string BridgeApplication::answer_command(std::string_view message) {
  // The shell delivers no command before the setup step has succeeded; this only
  // guards against a shell that would.
  if (!commands_) return failure_envelope("Tovrin Bridge is still starting.");
  std::string reply = answer_command_message(*commands_, message);
  // A command may have moved the schedule (an interval, a result, a setting), or set a
  // new SavedVariables path, watched from now on. Both live on the loop; commands run
  // on more than one thread (the file dialog's apart).
  on_loop([this] {
    if (schedule_runner_) schedule_runner_->schedule_changed();
    if (services_.file_watcher == nullptr) return;
    if (auto path = saved_variables_to_watch(); path && *path != watched_path_) {
      watched_path_ = *path;
      watch_saved_variables(watched_path_);
    }
  });
  return reply;
}

std::optional<std::string> BridgeApplication::saved_variables_to_watch() {
  auto setting = copy_saved_variables_path(*state_);
  if (!setting) return std::nullopt;
  return std::string(text::trim(*setting));
}

void BridgeApplication::watch_saved_variables(const std::string& path) {
  const bool usable = check_saved_variables_path_has_no_nul(path).ok();
  services_.file_watcher->watch(usable ? file_io::path_from_utf8(path) : std::filesystem::path(), kGameSaveQuiet,
                                [this] {
                                  // The sync falls due now, and runs at once.
                                  (void)note_game_save(*state_, services_.clock);
                                  if (schedule_runner_) schedule_runner_->schedule_changed();
                                });
}

Result<void> BridgeApplication::setup(ShellHandle& shell) {
  auto outcome =
      run_setup_step(shell, {services_.paths, services_.clock, services_.launch_at_login}, arguments_, *this);
  if (!outcome) return std::move(outcome).take_error();
  shell_ = &shell;
  state_ = std::move(outcome->state);
  tray_ = outcome->tray;
  if (WindowControl* window = shell.main_window())
    main_window_.emplace(*window, shell.event_loop(), [this] { window_hidden(); });
  file_chooser_.emplace(shell);
  shell_report_.emplace(shell, tray_);
  sync_log_.emplace(SyncLog::in_state_home(services_.paths));
  commands_.emplace(CommandContext{*state_, services_.clock, services_.credentials, services_.launch_at_login,
                                   main_window_ ? &*main_window_ : nullptr, services_.install_locations,
                                   &*file_chooser_, this, services_.system_report, &*shell_report_, sync_log_->file(),
                                   this});
  (void)state_->locked([this](StateData& data) -> Result<void> {
    data.release_feed = services_.release_feed;
    return {};
  });
  page_keeper_.emplace(shell, services_.clock, [this] { return seconds_until_due(); });
  page_recovery_.emplace(shell, services_.clock, [this](std::chrono::milliseconds pause) {
    if (sync_log_) {
      sync_log_->page_event(services_.clock.now_unix_seconds(),
                            "The page is loaded again after a pause of " + pause_text(pause) + ".");
    }
  });
  schedule_runner_.emplace(shell, services_.clock,
                           ScheduleRunnerHooks{
                               [this] { return seconds_until_due(); },
                               [this] {
                                 // A folder replaced without a sign to the watcher is
                                 // watched again from this sync on.
                                 if (services_.file_watcher != nullptr) services_.file_watcher->look_again();
                                 if (page_keeper_) page_keeper_->sync_due();
                               },
                               [this](std::string_view message) { record_not_answered(message); },
                               [this] {
                                 if (page_keeper_) page_keeper_->sync_done();
                               },
                           });
  if (services_.file_watcher != nullptr) {
    watched_path_ = saved_variables_to_watch().value_or("");
    watch_saved_variables(watched_path_);
  }
  // The last sync an earlier run remembered is the tray's to tell until this run has
  // one of its own.
  auto remembered = state_->locked(
      [](StateData& data) -> Result<std::optional<std::uint64_t>> { return data.last_update_unix_seconds; });
  if (remembered && *remembered)
    set_tooltip(sync_tooltip(SyncRecord{true, "", **remembered, SyncReason::Ok}, services_.clock.now_unix_seconds()));
  if (outcome->hidden) window_hidden();
  schedule_runner_->schedule_changed();
  return {};
}

std::optional<std::uint64_t> BridgeApplication::seconds_until_due() {
  auto until = state_->locked([&](StateData& data) -> Result<std::uint64_t> {
    return data.schedule.seconds_until_due(read_moment(services_.clock));
  });
  if (!until) return std::nullopt;
  return *until;
}

void BridgeApplication::record_not_answered(std::string_view message) {
  if (commands_) (void)record_sync_result(*commands_, false, std::string(message), SyncReason::NotRun);
  // Whatever the page was doing has not come back: it is loaded afresh, in a new web
  // process, for the retry.
  if (page_keeper_) page_keeper_->page_gone();
  if (shell_ != nullptr && shell_->page_loaded() && !(page_recovery_ && page_recovery_->waiting())) {
    shell_->recover_page();
  }
}

void BridgeApplication::shell_ended() {
  // What the shell owned goes with it; the loop no longer runs posted work.
  schedule_runner_.reset();
  page_recovery_.reset();
  page_keeper_.reset();
  file_chooser_.reset();
  shell_report_.reset();
  tray_ = nullptr;
  shell_ = nullptr;
}

void BridgeApplication::on_window_event(WindowEvent event, WindowControl& window) {
  if (handle_window_event(event, window, diagnostics_)) window_hidden();
}

void BridgeApplication::window_hidden() {
  window_shown_ = false;
  if (shell_ != nullptr) background_notice_.window_hidden(*shell_, tray_, diagnostics_);
  if (page_keeper_) page_keeper_->window_hidden();
}

void BridgeApplication::show_window() {
  if (shell_ == nullptr) return;
  window_shown_ = true;
  // The page first, so that the window opens on it loading as at start-up.
  if (page_recovery_) page_recovery_->window_to_be_shown();
  if (page_keeper_) page_keeper_->window_to_be_shown();
  if (auto shown = show_main_window(shell_->main_window()); !shown) {
    diagnostics_ << "Could not show bridge window: " << shown.error() << std::endl;
  }
}

void BridgeApplication::bring_to_front(const std::string& startup_id) {
  if (shell_ != nullptr && !startup_id.empty()) shell_->startup_to_complete(startup_id);
  show_window();
}

void BridgeApplication::activated() { show_window(); }

void BridgeApplication::page_commands_busy(bool busy) {
  if (page_keeper_) page_keeper_->page_commands_busy(busy);
}

void BridgeApplication::page_failed(const PageFailure& failure) {
  if (failure.loss == PageLoss::CannotStart) return page_cannot_start(failure.detail);
  if (!page_recovery_) return;
  const auto pause = page_recovery_->page_failed();
  if (page_keeper_) page_keeper_->page_gone();
  if (!sync_log_) return;
  const std::string again = "the page is loaded again in " + pause_text(pause) + ".";
  std::string what;
  switch (failure.loss) {
    case PageLoss::NotLoaded:
      what = "The page did not load (" + text::plain_line(failure.detail) + "); " + again;
      break;
    case PageLoss::NotAnswering:
      what = "The page host did not answer and was ended; " + again;
      break;
    case PageLoss::ProcessEnded:
    case PageLoss::CannotStart:
      what = "The page's web process ended; " + again;
      break;
  }
  sync_log_->page_event(services_.clock.now_unix_seconds(), what);
}

void BridgeApplication::page_cannot_start(const std::string& why) {
  // Trying again on a timer would only fail again: the program is missing or broken
  // until the member reinstalls. It is tried again when the page is next needed.
  if (page_keeper_) page_keeper_->page_cannot_start();
  const std::string told = text::plain_line(why) + " (" + std::string(kReinstallText) + ")";
  if (sync_log_)
    sync_log_->page_event(services_.clock.now_unix_seconds(), "The page host could not be started: " + told);
  set_tooltip(told);
  if (told_cannot_start_) return;
  told_cannot_start_ = true;
  notify_member(kCannotShowTitle, told);
}

void BridgeApplication::sync_recorded(const SyncRecord& record) {
  on_loop([this, record] {
    tell_sync_result(record);
    if (schedule_runner_) schedule_runner_->sync_recorded();
  });
}

void BridgeApplication::download_failed(const std::string& message, DownloadFailure how) {
  on_loop([this, message, how] { tell_download_failure(message, how); });
}

void BridgeApplication::download_written() {
  on_loop([this] { stale_data_.download_written(); });
}

void BridgeApplication::release_checked(const ReleaseCheckRecord& record) {
  on_loop([this, record] { tell_release_check(record); });
}

void BridgeApplication::tell_release_check(const ReleaseCheckRecord& record) {
  if (shell_ == nullptr) return;
  if (!record.failure.empty()) {
    if (sync_log_) sync_log_->release_event(record.at_unix_seconds, record.failure);
    return;
  }
  if (!record.to_announce) return;
  const Release release = *record.to_announce;
  if (sync_log_) sync_log_->release_event(record.at_unix_seconds, release_log_line(release));
  // Told whether or not the window shows: the page's line is easily missed, and the
  // core tells each version once.
  auto shown = shell_->notify_with_action(
      release_notice_title(release), kReleaseNoticeBody, kReleaseNoticeAction, [this, url = release.url] {
        if (shell_ == nullptr) return;
        if (auto opened = shell_->open_in_browser(url); !opened) {
          diagnostics_ << "Could not open the release page: " << opened.error() << std::endl;
        }
      });
  if (!shown) diagnostics_ << "Could not show notification: " << shown.error() << std::endl;
}

Result<void> BridgeApplication::open(const std::string& url) {
  Result<void> opened = Error{"Tovrin Bridge is ending."};
  if (shell_ == nullptr) return opened;
  shell_->event_loop().run_and_wait([&] {
    if (shell_ != nullptr) opened = shell_->open_in_browser(url);
  });
  return opened;
}

void BridgeApplication::saved_variables_read(std::uint64_t bytes) {
  on_loop([this, bytes] {
    if (schedule_runner_) schedule_runner_->file_read(bytes);
  });
}

void BridgeApplication::syncing_changed(bool syncing, bool) {
  // The report is queued ahead of the command's reply, so the keeper hears of it first.
  on_loop([this, syncing] {
    if (page_keeper_) page_keeper_->page_syncing(syncing);
    if (syncing && schedule_runner_) schedule_runner_->sync_started();
  });
}

void BridgeApplication::tell_sync_result(const SyncRecord& record) {
  if (shell_ == nullptr) return;
  if (sync_log_) sync_log_->sync_recorded(record);
  // A good upload does not make stale data fresh: only a written data file does.
  set_tooltip(record.ok && stale_data_.stale() ? stale_data_tooltip(stale_why_)
                                               : sync_tooltip(record, services_.clock.now_unix_seconds()));
  if (failure_notices_.should_notify(record, window_shown_)) notify_member(kSyncFailedTitle, record.message);
}

void BridgeApplication::tell_download_failure(const std::string& message, DownloadFailure how) {
  if (sync_log_) sync_log_->download_failed(services_.clock.now_unix_seconds(), message, how);
  const bool worth_telling = stale_data_.download_failed(how);
  if (!stale_data_.stale()) return;
  stale_why_ = message;
  set_tooltip(stale_data_tooltip(message));
  if (worth_telling && !window_shown_) notify_member(kDataStaleTitle, message);
}

// Tooltips and notices quote outside texts (a website's words, a path): each is shown
// as one plain line, so that nothing it holds can change how it reads.
void BridgeApplication::set_tooltip(const std::string& text) {
  if (tray_ == nullptr) return;
  if (auto set = tray_->set_tooltip(text::plain_line(text)); !set) {
    diagnostics_ << "Could not change the tray icon's tooltip: " << set.error() << std::endl;
  }
}

void BridgeApplication::notify_member(std::string_view title, const std::string& body) {
  if (shell_ == nullptr) return;
  if (auto shown = shell_->notify(title, text::plain_line(body), [this] { show_window(); }); !shown) {
    diagnostics_ << "Could not show notification: " << shown.error() << std::endl;
  }
}

void BridgeApplication::menu_item_chosen(std::string_view item_id) {
  if (item_id == tray_item::kShow) return show_window();
  if (shell_ != nullptr && tray_ != nullptr) {
    handle_tray_menu_item(item_id, *shell_, *tray_, services_.launch_at_login, diagnostics_);
  }
}

}  // namespace tovrin::app
