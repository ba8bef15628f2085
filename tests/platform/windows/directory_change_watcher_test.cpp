// Saves of a watched file seen through ReadDirectoryChangesW, with a real message
// loop on the test's thread as the application's event loop would run it.

#include "platform/windows/directory_change_watcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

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
      : entered(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        release(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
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
  auto watching =
      std::make_unique<DirectoryChangeWatcher>(ChangeSource{[read](HANDLE, void*, DWORD, DWORD, OVERLAPPED*) -> BOOL {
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

// What happens to the game's folders while the watch runs, one step at a time.
enum class Op {
  MakeFolders,  // a: made with its parents
  Rename,       // a to b
  LookAgain,    // the application's look at each scheduled sync
};

struct Step {
  Op op;
  const char* a;
  const char* b = "";
};

// How the folders tell of their changes.
enum class Telling {
  Notifications,  // ReadDirectoryChangesW
  Nothing,        // a share that takes the request and never answers it
  Refused,        // a share that refuses it: the file's stamp is looked at instead
};

constexpr const char* kFolder = "game/WTF/Account/ORLIN/SavedVariables";
constexpr const char* kSaved = "game/WTF/Account/ORLIN/SavedVariables/Quellmoor.lua";

struct FolderChange {
  const char* name;
  Telling telling;
  std::vector<Step> change;      // what happens to the folders while watched
  std::vector<Step> after_save;  // what happens once the game has saved in the new folder
  const char* old_copy;          // a file left behind, whose writes are no saves ("" for none)
};

void PrintTo(const FolderChange& c, std::ostream* out) { *out << c.name; }

ChangeSource source_for(Telling telling) {
  switch (telling) {
    case Telling::Nothing:
      return ChangeSource{[](HANDLE, void*, DWORD, DWORD, OVERLAPPED*) -> BOOL { return TRUE; }};
    case Telling::Refused:
      return ChangeSource{[](HANDLE, void*, DWORD, DWORD, OVERLAPPED*) -> BOOL {
                            ::SetLastError(ERROR_INVALID_FUNCTION);
                            return FALSE;
                          },
                          100ms};
    case Telling::Notifications:
      break;
  }
  return {};
}

class DirectoryFolderChangeTest : public DirectoryChangeWatcherTest,
                                  public ::testing::WithParamInterface<FolderChange> {
 protected:
  void TearDown() override {
    changing.watch({}, kQuiet, {});
    DirectoryChangeWatcherTest::TearDown();
  }
  void apply(const Step& step) {
    std::error_code ec;
    switch (step.op) {
      case Op::MakeFolders:
        fs::create_directories(dir / step.a, ec);
        break;
      case Op::Rename:
        fs::rename(dir / step.a, dir / step.b, ec);
        break;
      case Op::LookAgain:
        changing.look_again();
        break;
    }
    ASSERT_FALSE(ec) << step.a << ": " << ec.message();
  }

  DirectoryChangeWatcher changing{source_for(GetParam().telling)};
};

// The folder, or one above it, replaced by another at the same path: saves are seen
// in the folder now at the path, and no longer in the one that went.
TEST_P(DirectoryFolderChangeTest, SavesAreSeenInTheFolderNowAtThePath) {
  const FolderChange& c = GetParam();
  fs::create_directories(dir / kFolder);
  const fs::path file = dir / kSaved;
  write(file, "QuellmoorDB = {}\n");
  changing.watch(file, kQuiet, [this] { ++saves; });
  spin(300ms);

  for (const Step& step : c.change) {
    ASSERT_NO_FATAL_FAILURE(apply(step));
    spin(150ms);
  }
  EXPECT_EQ(saves, 0) << "no save yet";
  write(file, "QuellmoorDB = { a = 1 }\n");
  for (const Step& step : c.after_save) {
    ASSERT_NO_FATAL_FAILURE(apply(step));
    spin(150ms);
  }
  spin(kQuiet + 800ms);
  EXPECT_EQ(saves, 1) << "a save in the folder now at the path";

  if (*c.old_copy != '\0') {
    write(dir / c.old_copy, "-- left behind\n", std::ios::app);
    spin(kQuiet + 800ms);
    EXPECT_EQ(saves, 1) << "a write in the copy that went";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DirectoryFolderChangeTest,
    ::testing::Values(FolderChange{"RenamedAwayAndMadeAgain",
                                   Telling::Notifications,
                                   {{Op::Rename, "game/WTF", "game/WTF.old"}, {Op::MakeFolders, kFolder}},
                                   {},
                                   "game/WTF.old/Account/ORLIN/SavedVariables/Quellmoor.lua"},
                      FolderChange{"TheFolderItselfRenamedAwayAndMadeAgain",
                                   Telling::Notifications,
                                   {{Op::Rename, kFolder, "game/WTF/Account/ORLIN/SavedVariables.old"},
                                    {Op::MakeFolders, kFolder}},
                                   {},
                                   "game/WTF/Account/ORLIN/SavedVariables.old/Quellmoor.lua"},
                      // Level by level into the Recycle Bin, as Explorer deletes, and made again.
                      // (A folder deleted outright while a handle holds it stays until the handle
                      // closes, under Wine and on file systems without POSIX deletion, so its
                      // parent could not be deleted after it.)
                      FolderChange{"RecycledAndMadeAgainLevelByLevel",
                                   Telling::Notifications,
                                   {{Op::MakeFolders, "bin"},
                                    {Op::Rename, kFolder, "bin/1"},
                                    {Op::Rename, "game/WTF/Account/ORLIN", "bin/2"},
                                    {Op::Rename, "game/WTF/Account", "bin/3"},
                                    {Op::Rename, "game/WTF", "bin/4"},
                                    {Op::MakeFolders, "game/WTF"},
                                    {Op::MakeFolders, "game/WTF/Account"},
                                    {Op::MakeFolders, "game/WTF/Account/ORLIN"},
                                    {Op::MakeFolders, kFolder}},
                                   {},
                                   "bin/1/Quellmoor.lua"},
                      // Nothing reaches the watcher: only the look at the next sync finds the new
                      // folder, and the save made in it meanwhile.
                      FolderChange{"RenamedAwayUnheardAndLookedAtAgain",
                                   Telling::Nothing,
                                   {{Op::Rename, "game/WTF", "game/WTF.old"}, {Op::MakeFolders, kFolder}},
                                   {{Op::LookAgain, ""}},
                                   ""},
                      FolderChange{"RenamedAwayAndMadeAgainWithoutNotifications",
                                   Telling::Refused,
                                   {{Op::Rename, "game/WTF", "game/WTF.old"}, {Op::MakeFolders, kFolder}},
                                   {},
                                   "game/WTF.old/Account/ORLIN/SavedVariables/Quellmoor.lua"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tovrin
