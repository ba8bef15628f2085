#include "core/saved_variables.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "core/file_io.hpp"
#include "core/text.hpp"

namespace tovrin {
namespace {

using std::chrono::milliseconds;

// The game rewrites the file in place, so a read can overlap its write. Such a read
// is taken again a few times, each a little later; the pauses add up to well under
// a second, far inside the time the game needs between two saves.
constexpr int kReadAttempts = 5;
constexpr milliseconds kFirstPause{20};

// A file written this recently may be in the middle of a write that has only paused:
// it counts as whole when it is still unchanged after the same time again.
constexpr milliseconds kQuietTime{100};

constexpr std::string_view kTornRead =
    "the file was being written while it was read; it is read again at the next sync";

struct SteadyRead {
  file_io::FileInfo info;
  std::string content;
};

bool written_lately(const file_io::FileInfo& info) {
  // A time ahead of the clock (another machine's clock on a network share) counts
  // as lately, which costs one pause and no more.
  return std::chrono::system_clock::now() - info.modified_at < kQuietTime;
}

// One read bracketed by looks at the file. The read is whole when nothing about the
// file changed from before to after it, every byte the first look counted was read,
// and the file was not being written just then. Nothing (no value) when it was.
Result<std::optional<SteadyRead>> read_once(const std::filesystem::path& file) {
  auto before = file_io::stat_file(file);
  if (!before) return std::move(before).take_error();
  auto content = file_io::read_file(file);
  if (!content) return std::move(content).take_error();
  auto after = file_io::stat_file(file);
  if (!after) return std::move(after).take_error();
  if (before->stamp != after->stamp || content->size() != before->stamp.size) {
    return std::optional<SteadyRead>();
  }
  if (written_lately(*after)) {
    std::this_thread::sleep_for(kQuietTime);
    auto settled = file_io::stat_file(file);
    if (!settled) return std::move(settled).take_error();
    if (settled->stamp != before->stamp) return std::optional<SteadyRead>();
  }
  return std::optional<SteadyRead>(SteadyRead{*before, std::move(*content)});
}

}  // namespace

nlohmann::ordered_json to_json(SavedVariablesFile&& file) {
  nlohmann::ordered_json json;
  json["path"] = std::move(file.path);
  json["text"] = std::move(file.text);
  json["modifiedUnixSeconds"] = file.modified_unix_seconds ? nlohmann::ordered_json(*file.modified_unix_seconds)
                                                           : nlohmann::ordered_json(nullptr);
  return json;
}

namespace {

Result<SavedVariablesFile> read_stored_path(CommandContext& context) {
  auto path = context.state.locked([](StateData& state) -> Result<std::string> {
    state.game_saves_at_read = state.game_saves_seen;
    return state.settings.saved_variables_path;
  });
  if (!path) return std::move(path).take_error();
  if (path->empty()) return Error{"Set the SavedVariables file path first."};

  // The stored text is used as it stands, white space included.
  const auto file = file_io::path_from_utf8(*path);
  const auto cannot_read = [&](const std::string& why) { return Error{"Cannot read " + *path + ": " + why}; };

  auto pause = kFirstPause;
  for (int attempt = 1;; ++attempt) {
    auto read = read_once(file);
    if (!read) return cannot_read(read.error());
    if (*read) {
      auto& whole = **read;
      if (!text::is_valid_utf8(whole.content)) return cannot_read("stream did not contain valid UTF-8");
      return SavedVariablesFile{std::move(*path), std::move(whole.content), whole.info.modified_unix_seconds};
    }
    if (attempt == kReadAttempts) break;
    std::this_thread::sleep_for(pause);
    pause *= 2;
  }
  // Never hand over a torn file: the sync fails and the schedule tries again.
  return cannot_read(std::string(kTornRead));
}

}  // namespace

Result<SavedVariablesFile> read_saved_variables(CommandContext& context) {
  auto file = read_stored_path(context);
  // Remembered for the sync's result: a file that cannot be read is for the member
  // to put right; one the game was writing just then is read again next time.
  const bool unreadable = !file.ok() && !file.error().ends_with(kTornRead);
  (void)context.state.locked([&](StateData& state) -> Result<void> {
    state.saved_variables_unreadable = unreadable;
    return {};
  });
  if (file && context.page_activity != nullptr) context.page_activity->saved_variables_read(file->text.size());
  return file;
}

}  // namespace tovrin
