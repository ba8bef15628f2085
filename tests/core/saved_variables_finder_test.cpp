// Finding the add-on's SavedVariables files by their layout below install folders.

#include "core/saved_variables_finder.hpp"

#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "test_support.hpp"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A SavedVariables file at game/WTF/Account/<account>/SavedVariables/<name>, written
// at the given time.
fs::path add_file(const fs::path& game, const std::string& account, std::int64_t modified,
                  const std::string& name = "Quellmoor.lua") {
  const fs::path folder = game / "WTF" / "Account" / account / "SavedVariables";
  fs::create_directories(folder);
  const fs::path file = folder / name;
  testing::write_bytes(file, "QuellmoorDB = {}\n");
  // Access and modification time are both set; the second is the one the finder reports and sorts
  // by, so tests choose the order of results through it.
  const utimbuf times{modified, modified};
  ::utime(file.c_str(), &times);
  return file;
}

std::string describe(const FoundSavedVariables& f) {
  return f.account + " | " + f.game_folder + " | " + (f.edition ? *f.edition : "(none)") + " | " +
         std::to_string(f.modified_unix_seconds) + " | " + f.path;
}

std::vector<std::string> describe(const std::vector<FoundSavedVariables>& found) {
  std::vector<std::string> lines;
  for (const auto& f : found) lines.push_back(describe(f));
  return lines;
}

// A deadline far enough off that the search ends by itself, for the tests that are not about
// running out of time.
auto later() { return std::chrono::steady_clock::now() + std::chrono::seconds(30); }

// The 1 beside a root means that its direct subfolders are the install folders. WTF may lie in the
// install folder itself, which gives no edition, or one folder below, whose name is then the
// edition. Results are expected newest first, whatever order the folders are read in.
TEST(SavedVariablesFinder, FindsAccountFilesInInstallFoldersAndTheirEditions) {
  TempDir dir;
  const fs::path programs = dir / "Programs";
  const fs::path plain = programs / "Embervault";
  const fs::path editions = programs / "Lanterncall";
  add_file(plain, "ORLIN", 1'600'000'000);
  add_file(editions / "_current_", "ORLIN", 1'700'000'000);
  add_file(editions / "_heritage_", "MAREVA", 1'650'000'000);
  // Not the add-on's account-wide file: another add-on, a character's own folder,
  // a WTF two folders below the install folder.
  add_file(plain, "ORLIN", 1'690'000'000, "Otheraddon.lua");
  fs::create_directories(plain / "WTF" / "Account" / "ORLIN" / "Realmless" / "Vessa" / "SavedVariables");
  testing::write_bytes(plain / "WTF" / "Account" / "ORLIN" / "Realmless" / "Vessa" / "SavedVariables" / "Quellmoor.lua",
                       "x");
  add_file(editions / "_current_" / "Backup", "OLD", 1'690'000'000);
  // A folder named like the file is no file.
  fs::create_directories(plain / "WTF" / "Account" / "DIR" / "SavedVariables" / "Quellmoor.lua");

  // The second root does not exist: it has to add nothing and must not stop the search of the
  // first.
  const auto found = find_saved_variables_files({{programs, 1}, {dir / "missing", 1}}, later());

  const std::string p = programs.string();
  EXPECT_EQ(describe(found), (std::vector<std::string>{
                                 "ORLIN | " + p + "/Lanterncall/_current_ | _current_ | 1700000000 | " + p +
                                     "/Lanterncall/_current_/WTF/Account/ORLIN/SavedVariables/Quellmoor.lua",
                                 "MAREVA | " + p + "/Lanterncall/_heritage_ | _heritage_ | 1650000000 | " + p +
                                     "/Lanterncall/_heritage_/WTF/Account/MAREVA/SavedVariables/Quellmoor.lua",
                                 "ORLIN | " + p + "/Embervault | (none) | 1600000000 | " + p +
                                     "/Embervault/WTF/Account/ORLIN/SavedVariables/Quellmoor.lua",
                             }));
}

TEST(SavedVariablesFinder, AnInstallFolderRootAndTheSameFileTwiceAreListedOnce) {
  TempDir dir;
  const fs::path install = dir / "Embervault";
  add_file(install, "ORLIN", 1'600'000'000);
  fs::create_directories(dir / "Links");
  fs::create_directory_symlink(install, dir / "Links" / "Embervault");

  // Three roots lead to one file: the install folder itself (0 levels down), a link to it below
  // Links, and the parent folder. Comparing path texts would not be enough, since the route
  // through the link is spelled differently. The entry kept has the real folder's path and no
  // edition.
  const auto found = find_saved_variables_files({{install, 0}, {dir / "Links", 1}, {dir.path(), 1}}, later());

  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].game_folder, install.string());
  EXPECT_EQ(found[0].edition, std::nullopt);
}

TEST(SavedVariablesFinder, StopsAtTheDeadlineWithWhatItHas) {
  TempDir dir;
  for (int i = 0; i < 50; ++i) add_file(dir / "Programs" / ("Game" + std::to_string(i)), "A", 1'600'000'000 + i);
  const auto start = std::chrono::steady_clock::now();
  // The deadline has already passed when this search begins, so it returns nothing, and returns
  // normally. The second search finds all 50 files, which shows that the empty result came from
  // the deadline and not from the layout.
  EXPECT_TRUE(find_saved_variables_files({{dir / "Programs", 1}}, start).empty());
  EXPECT_EQ(find_saved_variables_files({{dir / "Programs", 1}}, later()).size(), 50u);
}

// Permission bits do not stop root, so as root the search runs as nobody.
TEST(SavedVariablesFinder, SkipsFoldersItMayNotRead) {
  TempDir dir;
  const fs::path programs = dir / "Programs";
  add_file(programs / "Embervault", "ORLIN", 1'600'000'000);
  add_file(programs / "Lanterncall", "MAREVA", 1'700'000'000);
  // Opens each folder from Embervault up to the temporary folder itself, and stops before its
  // parent. Another user needs the execute bit on every folder along the way; one closed level
  // would hide both files and the test would prove nothing about Lanterncall.
  for (fs::path folder = programs / "Embervault"; folder != dir.path().parent_path(); folder = folder.parent_path()) {
    fs::permissions(folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  }
  // Only the owner may enter this Account folder. Its file is the newer one, so if it were read
  // the outcome would start with "MAREVA;".
  fs::permissions(programs / "Lanterncall" / "WTF" / "Account", fs::perms::owner_all);
  const testing::ChildLimits unprivileged{.max_file_size = std::nullopt, .unprivileged = true};
  // A trial child shows whether rights can be dropped at all here; if not, the real search would
  // run as root and find both accounts.
  if (::geteuid() == 0 && testing::run_in_child([] { return std::string("dropped"); }, unprivileged) != "dropped") {
    GTEST_SKIP() << "cannot drop root's rights here, and root reads every folder";
  }
  // The accounts are joined into one string because the child's result comes back as text.
  const auto outcome = testing::run_in_child(
      [&] {
        std::string accounts;
        for (const auto& f : find_saved_variables_files({{programs, 1}}, later())) accounts += f.account + ";";
        return accounts;
      },
      unprivileged);
  EXPECT_EQ(outcome, "ORLIN;");
}

// The member's own path counts too: its game folder and the folders beside it.
TEST(SavedVariablesFinder, TheCommandLooksAroundTheMembersPath) {
  testing::Bridge bridge;
  const fs::path games = bridge.dir / "My Games";
  // Only this file's path is saved in the settings. Hearthmere is never named there, so it can be
  // found only by looking at the folders beside Embervault.
  const auto chosen = add_file(games / "Embervault", "ORLIN", 1'600'000'000);
  add_file(games / "Hearthmere", "ORLIN", 1'700'000'000);
  ASSERT_TRUE(
      bridge.run("save_sync_config", nlohmann::json{{"apiBaseUrl", ""}, {"savedVariablesPath", chosen.string()}}.dump())
          .ok());

  const auto found = bridge.run("find_saved_variables");
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_EQ(found->size(), 2u);
  // Hearthmere comes first because its file is newer; the member's chosen path gets no precedence.
  // ordered_json compares objects with their key order, so the order of the fields is checked too,
  // and a missing edition has to appear as null instead of being left out.
  EXPECT_EQ(found->at(0), nlohmann::ordered_json::parse(R"({"path": ")" + games.string() +
                                                        R"(/Hearthmere/WTF/Account/ORLIN/SavedVariables/Quellmoor.lua",
                                                           "account": "ORLIN", "gameFolder": ")" +
                                                        games.string() + R"(/Hearthmere", "edition": null,
                                                           "modifiedUnixSeconds": 1700000000})"));
  EXPECT_EQ(found->at(1)["path"], chosen.string());

  // Nothing set and no system roots: nothing to look at, and no error.
  testing::Bridge empty;
  EXPECT_EQ(empty.run("find_saved_variables")->dump(), "[]");
}

}  // namespace
}  // namespace tovrin
