// The settings file's system-dependent cases on POSIX: the system's texts, a full
// disk and a read-only file.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "child_process.hpp"
#include "core/settings.hpp"
#include "test_support.hpp"

namespace tovrin {
namespace {

using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

Settings changed_settings() {
  Settings s;
  s.update_interval_minutes = 15;
  s.saved_variables_path = "/games/WTF/Account/NAME/SavedVariables/Quellmoor.lua";
  s.verified_member = "Ann\u00e9";
  return s;
}

// A file that cannot even be queried counts as missing; either way no website is
// recorded for a token the keyring may still hold.
TEST(SettingsFile, MissingFileGivesDefaultsAndAFolderIsAnError) {
  TempDir dir;
  const auto missing = load_settings(dir / "settings.json");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(*missing, Settings{});
  EXPECT_EQ(missing->verified_website, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));

  std::filesystem::create_symlink("settings.json", dir / "settings.json");  // a link to itself
  const auto unqueryable = load_settings(dir / "settings.json");
  ASSERT_TRUE(unqueryable.ok()) << unqueryable.error();
  EXPECT_EQ(*unqueryable, Settings{});
  std::filesystem::remove(dir / "settings.json");

  std::filesystem::create_directory(dir / "settings.json");
  const auto folder = load_settings(dir / "settings.json");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

TEST(SettingsFile, StartUpCreatesTheFolderButNoFile) {
  struct FixedPaths final : AppPaths {
    std::filesystem::path home;
    Result<std::filesystem::path> config_home() override { return home; }
  };
  TempDir dir;
  FixedPaths paths;
  paths.home = dir / "config";
  const auto prepared = prepare_settings(paths);
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  EXPECT_EQ(prepared->path, dir / "config" / "com.tovrin.bridge" / "settings.json");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "config" / "com.tovrin.bridge"));
  EXPECT_FALSE(std::filesystem::exists(prepared->path));
  EXPECT_EQ(prepared->settings, Settings{});

  // A file where the folder should be stops start-up with the system's text,
  // framed with the folder it was about.
  paths.home = dir / "blocked";
  write_bytes(dir / "blocked", "");
  const auto blocked = prepare_settings(paths);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "Cannot create the settings folder " + (dir / "blocked" / "com.tovrin.bridge").string() +
                                 ": Not a directory (os error 20)");
}

// Start-up must neither wait on a pipe nor read a device without end; its error
// says which file it is about.
TEST(SettingsFile, StartUpRefusesASettingsFileThatIsNoRegularFile) {
  struct FixedPaths final : AppPaths {
    std::filesystem::path home;
    Result<std::filesystem::path> config_home() override { return home; }
  };
  TempDir dir;
  FixedPaths paths;
  paths.home = dir.path();
  const auto folder = dir / "com.tovrin.bridge";
  const auto settings = folder / "settings.json";
  std::filesystem::create_directories(folder);
  for (const auto& make : std::vector<std::function<void()>>{
           [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0); },
           [&] { std::filesystem::create_symlink("/dev/zero", settings); },
       }) {
    std::filesystem::remove(settings);
    make();
    const auto prepared = prepare_settings(paths);
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.error(), "Cannot load the settings file " + settings.string() +
                                    ": Not a regular file (a pipe, a socket or a device)");
  }
}

TEST(SettingsFile, AFailedSaveLeavesThePreviousFileWhole) {
  TempDir dir;
  const auto path = dir / "settings.json";
  ASSERT_TRUE(save_settings(path, Settings{}).ok());
  const std::string before = read_bytes(path);

  // A disk that fills up after 40 bytes: the new text does not fit.
  const auto outcome = testing::run_in_child(
      [&] {
        const auto saved = save_settings(path, changed_settings());
        return saved.ok() ? std::string("saved") : saved.error();
      },
      {.max_file_size = 40});
  EXPECT_EQ(outcome, "File too large (os error 27)");
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "no temporary file is left behind";
}

TEST(SettingsFile, AReadOnlyFileRefusesTheSave) {
  TempDir dir;
  const auto path = dir / "settings.json";
  ASSERT_TRUE(save_settings(path, Settings{}).ok());
  const std::string before = read_bytes(path);
  ::chmod(path.c_str(), 0444);
  ::chmod(dir.path().c_str(), 0777);  // the folder itself stays writable

  const auto outcome = testing::run_in_child(
      [&] {
        const auto saved = save_settings(path, changed_settings());
        return saved.ok() ? std::string("saved") : saved.error();
      },
      {.max_file_size = std::nullopt, .unprivileged = true});
  EXPECT_EQ(outcome, "Permission denied (os error 13)");
  EXPECT_EQ(read_bytes(path), before);
}

}  // namespace
}  // namespace tovrin
