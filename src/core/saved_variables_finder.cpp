/*
 * Walks from install roots down to the add-on's files under one shared deadline.
 * find_saved_variables() gathers the roots, find_saved_variables_files() turns each into install
 * folders, and a Search collects the matches, which take() finally sorts and hands over. Running
 * out of time is not an error: whatever was found by then is returned. One Search serves all
 * roots, since its set of seen files is what prevents duplicates between them.
 */
#include "core/saved_variables_finder.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "core/file_io.hpp"
#include "core/folder_listing.hpp"
#include "core/saved_variables_path.hpp"
#include "core/text.hpp"
#include "core/web_sync_location.hpp"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr std::chrono::seconds kTimeLimit{2};
constexpr std::string_view kAddonFile = "Quellmoor.lua";

bool is_folder(const fs::path& path) { return file_io::is_directory(path); }

class Search {
 public:
  explicit Search(SteadyClock::time_point deadline) : deadline_(deadline) {}

  // The deadline is only looked at between folders, so a single slow file system call can overrun
  // it.
  bool out_of_time() const { return SteadyClock::now() >= deadline_; }

  // An install folder: its own WTF, then each edition's.
  void install_folder(const fs::path& install) {
    game_folder(install, std::nullopt);
    for (const auto& edition : subfolders(install)) {
      if (out_of_time()) return;
      // The install folder's own WTF was covered by the call above; it is not an edition.
      if (edition.filename() == "WTF") continue;
      game_folder(edition, file_io::path_to_utf8(edition.filename()));
    }
  }

  std::vector<FoundSavedVariables> take() && {
    // Newest first; the stable sort leaves files with equal times in the order they were found.
    std::stable_sort(found_.begin(), found_.end(),
                     [](const auto& a, const auto& b) { return a.modified_unix_seconds > b.modified_unix_seconds; });
    return std::move(found_);
  }

 private:
  void game_folder(const fs::path& game, const std::optional<std::string>& edition) {
    const fs::path accounts = game / "WTF" / "Account";
    if (!is_folder(accounts)) return;
    for (const auto& account : subfolders(accounts)) {
      if (out_of_time()) return;
      const fs::path file = account / "SavedVariables" / kAddonFile;
      if (!file_io::is_regular_file(file)) continue;
      auto info = file_io::stat_file(file);
      // The file may vanish or become unreadable after the check above; it is then skipped and the
      // search goes on.
      if (!info) continue;
      // The same file through a link or a second root is listed once.
      std::error_code ec;
      const auto canonical = fs::weakly_canonical(file, ec);
      // The canonical path is only the key for spotting duplicates; the entry keeps the path as it
      // was reached. If it cannot be resolved, the plain path serves as the key.
      if (!seen_.insert(ec ? file : canonical).second) continue;
      found_.push_back(FoundSavedVariables{file_io::path_to_utf8(file), file_io::path_to_utf8(account.filename()),
                                           file_io::path_to_utf8(game), edition, info->modified_unix_seconds});
    }
  }

  SteadyClock::time_point deadline_;
  std::vector<FoundSavedVariables> found_;
  std::set<fs::path> seen_;
};

}  // namespace

nlohmann::ordered_json to_json(std::vector<FoundSavedVariables>&& found) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (auto& file : found) {
    nlohmann::ordered_json entry;
    entry["path"] = std::move(file.path);
    entry["account"] = std::move(file.account);
    entry["gameFolder"] = std::move(file.game_folder);
    // A default-constructed JSON value is null, so the key is present even without an edition.
    entry["edition"] = file.edition ? nlohmann::ordered_json(std::move(*file.edition)) : nlohmann::ordered_json();
    entry["modifiedUnixSeconds"] = file.modified_unix_seconds;
    list.push_back(std::move(entry));
  }
  return list;
}

std::vector<FoundSavedVariables> find_saved_variables_files(const std::vector<InstallRoot>& roots,
                                                            SteadyClock::time_point deadline) {
  Search search(deadline);
  for (const auto& root : roots) {
    if (search.out_of_time()) break;
    // Depth 0 means the root is itself an install folder; otherwise each folder directly inside it
    // is taken as one.
    if (root.install_depth == 0) {
      search.install_folder(root.path);
      continue;
    }
    for (const auto& install : subfolders(root.path)) {
      if (search.out_of_time()) break;
      search.install_folder(install);
    }
  }
  return std::move(search).take();
}

std::vector<InstallRoot> remembered_install_roots(std::string_view saved_variables_path) {
  const auto setting = text::trim(saved_variables_path);
  if (setting.empty() || !check_saved_variables_path_has_no_nul(setting).ok()) return {};
  const auto game = find_game_folder(setting, native_path_style());
  if (!game) return {};
  // With a game folder of D:\Games\A the holder is D:\Games, and depth 1 makes A and its
  // neighbours install folders.
  const fs::path holder = file_io::path_from_utf8(*game).parent_path();
  // A relative path of a single name has no parent, which leaves nothing to search.
  if (holder.empty()) return {};
  return {InstallRoot{holder, 1}};
}

Result<std::vector<FoundSavedVariables>> find_saved_variables(CommandContext& context) {
  auto setting = copy_saved_variables_path(context.state);
  if (!setting) return std::move(setting).take_error();
  std::vector<InstallRoot> roots;
  if (context.install_locations != nullptr) roots = context.install_locations->roots();
  // Appended last, so a file reachable from both kinds of root is listed as the system's root saw
  // it.
  for (auto& root : remembered_install_roots(*setting)) roots.push_back(std::move(root));
  // The limit starts here, after the roots are gathered, and so covers the search alone.
  return find_saved_variables_files(roots, SteadyClock::now() + kTimeLimit);
}

}  // namespace tovrin
