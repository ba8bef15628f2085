// Writing the add-on data file on Windows: a backslash path with a drive, names
// beyond ASCII, and a refused write that leaves the old file whole.

#include "core/web_sync_writer.hpp"

#include <gtest/gtest.h>

#include "../test_support.hpp"
#include "core/web_sync_lua.hpp"
#include "win32_test_support.hpp"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// Checks that write_web_sync_data works out the add-on folder from the saved-variables path and
// reports a refused write. GameFolder lays out a game tree in a temporary folder and stores that
// path in its BridgeState. Each test builds its own, calls the writer, then compares the file's
// bytes and the returned path or error.
struct GameFolder {
  GameFolder() {
    // The name mixes a space with a two-byte and a three-byte UTF-8 character, which a narrow code
    // page could lose.
    game = file_io::path_to_utf8(dir.path()) + "\\Spiel \xC3\xBC\xE6\x9D\xB1";
    addon = game + "\\Interface\\AddOns\\Quellmoor";
    EXPECT_TRUE(file_io::create_directories(file_io::path_from_utf8(addon)).ok());
    EXPECT_TRUE(file_io::create_directories(file_io::path_from_utf8(game + "\\WTF\\Account\\NAME")).ok());
    auto set = state.locked([&](StateData& data) -> Result<void> {
      // Neither SavedVariables nor Quellmoor.lua is created, so the writer has to succeed without
      // them.
      data.settings.saved_variables_path = game + "\\WTF\\Account\\NAME\\SavedVariables\\Quellmoor.lua";
      return {};
    });
    EXPECT_TRUE(set.ok());
  }
  fs::path data_file() const { return file_io::path_from_utf8(addon + "\\WebSyncBridgeData.lua"); }

  testing::TempDir dir;
  std::string game;
  std::string addon;
  // Initialised from dir, so dir must stay declared above it.
  BridgeState state{dir / "settings.json", Settings{}, 0};
};

WebSyncDataInput small_document() {
  WebSyncDataInput data;
  data.website_url = "https://guild.example.com";
  data.member_tenure["Ann"].joined_at = 1;
  return data;
}

TEST(Win32WebSyncWriter, WritesBesideTheWtfFolderOfABackslashPath) {
  GameFolder folder;
  const auto result = write_web_sync_data(folder.state, small_document());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->path, folder.addon + "\\WebSyncBridgeData.lua");
  EXPECT_EQ(testing::read_bytes(folder.data_file()), render_web_sync_lua(small_document()));
}

TEST(Win32WebSyncWriter, AReadOnlyFileIsLeftWhole) {
  GameFolder folder;
  testing::write_bytes(folder.data_file(), "old");
  ASSERT_TRUE(::SetFileAttributesW(folder.data_file().c_str(), FILE_ATTRIBUTE_READONLY));
  const auto result = write_web_sync_data(folder.state, small_document());
  ::SetFileAttributesW(folder.data_file().c_str(), FILE_ATTRIBUTE_NORMAL);
  // DeleteFileW refuses a read-only file, so the attribute is cleared before this assertion can
  // end the test.
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Could not write " + folder.addon +
                                "\\WebSyncBridgeData.lua: " + testing::system_text(ERROR_ACCESS_DENIED));
  EXPECT_EQ(testing::read_bytes(folder.data_file()), "old");
}

}  // namespace
}  // namespace tovrin
