// Saves of a watched file seen through GIO's monitors, on a real GLib main loop.

#include "platform/linux/gio_file_watcher.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "session_support.hpp"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kQuiet = 400ms;

// Runs the main loop for a while, as the application's event loop would.
void spin(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(5ms);
  }
}

void append(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

class GioFileWatcherTest : public ::testing::Test {
 protected:
  void watch(const fs::path& path) {
    watcher.watch(path, kQuiet, [this] { ++saves; });
  }

  testing::TempDir dir;
  GioFileWatcher watcher;
  int saves = 0;
};

// Like the game: truncate, then three pieces a moment apart: one save, once it rests.
TEST_F(GioFileWatcherTest, AWriteInPiecesIsOneSaveOnceTheFileRests) {
  const fs::path file = dir.path() / "Quellmoor.lua";
  testing::write_text(file, "old\n");
  watch(file);
  spin(100ms);

  { std::ofstream truncate(file, std::ios::binary | std::ios::trunc); }
  for (const char* piece : {"QuellmoorDB = {\n", "  a = 1,\n", "}\n"}) {
    append(file, piece);
    spin(150ms);
    EXPECT_EQ(saves, 0) << "still being written";
  }
  spin(kQuiet + 600ms);
  EXPECT_EQ(saves, 1);

  // Another file in the same folder is none of its business.
  testing::write_text(dir.path() / "Other.lua", "x");
  spin(kQuiet + 600ms);
  EXPECT_EQ(saves, 1);
}

TEST_F(GioFileWatcherTest, ANewFileRenamedOverItIsASave) {
  const fs::path file = dir.path() / "Quellmoor.lua";
  testing::write_text(file, "old\n");
  watch(file);
  spin(100ms);
  testing::write_text(dir.path() / "Quellmoor.lua.new", "new\n");
  spin(kQuiet + 600ms);
  ASSERT_EQ(saves, 0);
  fs::rename(dir.path() / "Quellmoor.lua.new", file);
  spin(kQuiet + 600ms);
  EXPECT_EQ(saves, 1);
}

// Set before the game first saves: the folders and the file appear later.
TEST_F(GioFileWatcherTest, AFileWhoseFolderAppearsLaterIsWatchedFromThen) {
  const fs::path folder = dir.path() / "WTF" / "Account" / "ORLIN" / "SavedVariables";
  const fs::path file = folder / "Quellmoor.lua";
  watch(file);
  spin(100ms);
  fs::create_directories(dir.path() / "WTF" / "Account");
  spin(200ms);
  fs::create_directories(folder);
  spin(200ms);
  testing::write_text(file, "QuellmoorDB = {}\n");
  spin(kQuiet + 600ms);
  EXPECT_EQ(saves, 1);

  append(file, "-- again\n");
  spin(kQuiet + 600ms);
  EXPECT_EQ(saves, 2);
}

TEST_F(GioFileWatcherTest, AnEmptyPathStopsWatching) {
  const fs::path file = dir.path() / "Quellmoor.lua";
  testing::write_text(file, "old\n");
  watch(file);
  spin(100ms);
  append(file, "x");
  watcher.watch({}, kQuiet, [this] { ++saves; });
  spin(kQuiet + 600ms);
  append(file, "y");
  spin(kQuiet + 600ms);
  EXPECT_EQ(saves, 0);
}

// What happens to the game's folders while the watch runs, as a member (or the
// system) does it, one step at a time.
enum class Op {
  MakeFolders,  // a: made with its parents
  Remove,       // a: a file or an empty folder removed
  Rename,       // a to b
  Link,         // a: a link to the folder b
  Relink,       // a: the link pointed at b instead, as `ln -sfn` does
  Mount,        // a: a fresh tmpfs mounted on it
  Bind,         // b: the folder a mounted on it as well
  Unmount,      // a
  LookAgain,    // the application's look at each scheduled sync
};

struct Step {
  Op op;
  const char* a;
  const char* b = "";
};

constexpr const char* kFolder = "game/WTF/Account/ORLIN/SavedVariables";
constexpr const char* kSaved = "game/WTF/Account/ORLIN/SavedVariables/Quellmoor.lua";

struct FolderChange {
  const char* name;
  std::vector<Step> scene;   // the folders as they are when the watch starts
  std::vector<Step> change;  // what happens to them between two saves
  const char* old_copy;      // a file left behind, whose writes are no saves ("" for none)
};

void PrintTo(const FolderChange& c, std::ostream* out) { *out << c.name; }

// Mounts made by a test, taken away before its folder is removed.
class Mounts {
 public:
  Mounts() = default;
  Mounts(const Mounts&) = delete;
  Mounts& operator=(const Mounts&) = delete;
  ~Mounts() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  }
  // An empty text when done, else why not.
  std::string mount(const char* source, const fs::path& target, const char* type, unsigned long flags) {
    if (::mount(source, target.c_str(), type, flags, nullptr) != 0) return std::strerror(errno);
    made_.push_back(target);
    return {};
  }
  std::string unmount(const fs::path& target) {
    if (::umount2(target.c_str(), 0) != 0) return std::strerror(errno);
    std::erase(made_, target);
    return {};
  }

 private:
  std::vector<fs::path> made_;
};

class GioFolderChangeTest : public GioFileWatcherTest, public ::testing::WithParamInterface<FolderChange> {
 protected:
  // An empty text when done, else what went wrong.
  std::string apply(const Step& step) {
    const fs::path a = dir.path() / step.a;
    const fs::path b = dir.path() / step.b;
    std::error_code ec;
    switch (step.op) {
      case Op::MakeFolders:
        fs::create_directories(a, ec);
        break;
      case Op::Remove:
        fs::remove(a, ec);
        break;
      case Op::Rename:
        fs::rename(a, b, ec);
        break;
      case Op::Link:
        fs::create_directory_symlink(b, a, ec);
        break;
      case Op::Relink: {
        const fs::path next = a.string() + ".next";
        fs::create_directory_symlink(b, next, ec);
        if (!ec) fs::rename(next, a, ec);
        break;
      }
      case Op::Mount:
        fs::create_directories(a, ec);
        return ec ? ec.message() : mounts.mount("tovrin-test", a, "tmpfs", 0);
      case Op::Bind:
        fs::create_directories(b, ec);
        return ec ? ec.message() : mounts.mount(a.c_str(), b, nullptr, MS_BIND);
      case Op::Unmount:
        return mounts.unmount(a);
      case Op::LookAgain:
        watcher.look_again();
        break;
    }
    return ec ? ec.message() : std::string();
  }

  Mounts mounts;
};

bool mounts_anything(const FolderChange& c) {
  const auto mounts = [](const std::vector<Step>& steps) {
    return std::any_of(steps.begin(), steps.end(),
                       [](const Step& step) { return step.op == Op::Mount || step.op == Op::Bind; });
  };
  return mounts(c.scene) || mounts(c.change);
}

// The folder, or one above it, replaced by another at the same path: saves are seen
// in the folder now at the path, and no longer in the one that went.
TEST_P(GioFolderChangeTest, SavesAreSeenInTheFolderNowAtThePath) {
  const FolderChange& c = GetParam();
  if (mounts_anything(c)) {
    const fs::path probe = dir.path() / "probe";
    fs::create_directories(probe);
    if (const std::string failed = mounts.mount("tovrin-test", probe, "tmpfs", 0); !failed.empty()) {
      GTEST_SKIP() << "mounting is not permitted here (" << failed << "); it needs root or CAP_SYS_ADMIN";
    }
    ASSERT_EQ(mounts.unmount(probe), "");
  }
  for (const Step& step : c.scene) ASSERT_EQ(apply(step), "") << "setting the scene";
  const fs::path file = dir.path() / kSaved;
  testing::write_text(file, "QuellmoorDB = {}\n");
  watch(file);
  spin(100ms);
  append(file, "-- first\n");
  spin(kQuiet + 600ms);
  ASSERT_EQ(saves, 1);

  for (const Step& step : c.change) {
    ASSERT_EQ(apply(step), "");
    spin(100ms);
  }
  EXPECT_EQ(saves, 1) << "no save yet";
  testing::write_text(file, "QuellmoorDB = { a = 1 }\n");
  spin(kQuiet + 600ms);
  EXPECT_EQ(saves, 2) << "a save in the folder now at the path";

  if (*c.old_copy != '\0') {
    append(dir.path() / c.old_copy, "-- left behind\n");
    spin(kQuiet + 600ms);
    EXPECT_EQ(saves, 2) << "a write in the copy that went";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, GioFolderChangeTest,
    ::testing::Values(
        FolderChange{"RenamedAwayAndMadeAgain",
                     {{Op::MakeFolders, kFolder}},
                     {{Op::Rename, "game/WTF", "game/WTF.old"}, {Op::MakeFolders, kFolder}},
                     "game/WTF.old/Account/ORLIN/SavedVariables/Quellmoor.lua"},
        FolderChange{"RenamedAwayAndAnotherMovedIn",
                     {{Op::MakeFolders, kFolder}},
                     {{Op::Rename, "game/WTF", "game/WTF.old"},
                      {Op::MakeFolders, "backup/WTF/Account/ORLIN/SavedVariables"},
                      {Op::Rename, "backup/WTF", "game/WTF"}},
                     "game/WTF.old/Account/ORLIN/SavedVariables/Quellmoor.lua"},
        FolderChange{"TheFolderItselfRenamedAwayAndMadeAgain",
                     {{Op::MakeFolders, kFolder}},
                     {{Op::Rename, kFolder, "game/WTF/Account/ORLIN/SavedVariables.old"}, {Op::MakeFolders, kFolder}},
                     "game/WTF/Account/ORLIN/SavedVariables.old/Quellmoor.lua"},
        FolderChange{"RemovedAndMadeAgainLevelByLevel",
                     {{Op::MakeFolders, kFolder}},
                     {{Op::Remove, kSaved},
                      {Op::Remove, kFolder},
                      {Op::Remove, "game/WTF/Account/ORLIN"},
                      {Op::Remove, "game/WTF/Account"},
                      {Op::Remove, "game/WTF"},
                      {Op::MakeFolders, "game/WTF"},
                      {Op::MakeFolders, "game/WTF/Account"},
                      {Op::MakeFolders, "game/WTF/Account/ORLIN"},
                      {Op::MakeFolders, kFolder}},
                     ""},
        // inotify follows neither links nor mounts: only looking again sees these.
        FolderChange{"ALinkOnTheWayPointedElsewhereAndLookedAtAgain",
                     {{Op::MakeFolders, "disk1/WTF/Account/ORLIN/SavedVariables"}, {Op::Link, "game", "disk1"}},
                     {{Op::MakeFolders, "disk2/WTF/Account/ORLIN/SavedVariables"},
                      {Op::Relink, "game", "disk2"},
                      {Op::LookAgain, ""}},
                     "disk1/WTF/Account/ORLIN/SavedVariables/Quellmoor.lua"},
        FolderChange{"ATmpfsUnmountedAndMountedAgain",
                     {{Op::Mount, "game"}, {Op::MakeFolders, kFolder}},
                     {{Op::Unmount, "game"}, {Op::Mount, "game"}, {Op::MakeFolders, kFolder}},
                     ""},
        // The same folder back, its file unchanged: no save until the next write.
        FolderChange{"ABindMountUnmountedAndMountedAgain",
                     {{Op::MakeFolders, "disk1/WTF/Account/ORLIN/SavedVariables"}, {Op::Bind, "disk1", "game"}},
                     {{Op::Unmount, "game"}, {Op::Bind, "disk1", "game"}},
                     ""},
        FolderChange{"AFolderMountedOverAParent",
                     {{Op::MakeFolders, kFolder}, {Op::MakeFolders, "disk2/WTF/Account/ORLIN/SavedVariables"}},
                     {{Op::Bind, "disk2/WTF", "game/WTF"}},
                     ""}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tovrin
