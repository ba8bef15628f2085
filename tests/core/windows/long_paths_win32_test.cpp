// Paths past the old 260-character limit, on a local disk and on a share: reading the
// SavedVariables file, replacing a file and writing the add-on's data file, each with
// the path as the member wrote it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../test_support.hpp"
#include "core/folder_listing.hpp"
#include "core/saved_variables.hpp"
#include "core/web_sync_lua.hpp"
#include "core/web_sync_writer.hpp"
#include "win32_test_support.hpp"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

TEST(Win32LongPaths, TheSystemFormIsTheWholePathBehindTheLongPrefix) {
  struct Case {
    std::wstring given;
    std::wstring expected;
  };
  const std::vector<Case> cases = {
      {L"C:\\Games\\Quellmoor.lua", L"\\\\?\\C:\\Games\\Quellmoor.lua"},
      {L"C:/Games/Tovrin/../Quellmoor.lua", L"\\\\?\\C:\\Games\\Quellmoor.lua"},
      {L"C:\\Games\\.\\Quellmoor.lua", L"\\\\?\\C:\\Games\\Quellmoor.lua"},
      {L"\\\\tovrin-host\\share\\Games\\Quellmoor.lua", L"\\\\?\\UNC\\tovrin-host\\share\\Games\\Quellmoor.lua"},
      {L"//tovrin-host/share/Games/Quellmoor.lua", L"\\\\?\\UNC\\tovrin-host\\share\\Games\\Quellmoor.lua"},
      // Already in a device form: as it stands.
      {L"\\\\?\\C:\\Games\\..\\Quellmoor.lua", L"\\\\?\\C:\\Games\\..\\Quellmoor.lua"},
      {L"\\\\?\\UNC\\tovrin-host\\share\\a.lua", L"\\\\?\\UNC\\tovrin-host\\share\\a.lua"},
      {L"\\\\.\\pipe\\tovrin", L"\\\\.\\pipe\\tovrin"},
      // Relative, or relative to a drive's current folder: the system resolves it.
      {L"Quellmoor.lua", L"Quellmoor.lua"},
      {L"C:Quellmoor.lua", L"C:Quellmoor.lua"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_io::system_form(fs::path(c.given)).native(), c.expected) << fs::path(c.given).string();
  }
  const std::wstring deep = L"C:\\" + std::wstring(200, L'a') + L"\\" + std::wstring(200, L'b') + L"\\c.lua";
  EXPECT_EQ(file_io::system_form(fs::path(deep)).native(), L"\\\\?\\" + deep);
}

// A share for the test: under Wine a folder of the prefix's "unc" device, which Wine
// serves as \\tovrin-host\share; on Windows the drive's administrative share.
class TestShare {
 public:
  TestShare() {
    std::wstring prefix(32768, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(L"WINEPREFIX", prefix.data(), static_cast<DWORD>(prefix.size()));
    const std::wstring unique = fs::path(local_.path()).filename().native();
    if (length > 0 && length < prefix.size()) {
      prefix.resize(length);
      for (auto& c : prefix) c = c == L'/' ? L'\\' : c;
      backing_ = fs::path(L"Z:" + prefix + L"\\dosdevices\\unc\\tovrin-host\\share\\" + unique);
      root_ = L"\\\\tovrin-host\\share\\" + unique;
    } else {
      const std::wstring local = local_.path().native();
      backing_ = local_.path() / "share";
      root_ = L"\\\\localhost\\" + local.substr(0, 1) + L"$" + local.substr(2) + L"\\share";
    }
    EXPECT_TRUE(file_io::create_directories(backing_).ok());
  }
  ~TestShare() { testing::remove_tree(backing_); }
  const std::wstring& root() const { return root_; }

 private:
  testing::TempDir local_;
  fs::path backing_;
  std::wstring root_;
};

// A game folder under root whose data file's path is exactly `length` characters long,
// reached through folders of at most 120 characters.
std::string game_folder_for(const std::string& root, std::size_t length) {
  const std::string tail = "\\Interface\\AddOns\\Quellmoor\\WebSyncBridgeData.lua";
  std::string game = root + "\\Tovrin Spiele";
  EXPECT_LT(game.size() + tail.size(), length) << "the root is too long for this case";
  while (game.size() + tail.size() < length) {
    const std::size_t room = length - game.size() - tail.size();
    // Every folder name needs its backslash; a single left-over character joins the
    // previous name instead of making a folder of no name.
    const std::size_t name = std::min<std::size_t>(room - 1, 120);
    if (name == 0) {
      game += "x";
      break;
    }
    game += "\\" + std::string(name, 'd');
  }
  return game;
}

struct LengthCase {
  const char* what;
  std::size_t length;
};

const std::vector<LengthCase> kLengths = {
    {"below 248", 200},
    {"where a folder ends at 248", 250},
    {"where the temporary file passes 260", 258},
    {"past 260", 300},
    {"far past 260", 600},
};

void check_every_operation(const std::string& root, const LengthCase& c) {
  SCOPED_TRACE(std::string(c.what) + " under " + root);
  const std::string game = game_folder_for(root, c.length);
  const std::string addon = game + "\\Interface\\AddOns\\Quellmoor";
  const std::string saved = game + "\\WTF\\Account\\TOVRINTEST\\SavedVariables\\Quellmoor.lua";
  ASSERT_EQ((addon + "\\WebSyncBridgeData.lua").size(), c.length);

  // Folders, and the SavedVariables file replaced twice, whole.
  ASSERT_TRUE(file_io::create_directories(file_io::path_from_utf8(addon)).ok());
  const auto saved_path = file_io::path_from_utf8(saved);
  ASSERT_TRUE(file_io::create_directories(saved_path.parent_path()).ok());
  for (const std::string text : {"QuellmoorDB = {}\r\n", "QuellmoorDB = { [\"name\"] = \"Ann\" }\r\n"}) {
    const auto replaced = file_io::replace_file(saved_path, text);
    ASSERT_TRUE(replaced.ok()) << replaced.error();
  }
  const auto info = file_io::stat_file(saved_path);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_TRUE(file_io::is_directory(saved_path.parent_path()));

  // Read as the page reads it, the path as written.
  testing::Bridge bridge;
  (void)bridge.state->locked([&](StateData& s) -> Result<void> {
    s.settings.saved_variables_path = saved;
    return {};
  });
  const auto read = bridge.run("read_saved_variables");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->at("path"), saved);
  EXPECT_EQ(read->at("text"), "QuellmoorDB = { [\"name\"] = \"Ann\" }\r\n");

  // The data file, written twice beside its old self, and nothing else left there.
  WebSyncDataInput document;
  document.website_url = "https://guild.example.com";
  document.member_tenure["Ann"].joined_at = 1;
  for (int time = 0; time < 2; ++time) {
    const auto written = write_web_sync_data(*bridge.state, document);
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(written->path, addon + "\\WebSyncBridgeData.lua");
  }
  const auto data = file_io::read_file(file_io::path_from_utf8(addon + "\\WebSyncBridgeData.lua"));
  ASSERT_TRUE(data.ok()) << data.error();
  EXPECT_EQ(*data, render_web_sync_lua(document));
  EXPECT_EQ(testing::names_in(file_io::path_from_utf8(addon)), std::vector<std::wstring>{L"WebSyncBridgeData.lua"})
      << "a temporary file was left behind";
}

TEST(Win32LongPaths, EveryOperationTakesLongLocalPaths) {
  testing::TempDir dir;
  for (const auto& c : kLengths) check_every_operation(file_io::path_to_utf8(dir.path()), c);
  testing::remove_tree(dir.path());
}

TEST(Win32LongPaths, DeepFoldersListTheirFoldersUnderTheNamesAsWritten) {
  testing::TempDir dir;
  const std::string deep = game_folder_for(file_io::path_to_utf8(dir.path()), 400);
  for (const char* name : {"\\Tovrin Edition", "\\anders", "\\WTF"}) {
    ASSERT_TRUE(file_io::create_directories(file_io::path_from_utf8(deep + name)).ok());
  }
  ASSERT_TRUE(file_io::replace_file(file_io::path_from_utf8(deep + "\\Quellmoor.lua"), "x").ok());
  std::vector<std::string> listed;
  for (const auto& folder : subfolders(file_io::path_from_utf8(deep))) listed.push_back(file_io::path_to_utf8(folder));
  EXPECT_EQ(listed, (std::vector<std::string>{deep + "\\Tovrin Edition", deep + "\\WTF", deep + "\\anders"}));
  EXPECT_TRUE(file_io::is_regular_file(file_io::path_from_utf8(deep + "\\Quellmoor.lua")));
  EXPECT_FALSE(file_io::is_regular_file(file_io::path_from_utf8(deep + "\\WTF")));
  testing::remove_tree(dir.path());
}

TEST(Win32LongPaths, EveryOperationTakesLongPathsOnAShare) {
  TestShare share;
  for (const auto& c : kLengths) check_every_operation(file_io::path_to_utf8(fs::path(share.root())), c);
}

}  // namespace
}  // namespace tovrin
