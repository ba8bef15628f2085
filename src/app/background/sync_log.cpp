#include "app/background/sync_log.hpp"

#include <string>

#include "app/background/local_time.hpp"
#include "core/file_io.hpp"
#include "core/identity.hpp"
#include "core/text.hpp"

namespace tovrin::app {

SyncLog SyncLog::in_state_home(AppPaths& paths) {
  auto home = paths.state_home();
  if (!home) return SyncLog(std::nullopt);
  return SyncLog(*home / std::string(identity::kAppId) / "sync.log");
}

SyncLog::SyncLog(std::optional<std::filesystem::path> file, std::uintmax_t rotate_at)
    : file_(std::move(file)), rotate_at_(rotate_at) {}

void SyncLog::sync_recorded(const SyncRecord& record) {
  if (record.ok) return append(record.at_unix_seconds, "ok", record.message);
  const bool not_run = record.reason == SyncReason::NoToken || record.reason == SyncReason::NotRun;
  append(record.at_unix_seconds,
         std::string(not_run ? "not-run " : "failed ") + std::string(reason_code(record.reason)), record.message);
}

void SyncLog::page_event(std::uint64_t at_unix_seconds, std::string_view what) {
  append(at_unix_seconds, "page", what);
}

void SyncLog::release_event(std::uint64_t at_unix_seconds, std::string_view what) {
  append(at_unix_seconds, "release", what);
}

void SyncLog::download_failed(std::uint64_t at_unix_seconds, std::string_view why, DownloadFailure how) {
  append(at_unix_seconds, how == DownloadFailure::NoData ? "no-data" : "download-failed", why);
}

// One record, one line: the message (a website's text passed on, a path) as a plain
// line, so that no character in it can break the line or forge another.
void SyncLog::append(std::uint64_t at_unix_seconds, std::string_view outcome, std::string_view message) {
  if (!file_) return;
  const std::string line =
      iso8601(to_local_time(at_unix_seconds)) + " " + std::string(outcome) + " " + text::plain_line(message) + "\n";
  // Each step may fail on its own (a folder that cannot be made, a log locked
  // elsewhere); the line is then lost, and nothing else.
  (void)file_io::create_directories(file_->parent_path());
  if (const auto info = file_io::stat_file(*file_); info && info->stamp.size + line.size() > rotate_at_) {
    auto old = *file_;
    old += ".1";
    (void)file_io::move_file(*file_, old);
  }
  (void)file_io::append_file(*file_, line);
}

}  // namespace tovrin::app
