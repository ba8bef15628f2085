/*
 * Builds the diagnostics text from copied state and from files read on the spot. get_diagnostics
 * copies what it needs under the state lock, asks the launch and credential services after
 * releasing it, then hands one Lines object from helper to helper, so the order of those calls is
 * the order of the report. Each helper turns a missing or failed source into a line of its own
 * instead of stopping. Text goes through without_secret on its way into Lines and again in finish,
 * which has to be the last call.
 */
#include "core/diagnostics.hpp"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/build_target.hpp"
#include "core/file_io.hpp"
#include "core/identity.hpp"
#include "core/status.hpp"
#include "core/sync_memory.hpp"
#include "core/text.hpp"
#include "core/utc_time.hpp"

namespace tovrin {
namespace {

// What the report needs of the shared state, copied under the lock.
struct Snapshot {
  BridgeStatus status;
  // Empty when the bridge has no folder for its state; add_recorded then says so without touching
  // the disk.
  std::optional<std::filesystem::path> memory_file;
};

// The lines, each value made one plain line. The token is taken out of every value
// before that (a token with runs of white space would no longer match after), and
// out of the whole report at the end.
class Lines {
 public:
  explicit Lines(std::string_view token) : token_(token) {}
  void add(std::string_view name, std::string_view value) {
    text_ += std::string(name) + ": " + text::plain_line(without_secret(value, token_)) + "\n";
  }
  void add_raw_line(std::string_view line) { text_ += "  " + text::plain_line(without_secret(line, token_)) + "\n"; }
  std::string finish() && {
    // The last guard: whatever a line's making did, the token's text is not in it.
    std::string report = without_secret(text_, token_);
    // Making a line plain can change the white space inside a token, so its plain form is searched
    // for as well. This also catches a token that was already flattened in the source text, which
    // the exact search misses.
    return without_secret(report, text::plain_line(token_));
  }

 private:
  // A view, not a copy: the string given to the constructor must outlive this object, up to and
  // including finish.
  std::string_view token_;
  std::string text_;
};

std::string path_text(const std::filesystem::path& path) { return file_io::path_to_utf8(path); }

// A value of white space alone counts as absent; any other is returned untrimmed.
std::string or_none(std::string_view value, std::string_view none = "none") {
  return text::trim(value).empty() ? std::string(none) : std::string(value);
}

std::string yes_no(bool value) { return value ? "yes" : "no"; }

std::string time_or(const std::optional<std::uint64_t>& at, std::string_view none) {
  return at ? utc_iso8601(*at) : std::string(none);
}

// The error_code overload does not throw; a query that fails gives false.
bool file_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(file_io::system_form(path), error);
}

// A file the report reads: its bytes, or the line that says why there are none.
struct ReadFile {
  std::optional<std::string> bytes;
  // The complete value for the report line, path included; filled only when bytes is empty.
  std::string why_not;
};

// Checks presence, then size, then reads. A file of exactly limit bytes is still read; with a
// limit of 1048576, one byte more gives "larger than 1024 KiB". If stat_file fails, the size check
// is skipped and read_file supplies the error text.
ReadFile read_for_report(const std::filesystem::path& path, std::uintmax_t limit, std::string_view missing) {
  if (!file_exists(path)) return {std::nullopt, path_text(path) + " (missing: " + std::string(missing) + ")"};
  if (const auto info = file_io::stat_file(path); info && info->stamp.size > limit) {
    return {std::nullopt, path_text(path) + " (not read: larger than " + std::to_string(limit / 1024) + " KiB)"};
  }
  auto bytes = file_io::read_file(path);
  if (!bytes) return {std::nullopt, path_text(path) + " (could not be read: " + bytes.error() + ")"};
  return {std::move(*bytes), {}};
}

void add_facts(Lines& lines, SystemReport* report, std::string_view none_name, std::string_view none_value) {
  if (report == nullptr) return lines.add(none_name, none_value);
  for (const ReportFact& fact : report->facts()) lines.add(fact.name, fact.value);
}

void add_settings(Lines& lines, const Settings& s, const Result<bool>& launch_at_login) {
  lines.add("Website address", or_none(s.api_base_url));
  lines.add("SavedVariables file", or_none(s.saved_variables_path, "not set"));
  lines.add("Sync interval", std::to_string(s.update_interval_minutes) + " minutes");
  // Two questions in one: whether the system could be asked at all, and only then what it
  // answered.
  lines.add("Launch at login", launch_at_login ? (*launch_at_login ? "enabled" : "not enabled")
                                               : "not known (" + launch_at_login.error() + ")");
  lines.add("Sync when the game saves", s.sync_when_game_saves ? "on" : "off");
}

void add_token(Lines& lines, const Settings& s, const Result<std::optional<std::string>>& token) {
  // Only the presence of a token goes into the line, never its text. A failed read is kept apart
  // from "no", since the store may still hold one.
  lines.add("Token stored", token ? yes_no(token->has_value()) : "not known (" + token.error() + ")");
  lines.add("Verified member", or_none(s.verified_member));
  lines.add("Verified guild", or_none(s.verified_guild));
  lines.add("Verified at", time_or(s.verified_at_unix_seconds, "never"));
  lines.add("Verified website", or_none(s.verified_website.value_or("")));
}

// state.json as it is on disk now: what the next start of the bridge takes up.
void add_recorded(Lines& lines, const std::optional<std::filesystem::path>& file) {
  if (!file) return lines.add("State file", "not kept (no folder for the bridge's state)");
  const ReadFile read = read_for_report(*file, kMaxSyncMemoryBytes, "nothing recorded yet");
  if (!read.bytes) return lines.add("State file", read.why_not);
  // With exceptions off, a parse failure yields a discarded value, which is not an object. So
  // broken text and valid JSON of another shape, such as [], both end here.
  if (!nlohmann::json::parse(*read.bytes, nullptr, /*allow_exceptions=*/false).is_object()) {
    return lines.add("State file", path_text(*file) + " (malformed: counts as no record)");
  }
  const SyncMemory memory = parse_sync_memory(*read.bytes);
  lines.add("State file", path_text(*file));
  lines.add("Recorded last success", time_or(memory.last_success_unix_seconds, "none"));
  lines.add("Recorded last success message", or_none(memory.last_success_message));
  lines.add("Recorded token rejected", yes_no(memory.token_rejected));
}

void add_this_run(Lines& lines, const BridgeStatus& status) {
  lines.add("Next update", utc_iso8601(status.next_update_unix_seconds));
  // An empty last_sync_ok means no result yet, which is different from false, a failed sync.
  if (!status.last_sync_ok) return lines.add("Last result", "none this run");
  const std::string message = status.last_sync_message.value_or("");
  if (*status.last_sync_ok) return lines.add("Last result", "ok: " + message);
  const std::string reason =
      status.last_sync_reason ? " (" + std::string(reason_code(*status.last_sync_reason)) + ")" : "";
  lines.add("Last result", "failed" + reason + ": " + message);
}

// Returns views into text, so the caller must keep those bytes alive. Blank lines are dropped
// before counting: "a\n\nb\nc\n" with a count of 2 gives b and c.
std::vector<std::string_view> last_lines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    if (!text::trim(line).empty()) lines.push_back(line);
    // Needed before the step below: npos + 1 wraps to 0, which would remove nothing and loop
    // forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  return lines;
}

void add_sync_log(Lines& lines, const std::optional<std::filesystem::path>& file) {
  if (!file) return lines.add("Sync log", "not kept (no folder for the bridge's state)");
  const ReadFile read = read_for_report(*file, kMaxDiagnosticsLogBytes, "nothing logged yet");
  if (!read.bytes) return lines.add("Sync log", read.why_not);
  const auto tail = last_lines(*read.bytes, kDiagnosticsLogLines);
  // Just after the log was rotated the new file holds a few lines only; the lines
  // before them are in the old file, and an officer needs them as much.
  std::filesystem::path old_file = *file;
  // Appends to the file name itself, with no separator: sync.log becomes sync.log.1.
  old_file += ".1";
  // Declared outside the if because older holds views into its bytes until the last loop.
  ReadFile old_read;
  std::vector<std::string_view> older;
  // With 12 lines in the current log, up to 38 are taken from the old one. An old file that cannot
  // be read adds nothing, and the report goes on with the tail alone.
  if (tail.size() < kDiagnosticsLogLines && file_exists(old_file)) {
    old_read = read_for_report(old_file, kMaxDiagnosticsLogBytes, "");
    if (old_read.bytes) older = last_lines(*old_read.bytes, kDiagnosticsLogLines - tail.size());
  }
  const std::size_t count = older.size() + tail.size();
  if (count == 0) return lines.add("Sync log", path_text(*file) + " (empty)");
  const std::string from_old =
      older.empty() ? "" : ", the first " + std::to_string(older.size()) + " from " + path_text(old_file);
  lines.add("Sync log", path_text(*file) + " (the last " + std::to_string(count) + " line" + (count == 1 ? "" : "s") +
                            " follow" + from_old + ")");
  // Older lines first, so the newest stays last across both files.
  for (const auto line : older) lines.add_raw_line(line);
  for (const auto line : tail) lines.add_raw_line(line);
}

}  // namespace

std::string without_secret(std::string_view text, std::string_view secret) {
  // An empty secret is found at position 0 every time, so without this return the loop would never
  // end.
  if (secret.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (;;) {
    const auto at = text.find(secret);
    if (at == std::string_view::npos) break;
    out.append(text.substr(0, at));
    out.append(kTokenPlaceholder);
    // The search goes on behind the match, so an inserted placeholder is never searched itself:
    // "abcab" without "ab" becomes "[token]c[token]".
    text.remove_prefix(at + secret.size());
  }
  out.append(text);
  return out;
}

Result<std::string> get_diagnostics(CommandContext& context) {
  const std::uint64_t now = context.clock.now_unix_seconds();
  // The lambda returns copies, so nothing below refers to the shared state once the lock is
  // released.
  auto snapshot = context.state.locked([&](StateData& state) -> Result<Snapshot> {
    return Snapshot{snapshot_status(state, read_moment(context.clock)), state.memory_file};
  });
  // The services are asked with the lock released, as get_status does.
  const auto launch_at_login = context.launch_at_login.is_enabled();
  const auto token = context.credentials.read();
  // Stays empty when no token is stored or the read failed; nothing is replaced then. It must live
  // as long as lines, which only views it.
  const std::string secret = token && *token ? **token : std::string();

  Lines lines(secret);
  std::string report = std::string(identity::kProductName) + " diagnostics\n";
  lines.add("Made", utc_iso8601(now));
  lines.add("Version", identity::kVersion);
  lines.add("Built for", build_target::kSystem);
  add_facts(lines, context.system_report, "Operating system", "not known to this host");
  add_facts(lines, context.shell_report, "Shell", "none in this process");
  if (snapshot) {
    add_settings(lines, snapshot->status.settings, launch_at_login);
    add_token(lines, snapshot->status.settings, token);
    add_recorded(lines, snapshot->memory_file);
    add_this_run(lines, snapshot->status);
  } else {
    // A poisoned lock: what the state holds is not known, the rest still is.
    lines.add("Settings", "not known (" + snapshot.error() + ")");
    // Repeated from add_token, which cannot be called here because it needs the settings.
    lines.add("Token stored", token ? yes_no(token->has_value()) : "not known (" + token.error() + ")");
  }
  add_sync_log(lines, context.sync_log);
  return report + std::move(lines).finish();
}

}  // namespace tovrin
