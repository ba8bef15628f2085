// Saves of a watched file seen through ReadDirectoryChangesW, with a real message
// loop on the test's thread as the application's event loop would run it.

#include "platform/windows/directory_change_watcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <thread>

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kQuiet = 400ms;

// Runs the thread's message loop for a while.
void spin(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    std::this_thread::sleep_for(5ms);
  }
}

void write(const fs::path& path, const std::string& text, std::ios::openmode mode = std::ios::trunc) {
  std::ofstream out(path, std::ios::binary | mode);
  out << text;
}

class DirectoryChangeWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / (std::string("tovrin-watch-") + test->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    watcher.watch({}, kQuiet, {});
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void watch(const fs::path& path) {
    watcher.watch(path, kQuiet, [this] { ++saves; });
  }

  fs::path dir;
  DirectoryChangeWatcher watcher;
  int saves = 0;
};

// Like the game: truncate, then three pieces a moment apart: one save, once it rests.
TEST_F(DirectoryChangeWatcherTest, AWriteInPiecesIsOneSaveOnceTheFileRests) {
  const fs::path file = dir / L"Quellmoor.lua";
  write(file, "old\n");
  watch(file);
  spin(200ms);

  write(file, "");
  for (const char* piece : {"QuellmoorDB = {\n", "  a = 1,\n", "}\n"}) {
    write(file, piece, std::ios::app);
    spin(150ms);
    EXPECT_EQ(saves, 0) << "still being written";
  }
  spin(kQuiet + 600ms);
  EXPECT_EQ(saves, 1);

  // Another file in the same folder is none of its business.
  write(dir / L"Other.lua", "x");
  spin(kQuiet + 600ms);
  EXPECT_EQ(saves, 1);
}

TEST_F(DirectoryChangeWatcherTest, ANewFileRenamedOverItIsASave) {
  const fs::path file = dir / L"Quellmoor.lua";
  write(file, "old\n");
  watch(file);
  spin(200ms);
  write(dir / L"Quellmoor.lua.new", "new\n");
  spin(kQuiet + 600ms);
  ASSERT_EQ(saves, 0);
  ASSERT_TRUE(::MoveFileExW((dir / L"Quellmoor.lua.new").c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING));
  spin(kQuiet + 600ms);
  EXPECT_EQ(saves, 1);
}

// File names differ only in case: the same file on Windows. And a name beyond ASCII.
TEST_F(DirectoryChangeWatcherTest, NamesCompareWithoutCaseAndBeyondAscii) {
  const fs::path folder = dir / L"Ærthwyn 星";
  fs::create_directories(folder);
  write(folder / L"Quellmoor.lua", "old\n");
  watch(folder / L"QUELLMOOR.LUA");
  spin(200ms);
  write(folder / L"Quellmoor.lua", "new\n", std::ios::app);
  spin(kQuiet + 600ms);
  EXPECT_EQ(saves, 1);
}

// Set before the game first saves: the folders and the file appear later.
TEST_F(DirectoryChangeWatcherTest, AFileWhoseFolderAppearsLaterIsWatchedFromThen) {
  const fs::path folder = dir / L"WTF" / L"Account" / L"ORLIN" / L"SavedVariables";
  const fs::path file = folder / L"Quellmoor.lua";
  watch(file);
  spin(200ms);
  fs::create_directories(dir / L"WTF" / L"Account");
  spin(300ms);
  fs::create_directories(folder);
  spin(300ms);
  write(file, "QuellmoorDB = {}\n");
  spin(kQuiet + 600ms);
  EXPECT_EQ(saves, 1);

  write(file, "-- again\n", std::ios::app);
  spin(kQuiet + 600ms);
  EXPECT_EQ(saves, 2);
}

// The whole tree made at once, file included, between two looks of the watcher.
TEST_F(DirectoryChangeWatcherTest, AFolderThatAppearsWithTheFileInItIsASave) {
  const fs::path folder = dir / L"Account" / L"ORLIN" / L"SavedVariables";
  watch(folder / L"Quellmoor.lua");
  spin(200ms);
  const fs::path staging = dir / L"staging";
  fs::create_directories(staging / L"ORLIN" / L"SavedVariables");
  write(staging / L"ORLIN" / L"SavedVariables" / L"Quellmoor.lua", "QuellmoorDB = {}\n");
  fs::create_directories(dir / L"Account");
  spin(100ms);
  fs::rename(staging / L"ORLIN", dir / L"Account" / L"ORLIN");
  spin(kQuiet + 800ms);
  EXPECT_EQ(saves, 1);
}

TEST_F(DirectoryChangeWatcherTest, AnEmptyPathStopsWatching) {
  const fs::path file = dir / L"Quellmoor.lua";
  write(file, "old\n");
  watch(file);
  spin(200ms);
  write(file, "x", std::ios::app);
  watcher.watch({}, kQuiet, [this] { ++saves; });
  spin(kQuiet + 600ms);
  write(file, "y", std::ios::app);
  spin(kQuiet + 600ms);
  EXPECT_EQ(saves, 0);
}

// A read of a network folder that has gone away: the call itself hangs until the
// redirector gives up (here: until the test lets it go, or half a minute passes).
struct HangingRead {
  HangingRead()
      : entered(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), release(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~HangingRead() {
    ::CloseHandle(entered);
    ::CloseHandle(release);
  }
  HANDLE entered;
  HANDLE release;
  std::atomic<bool> returned{false};
};

TEST_F(DirectoryChangeWatcherTest, StoppingWhileItsReadWaitsReturnsAtOnce) {
  const fs::path file = dir / L"Quellmoor.lua";
  write(file, "old\n");
  // Shared with the reading thread, which may outlive this test.
  auto read = std::make_shared<HangingRead>();
  auto watching = std::make_unique<DirectoryChangeWatcher>(
      ChangeSource{[read](HANDLE, void*, DWORD, DWORD, OVERLAPPED*) -> BOOL {
        ::SetEvent(read->entered);
        ::WaitForSingleObject(read->release, 30000);
        read->returned = true;
        ::SetLastError(ERROR_NETNAME_DELETED);
        return FALSE;
      }});
  watching->watch(file, kQuiet, [this] { ++saves; });
  ASSERT_EQ(::WaitForSingleObject(read->entered, 30000), WAIT_OBJECT_0);

  // A new watch, then the watcher's end: neither waits for the hanging read.
  watching->watch(dir / L"Other.lua", kQuiet, [this] { ++saves; });
  watching.reset();
  EXPECT_FALSE(read->returned) << "the window's thread waited for the read";
  ::SetEvent(read->release);
}

TEST_F(DirectoryChangeWatcherTest, AFolderWithoutChangeNotificationsStillReportsASave) {
  const fs::path file = dir / L"Quellmoor.lua";
  write(file, "old\n");
  auto asked = std::make_shared<std::atomic<int>>(0);
  DirectoryChangeWatcher refused(ChangeSource{[asked](HANDLE, void*, DWORD, DWORD, OVERLAPPED*) -> BOOL {
                                                ++*asked;
                                                ::SetLastError(ERROR_INVALID_FUNCTION);
                                                return FALSE;
                                              },
                                              100ms});
  refused.watch(file, kQuiet, [this] { ++saves; });
  spin(300ms);
  EXPECT_EQ(saves, 0);

  write(file, "QuellmoorDB = {\n  a = 1,\n}\n");
  spin(kQuiet + 1500ms);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(*asked, 1) << "a refusal is not asked again and again";
  refused.watch({}, kQuiet, {});
}

}  // namespace
}  // namespace tovrin
