// Replacing a file clears what earlier replaces left behind: a temporary file of the
// writer's own naming that a crash or a kill stranded before its rename, once it is
// old enough not to be another writer's. Nothing else in the folder is touched. File
// times are set by the test, never waited for.

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/bridge_state.hpp"
#include "core/file_io.hpp"
#include "core/settings.hpp"
#include "core/sync_memory.hpp"
#include "core/web_sync_writer.hpp"
#include "test_support.hpp"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// All the cases lie in one folder and a single replace runs over them, so it has to tell them
// apart by name, kind and age in one pass. Afterwards each entry is checked for presence and
// content, and a count of the folder catches anything extra.
TEST(FileReplaceTemporaries, TheNextWriteRemovesOnlyStaleOnesOfItsOwnNaming) {
  enum class Kind { File, Folder };
  struct Case {
    const char* what;
    const char* name;
    Kind kind;
    // Zero leaves the entry with the time of its creation, which is what makes it count as fresh.
    int minutes_old;
    bool kept;
  };
  // A name is the writer's own when it is a dot, the target's name, a dot, ten lowercase letters
  // or digits and .tmp. The first two cases match and are old, so they go; the rest miss on age,
  // kind or some part of the name. Two near misses would be right for other targets:
  // settings.json.old and settings. The capitals end in ZB, not ZA, so that a file system that
  // ignores case does not take that name for the first case's.
  const Case cases[] = {
      {"a stale temporary of the target", ".settings.json.k3v9q0x7za.tmp", Kind::File, 2, false},
      {"a day-old temporary of the target", ".settings.json.0000000000.tmp", Kind::File, 24 * 60, false},
      {"a fresh one: another writer mid-write", ".settings.json.m2c8w1r5tb.tmp", Kind::File, 0, true},
      {"a folder of a temporary's name", ".settings.json.d4f6h8j0lq.tmp", Kind::Folder, 2, true},
      {"no leading dot", "settings.json.k3v9q0x7za.tmp", Kind::File, 2, true},
      {"nine characters", ".settings.json.k3v9q0x7z.tmp", Kind::File, 2, true},
      {"eleven characters", ".settings.json.k3v9q0x7zab.tmp", Kind::File, 2, true},
      {"capitals the writer never uses", ".settings.json.K3V9Q0X7ZB.tmp", Kind::File, 2, true},
      {"a character the writer never uses", ".settings.json.k3v9-0x7za.tmp", Kind::File, 2, true},
      {"something after the ending", ".settings.json.k3v9q0x7za.tmp.bak", Kind::File, 2, true},
      {"another ending", ".settings.json.k3v9q0x7za.temp", Kind::File, 2, true},
      {"another file's temporary", ".settings.json.old.k3v9q0x7za.tmp", Kind::File, 2, true},
      {"a shorter target's name inside", ".settings.k3v9q0x7za.tmp", Kind::File, 2, true},
      {"the member's own file", "settings.json.tmp", Kind::File, 2, true},
  };
  TempDir dir;
  const auto target = dir / "settings.json";
  write_bytes(target, "{\"before\": true}\n");
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    if (c.kind == Kind::Folder) {
      fs::create_directory(path);
      write_bytes(path / "inside.txt", "Orrowmere");
    } else {
      write_bytes(path, c.what);
    }
    // Ageing comes last, because writing the file, or putting inside.txt into the folder, sets a
    // new modification time.
    if (c.minutes_old > 0) testing::age_by_minutes(path, c.minutes_old);
  }

  ASSERT_TRUE(file_io::replace_file(target, "{\"after\": true}\n"));
  EXPECT_EQ(read_bytes(target), "{\"after\": true}\n");
  // Two of the fourteen cases are removed, so this ends at 1 + 12 = 13.
  std::size_t expected_entries = 1;  // the target itself
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir / c.name;
    EXPECT_EQ(fs::exists(fs::symlink_status(path)), c.kept);
    if (!c.kept) continue;
    ++expected_entries;
    if (c.kind == Kind::Folder) {
      EXPECT_EQ(read_bytes(path / "inside.txt"), "Orrowmere");
    } else {
      EXPECT_EQ(read_bytes(path), c.what);
    }
  }
  // The iterator does not descend, so the folder counts as one entry and its inside.txt as none.
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator())),
            expected_entries)
      << "the write left no temporary file of its own";
}

// The three files the bridge replaces, each in its own folder: the settings folder,
// the state folder and the add-on folder.
TEST(FileReplaceTemporaries, EachWriterOfTheBridgeClearsItsFolder) {
  struct Case {
    const char* what;
    const char* folder;
    const char* file;
    std::function<Result<void>(const fs::path& file, const fs::path& root)> write;
  };
  const Case cases[] = {
      {"settings.json", "config", "settings.json",
       [](const fs::path& file, const fs::path&) { return save_settings(file, Settings{}); }},
      {"state.json", "state", "state.json",
       [](const fs::path& file, const fs::path&) {
         return write_sync_memory(file, SyncMemory{1'700'000'000, "Uploaded 3 characters.", false, {}});
       }},
      {"the add-on data file", "Game/Interface/AddOns/Quellmoor", "WebSyncBridgeData.lua",
       [](const fs::path&, const fs::path& root) -> Result<void> {
         // This writer is not told the data file's path. It is given a saved variables path under
         // Game/WTF, and the test expects the file under Game/Interface/AddOns/Quellmoor, the
         // folder this case created. Only the parent folder of Quellmoor.lua is made, not the file
         // itself.
         const auto saved_variables = root / "Game" / "WTF" / "Account" / "ANN" / "SavedVariables" / "Quellmoor.lua";
         fs::create_directories(saved_variables.parent_path());
         Settings settings;
         settings.saved_variables_path = file_io::path_to_utf8(saved_variables);
         BridgeState state(root / "config" / "settings.json", settings, 1'700'000'000);
         WebSyncDataInput data;
         data.website_url = "https://guild.example.com";
         auto written = write_web_sync_data(state, data);
         // The success value is dropped, since the case only needs to know whether the write
         // failed and why.
         if (!written) return std::move(written).take_error();
         return {};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto folder = dir / c.folder;
    fs::create_directories(folder);
    // Both names follow the writer's pattern, as in .state.json.q1w2e3r4t5.tmp, so age alone
    // separates them: two minutes against just written.
    const auto stale = folder / ("." + std::string(c.file) + ".q1w2e3r4t5.tmp");
    const auto fresh = folder / ("." + std::string(c.file) + ".y6u7i8o9p0.tmp");
    write_bytes(stale, "stranded");
    write_bytes(fresh, "being written");
    testing::age_by_minutes(stale, 2);
    ASSERT_TRUE(c.write(folder / c.file, dir.path()));
    EXPECT_TRUE(fs::is_regular_file(folder / c.file));
    EXPECT_FALSE(fs::exists(stale)) << "the stale temporary is gone";
    EXPECT_EQ(read_bytes(fresh), "being written") << "the fresh one is another writer's";
  }
}

}  // namespace
}  // namespace tovrin
