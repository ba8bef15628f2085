/*
 * Checks that writing a web document puts exactly the rendered Lua text into the add-on folder, or
 * else gives the right error and leaves what was there alone. The tests build a game folder in a
 * temporary directory, point the saved variables setting into its WTF folder, run the write and
 * then look at the result, the file's bytes and the folder's entries. The expected bytes come from
 * render_web_sync_lua, so the Lua text itself is not judged here. Where the system has to refuse,
 * the write runs in a child process, which keeps limits and dropped rights away from the test
 * process.
 */
#include "core/web_sync_writer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "core/web_sync_lua.hpp"
#include "test_support.hpp"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr const char* kNoWtfText =
    "Could not find the WTF folder above the SavedVariables path, so the addon folder is unknown.";

// Builds a document with the given numbers of member records and events. It also holds one account
// character, which belongs to neither count: document_with(2, 3) is reported as 2 records and 3
// events.
WebSyncDataInput document_with(std::size_t records, std::size_t events) {
  WebSyncDataInput data;
  data.website_url = "https://guild.example.com";
  for (std::size_t i = 0; i < records; ++i) {
    // The index makes each key distinct; equal keys would merge in the map and the record count
    // would fall short.
    data.member_tenure["Member" + std::to_string(i)].joined_at = static_cast<std::int64_t>(i);
  }
  for (std::size_t i = 0; i < events; ++i) {
    WebCalendarEvent event;
    event.id = "event-" + std::to_string(i);
    event.title = "Raid night";
    data.calendar.push_back(event);
  }
  data.account_characters.push_back(WebAccountCharacter{"Ann", "Orrowmere", 70, "Paladin", true});
  return data;
}

// A game folder with its WTF folder and, when asked, the Quellmoor add-on folder.
class WebSyncWriterTest : public ::testing::Test {
 protected:
  // Sets only the path and creates no folder, so that a test can leave parts of the game folder
  // out. The members dir and state are already built when this body runs.
  WebSyncWriterTest() { set_setting(saved_variables_path()); }

  fs::path game() const { return dir / "Game"; }
  fs::path addon_folder() const { return game() / "Interface" / "AddOns" / "Quellmoor"; }
  fs::path data_file() const { return addon_folder() / "WebSyncBridgeData.lua"; }
  std::string saved_variables_path() const {
    return (game() / "WTF" / "Account" / "NAME" / "SavedVariables" / "Quellmoor.lua").string();
  }

  // Changes the setting under the state's lock. A failed ASSERT here ends only this helper, not
  // the test that called it.
  void set_setting(const std::string& path) {
    auto set = state.locked([&](StateData& data) -> Result<void> {
      data.settings.saved_variables_path = path;
      return {};
    });
    ASSERT_TRUE(set.ok());
  }
  void make_addon_folder() {
    fs::create_directories(addon_folder());
    fs::create_directories(game() / "WTF" / "Account");
  }
  // Lists whatever is in the folder, so a leftover temporary file shows up too. The names are
  // sorted because directory_iterator promises no order. The folder must exist, or the iterator
  // throws.
  std::vector<std::string> addon_folder_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(addon_folder())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay declared before state, whose settings path is built from it.
  TempDir dir;
  BridgeState state{dir / "settings.json", Settings{}, 0};
};

TEST_F(WebSyncWriterTest, WritesTheRenderedFileAndReportsPathAndCounts) {
  make_addon_folder();
  const auto data = document_with(2, 3);
  const auto result = write_web_sync_data(state, data);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->path, data_file().string());
  EXPECT_EQ(result->records, 2u);
  EXPECT_EQ(result->calendar_events, 3u);
  EXPECT_EQ(testing::read_bytes(data_file()), render_web_sync_lua(data));
  // Pins the order of the JSON keys as well. The path is pasted in without escaping, which fits as
  // long as the temporary path has no quote or backslash.
  EXPECT_EQ(to_json(*result).dump(), R"({"path":")" + data_file().string() + R"(","records":2,"calendarEvents":3})");
}

// An empty document is no reason to skip the write: the file is still made, and holds what the
// renderer gives for empty input.
TEST_F(WebSyncWriterTest, EmptyDocumentCountsNothing) {
  make_addon_folder();
  const auto result = write_web_sync_data(state, WebSyncDataInput{});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->records, 0u);
  EXPECT_EQ(result->calendar_events, 0u);
  EXPECT_EQ(testing::read_bytes(data_file()), render_web_sync_lua(WebSyncDataInput{}));
}

TEST_F(WebSyncWriterTest, ReplacesAnEarlierLongerFileWhole) {
  make_addon_folder();
  // Two steps go from longer to shorter: filler to 50 records, then 50 records to one. Writing
  // over the old bytes without cutting the file off would leave a tail and fail the comparison.
  testing::write_bytes(data_file(), std::string(100'000, 'x'));
  ASSERT_TRUE(write_web_sync_data(state, document_with(50, 10)).ok());
  const auto smaller = document_with(1, 0);
  ASSERT_TRUE(write_web_sync_data(state, smaller).ok());
  EXPECT_EQ(testing::read_bytes(data_file()), render_web_sync_lua(smaller));
  EXPECT_EQ(addon_folder_entries(), std::vector<std::string>{"WebSyncBridgeData.lua"});
}

TEST_F(WebSyncWriterTest, FindsTheFileFromEveryFormOfTheSetting) {
  make_addon_folder();
  const std::string wtf = (game() / "WTF").string();
  // The forms lead to one file: white space around the path is dropped, and the WTF folder itself
  // will do, with or without a final separator.
  const std::string settings[] = {
      saved_variables_path(),
      "  \t" + saved_variables_path() + "\u00A0\n\u3000",  // Unicode white space around it
      wtf,                                                 // the WTF folder itself
      wtf + "/",
  };
  for (const auto& setting : settings) {
    set_setting(setting);
    const auto path = web_sync_data_path(state);
    ASSERT_TRUE(path.ok()) << setting << ": " << path.error();
    EXPECT_EQ(*path, data_file().string()) << setting;
  }
}

TEST_F(WebSyncWriterTest, NearestWtfFolderWins) {
  // <dir>/Game/WTF/Inner/WTF/Account/...: the inner game folder is Game/WTF/Inner.
  const fs::path inner_game = game() / "WTF" / "Inner";
  fs::create_directories(inner_game / "Interface" / "AddOns" / "Quellmoor");
  // The outer add-on folder exists too, so choosing the wrong WTF folder would succeed without an
  // error. Only the returned path and the absence of data_file() tell the two apart.
  make_addon_folder();
  set_setting((inner_game / "WTF" / "Account" / "x.lua").string());
  const auto result = write_web_sync_data(state, WebSyncDataInput{});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->path, (inner_game / "Interface/AddOns/Quellmoor/WebSyncBridgeData.lua").string());
  EXPECT_FALSE(fs::exists(data_file()));
}

TEST_F(WebSyncWriterTest, LinkedAddonFolderIsFollowed) {
  const fs::path real = dir / "elsewhere";
  fs::create_directories(real);
  // Only the parent is created, because the add-on folder's own place is taken by the link on the
  // next line.
  fs::create_directories(addon_folder().parent_path());
  fs::create_directory_symlink(real, addon_folder());
  ASSERT_TRUE(write_web_sync_data(state, WebSyncDataInput{}).ok());
  EXPECT_TRUE(fs::is_regular_file(real / "WebSyncBridgeData.lua"));
}

TEST_F(WebSyncWriterTest, RefusesSettingsThatLeadNowhere) {
  make_addon_folder();
  struct Case {
    // A std::string and not a C string, because two of the settings carry a NUL in the middle,
    // where a C string would end.
    std::string setting;
    std::string error;
  };
  // The add-on folder exists during these cases, so the misspelt "wtf" and "Wtf" are refused for
  // their names and not for a missing folder. White space alone counts as no setting.
  const Case cases[] = {
      {"", "Set the SavedVariables file path first."},
      {" \t\n\u00A0\u3000", "Set the SavedVariables file path first."},
      {(game() / "wtf" / "Account" / "x.lua").string(), kNoWtfText},
      {(game() / "Wtf").string(), kNoWtfText},
      {(dir / "Other" / "WTF" / "x.lua").string(),
       "Addon folder not found: " + (dir / "Other" / "Interface" / "AddOns" / "Quellmoor").string()},
      // A NUL anywhere, even below WTF where it would not change the folder: the
      // setting names no file the member could have meant.
      {saved_variables_path() + std::string(1, '\0') + ".bak",
       "The SavedVariables file path cannot contain a NUL character."},
      {game().string() + std::string(1, '\0') + "x/WTF/x.lua",
       "The SavedVariables file path cannot contain a NUL character."},
  };
  // The cases share one fixture, so the checks after the loop speak for them together: no case
  // left a file, and the missing game folder was not created.
  for (const auto& c : cases) {
    set_setting(c.setting);
    const auto result = write_web_sync_data(state, document_with(1, 1));
    ASSERT_FALSE(result.ok()) << c.setting;
    EXPECT_EQ(result.error(), c.error) << c.setting;
  }
  EXPECT_TRUE(addon_folder_entries().empty());
  EXPECT_FALSE(fs::exists(dir / "Other"));
}

TEST_F(WebSyncWriterTest, MissingAddonFolderIsNeverCreated) {
  fs::create_directories(game() / "WTF" / "Account");
  // Interface exists but AddOns does not, so a writer that created parent folders would leave a
  // trace here for the last check to find.
  fs::create_directories(game() / "Interface");
  const auto result = write_web_sync_data(state, document_with(1, 1));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Addon folder not found: " + addon_folder().string());
  EXPECT_TRUE(fs::is_empty(game() / "Interface"));
}

TEST_F(WebSyncWriterTest, AddonPathThatIsAFileIsNotAFolder) {
  fs::create_directories(addon_folder().parent_path());
  // A plain file stands where the folder belongs. The error is the same as for a missing folder,
  // and the file keeps its content.
  testing::write_bytes(addon_folder(), "not a folder");
  const auto result = write_web_sync_data(state, document_with(1, 1));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Addon folder not found: " + addon_folder().string());
  EXPECT_EQ(testing::read_bytes(addon_folder()), "not a folder");
}

TEST_F(WebSyncWriterTest, ChangesNoSetting) {
  make_addon_folder();
  // The lambda returns a copy of the settings, so the value from before the write cannot change
  // along with the state.
  const auto before = state.locked([](StateData& data) -> Result<Settings> { return data.settings; });
  ASSERT_TRUE(write_web_sync_data(state, document_with(3, 3)).ok());
  const auto after = state.locked([](StateData& data) -> Result<Settings> { return data.settings; });
  EXPECT_EQ(*before, *after);
}

TEST_F(WebSyncWriterTest, PoisonedLockIsReported) {
  make_addon_folder();
  // An exception that leaves the callback reaches the caller and also poisons the lock. The write
  // that follows must then return an error instead of throwing, and must leave the folder empty.
  // The state belongs to this test alone, so other tests are not affected.
  EXPECT_THROW((void)state.locked([](StateData&) -> Result<void> { throw std::runtime_error("boom"); }),
               std::runtime_error);
  const auto result = write_web_sync_data(state, WebSyncDataInput{});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "poisoned lock: another task failed inside");
  EXPECT_TRUE(addon_folder_entries().empty());
}

// Folds the result into a single string, the form in which run_in_child hands a child's outcome
// back to the test.
std::string write_outcome(BridgeState& state, const WebSyncDataInput& data) {
  const auto result = write_web_sync_data(state, data);
  return result.ok() ? "written" : result.error();
}

// Builds the ending that the writer's messages carry; on Linux EACCES gives "Permission denied (os
// error 13)".
std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

// A disk that fills up part-way through the write: the file-size limit stops the
// temporary file after its first kilobyte, as a full disk would.
TEST_F(WebSyncWriterTest, FailedWriteLeavesThePreviousFileWhole) {
  make_addon_folder();
  ASSERT_TRUE(write_web_sync_data(state, document_with(3, 1)).ok());
  const std::string previous = testing::read_bytes(data_file());
  const auto large = document_with(2000, 500);
  // Guards the test itself: a document that fitted into the limit of 1024 bytes would be written
  // without an error and prove nothing.
  ASSERT_GT(render_web_sync_lua(large).size(), 1024u * 16);

  // The limit holds only in the child, so the parent can still read and compare files freely.
  // Going past a file-size limit gives EFBIG, which is why that code is expected below and not the
  // one for a full disk.
  const auto outcome = testing::run_in_child([&] { return write_outcome(state, large); }, {.max_file_size = 1024});

  EXPECT_EQ(outcome, "Could not write " + data_file().string() + ": " + os_error_text(EFBIG));
  EXPECT_EQ(testing::read_bytes(data_file()), previous);
  EXPECT_EQ(addon_folder_entries(), std::vector<std::string>{"WebSyncBridgeData.lua"})
      << "no temporary file is left behind";
}

// Permission bits do not stop root, so as root the child writes as nobody.
TEST_F(WebSyncWriterTest, ReadOnlyFileFailsWithTheSystemText) {
  make_addon_folder();
  ASSERT_TRUE(write_web_sync_data(state, document_with(3, 1)).ok());
  const std::string previous = testing::read_bytes(data_file());
  fs::permissions(data_file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Anyone may enter the folders and write in the add-on folder: only the file's
  // own mode is left to refuse.
  for (fs::path folder = addon_folder().parent_path(); folder != dir.path().parent_path();
       folder = folder.parent_path()) {
    // The loop climbs from AddOns up to and including the temporary folder. Without the right to
    // enter each of these, another user would be stopped on the way and never get as far as the
    // file's own mode.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  }
  // With write access to the folder, a temporary file could be created and renamed over the old
  // one, since a rename does not look at the mode of the file it replaces. The expected error
  // therefore shows that the file's own mode is respected.
  fs::permissions(addon_folder(), fs::perms::all);
  const testing::ChildLimits unprivileged{.max_file_size = std::nullopt, .unprivileged = true};
  // A trial run shows whether the child can give up root's rights at all. If it cannot, the
  // read-only mode would stop nothing and the test is skipped.
  if (::geteuid() == 0 && testing::run_in_child([] { return std::string("dropped"); }, unprivileged) != "dropped") {
    GTEST_SKIP() << "cannot drop root's rights here, and root ignores a read-only mode";
  }

  const auto outcome = testing::run_in_child([&] { return write_outcome(state, document_with(10, 10)); }, unprivileged);

  EXPECT_EQ(outcome, "Could not write " + data_file().string() + ": " + os_error_text(EACCES));
  EXPECT_EQ(testing::read_bytes(data_file()), previous);
  EXPECT_EQ(addon_folder_entries(), std::vector<std::string>{"WebSyncBridgeData.lua"});
}

// A folder that takes no new files (so no temporary file either) but holds a file
// its owner may write: the file is written where it stands, as the game would.
TEST_F(WebSyncWriterTest, ReadOnlyFolderWithAWritableFileIsWrittenInPlace) {
  make_addon_folder();
  ASSERT_TRUE(write_web_sync_data(state, document_with(3, 1)).ok());
  // The file is open to everyone, so a child that runs as another user may write to it although it
  // does not own it.
  fs::permissions(data_file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                   fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  // This time the walk starts at the add-on folder itself. Others may enter and list it but not
  // create entries, which rules out a temporary file for the unprivileged child.
  for (fs::path folder = addon_folder(); folder != dir.path().parent_path(); folder = folder.parent_path()) {
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  }
  const testing::ChildLimits unprivileged{.max_file_size = std::nullopt, .unprivileged = true};
  if (::geteuid() == 0 && testing::run_in_child([] { return std::string("dropped"); }, unprivileged) != "dropped") {
    GTEST_SKIP() << "cannot drop root's rights here, and root ignores a folder's mode";
  }

  // Larger than the document written first, so a file left unchanged could not pass the
  // comparison. It is built outside the child because the parent renders it again for the expected
  // bytes.
  const auto document = document_with(10, 10);
  const auto outcome = testing::run_in_child([&] { return write_outcome(state, document); }, unprivileged);

  EXPECT_EQ(outcome, "written");
  EXPECT_EQ(testing::read_bytes(data_file()), render_web_sync_lua(document));
  EXPECT_EQ(addon_folder_entries(), std::vector<std::string>{"WebSyncBridgeData.lua"});
}

// A link is written through, whether its target exists yet or not; the link stays.
TEST_F(WebSyncWriterTest, ALinkIsWrittenThroughEvenWhenItDangles) {
  make_addon_folder();
  fs::create_directories(dir / "kept");
  for (const bool target_exists : {false, true}) {
    const fs::path target = dir / "kept" / (target_exists ? "existing.lua" : "dangling.lua");
    if (target_exists) testing::write_bytes(target, "old");
    // Removes the link and not its target. In the first round there is nothing to remove, which is
    // no error.
    fs::remove(data_file());
    // A relative link is resolved from the folder it lies in, so the target is worked out from the
    // add-on folder: ../../../../kept/dangling.lua in the first round.
    fs::create_symlink(fs::relative(target, addon_folder()), data_file());

    const auto document = document_with(2, 2);
    ASSERT_EQ(write_outcome(state, document), "written") << target;
    // Renaming a temporary file over the link would put a plain file in its place and leave the
    // target as it was; these two checks catch both.
    EXPECT_TRUE(fs::is_symlink(data_file())) << target;
    EXPECT_EQ(testing::read_bytes(target), render_web_sync_lua(document)) << target;
  }
}

// Writing to a pipe would wait for a reader; a device is no place for the file.
TEST_F(WebSyncWriterTest, ATargetThatIsNoRegularFileIsRefusedAtOnce) {
  make_addon_folder();
  // Nothing ever reads from this pipe, so opening it for writing in the ordinary way would hang
  // the test instead of failing it.
  ASSERT_EQ(::mkfifo(data_file().c_str(), 0600), 0);
  EXPECT_EQ(write_outcome(state, document_with(1, 1)),
            "Could not write " + data_file().string() + ": Not a regular file (a pipe, a socket or a device)");
  // The pipe must still be there: the refusal comes before anything is replaced, and no temporary
  // file lies beside it.
  EXPECT_TRUE(fs::is_fifo(data_file()));
  EXPECT_EQ(addon_folder_entries(), std::vector<std::string>{"WebSyncBridgeData.lua"});
}

}  // namespace
}  // namespace tovrin
