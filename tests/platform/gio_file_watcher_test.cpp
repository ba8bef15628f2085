// Saves of a watched file seen through GIO's monitors, on a real GLib main loop.

#include "platform/linux/gio_file_watcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace tovrin
