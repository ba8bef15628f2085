/*
 * Appends one line per sync result, page event or failed download to a log file, keeping one older
 * file beside it. The public methods choose the outcome word, and append does the formatting,
 * rotation and writing. File errors are not reported to the caller.
 */
#include "app/sync_log.hpp"

#include <fstream>
#include <string>
#include <system_error>

#include "app/local_time.hpp"
#include "core/identity.hpp"

namespace tovrin::app {
namespace {

// One record, one line: line breaks and other control characters in a message (a
// website's text passed on) become spaces.
std::string one_line(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative
    // there and be turned into spaces.
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = ' ';
  }
  return line;
}

}  // namespace

SyncLog SyncLog::in_state_home(AppPaths& paths) {
  auto home = paths.state_home();
  // Without a file the log still takes every call, and append drops the record.
  if (!home) return SyncLog(std::nullopt);
  return SyncLog(*home / std::string(identity::kAppId) / "sync.log");
}

SyncLog::SyncLog(std::optional<std::filesystem::path> file, std::uintmax_t rotate_at)
    : file_(std::move(file)), rotate_at_(rotate_at) {}

void SyncLog::sync_recorded(const SyncRecord& record) {
  if (record.ok) return append(record.at_unix_seconds, "ok", record.message);
  // These two reasons are logged as "not-run", every other one as "failed", each followed by the
  // reason's code.
  const bool not_run = record.reason == SyncReason::NoToken || record.reason == SyncReason::NotRun;
  append(record.at_unix_seconds, std::string(not_run ? "not-run " : "failed ") + std::string(reason_code(record.reason)),
         record.message);
}

void SyncLog::page_event(std::uint64_t at_unix_seconds, std::string_view what) {
  append(at_unix_seconds, "page", what);
}

void SyncLog::download_failed(std::uint64_t at_unix_seconds, std::string_view why, DownloadFailure how) {
  append(at_unix_seconds, how == DownloadFailure::NoData ? "no-data" : "download-failed", why);
}

void SyncLog::append(std::uint64_t at_unix_seconds, std::string_view outcome, std::string_view message) {
  if (!file_) return;
  const std::string line =
      iso8601(to_local_time(at_unix_seconds)) + " " + std::string(outcome) + " " + one_line(message) + "\n";
  std::error_code error;
  std::filesystem::create_directories(file_->parent_path(), error);
  const auto size = std::filesystem::file_size(*file_, error);
  // A missing file sets error, so nothing is rotated. With a limit of 1000, a 950-byte file still
  // takes a 50-byte line, but a 51-byte line moves it to ".1" first.
  if (!error && size + line.size() > rotate_at_) {
    auto old = *file_;
    old += ".1";
    // Removed first: a rename over an existing file is not allowed everywhere.
    std::filesystem::remove(old, error);
    std::filesystem::rename(*file_, old, error);
  }
  // Append mode creates the file when it is missing, as after a rotation, and otherwise adds to
  // its end.
  std::ofstream out(*file_, std::ios::binary | std::ios::app);
  out << line;
}

}  // namespace tovrin::app
