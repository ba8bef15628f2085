#include "core/web_sync_location.hpp"

#include <gtest/gtest.h>

#include <span>

namespace tovrin {
namespace {

struct Case {
  const char* saved_variables_path;
  const char* file;  // nullptr: no WTF folder above the path
};

void expect_locations(const PathStyle& style, std::span<const Case> cases) {
  for (const auto& c : cases) {
    const auto location = locate_web_sync_data(c.saved_variables_path, style);
    if (c.file == nullptr) {
      EXPECT_FALSE(location.has_value()) << c.saved_variables_path << " -> " << location->file;
      continue;
    }
    ASSERT_TRUE(location.has_value()) << c.saved_variables_path;
    EXPECT_EQ(location->file, c.file) << c.saved_variables_path;
  }
}

TEST(WebSyncLocation, WindowsPaths) {
  static const Case cases[] = {
      {R"(D:\Game\WTF\Account\NAME\SavedVariables\Quellmoor.lua)",
       R"(D:\Game\Interface\AddOns\Quellmoor\WebSyncBridgeData.lua)"},
      // The nearest WTF folder wins.
      {R"(D:\WTF\Game\WTF\Account\NAME\SavedVariables\Quellmoor.lua)",
       R"(D:\WTF\Game\Interface\AddOns\Quellmoor\WebSyncBridgeData.lua)"},
      // The setting may be the WTF folder itself, with or without a final separator.
      {R"(D:\Game\WTF)", R"(D:\Game\Interface\AddOns\Quellmoor\WebSyncBridgeData.lua)"},
      {R"(D:\Game\WTF\)", R"(D:\Game\Interface\AddOns\Quellmoor\WebSyncBridgeData.lua)"},
      {R"(D:\Game\WTF\.\Account\x.lua)", R"(D:\Game\Interface\AddOns\Quellmoor\WebSyncBridgeData.lua)"},
      // Either separator; the game folder keeps the ones the setting used.
      {R"(D:/Game/WTF/Account/x.lua)", R"(D:/Game\Interface\AddOns\Quellmoor\WebSyncBridgeData.lua)"},
      {R"(D:\Games\\WoW\WTF\x.lua)", R"(D:\Games\\WoW\Interface\AddOns\Quellmoor\WebSyncBridgeData.lua)"},
      // A game folder at the root of a drive or share gets no doubled separator.
      {R"(D:\WTF\x.lua)", R"(D:\Interface\AddOns\Quellmoor\WebSyncBridgeData.lua)"},
      {R"(D:/WTF/x.lua)", R"(D:/Interface\AddOns\Quellmoor\WebSyncBridgeData.lua)"},
      {R"(\\server\share\WTF\x.lua)", R"(\\server\share\Interface\AddOns\Quellmoor\WebSyncBridgeData.lua)"},
      {R"(\\server\share\Game\WTF\x.lua)", R"(\\server\share\Game\Interface\AddOns\Quellmoor\WebSyncBridgeData.lua)"},
      {R"(D:WTF\x.lua)", R"(D:Interface\AddOns\Quellmoor\WebSyncBridgeData.lua)"},
      // The match is exact and with case; a share's own names are not folders.
      {R"(D:\Game\wtf\Account\NAME\SavedVariables\Quellmoor.lua)", nullptr},
      {R"(D:\Game\Wtf\x.lua)", nullptr},
      {R"(D:\Game\WTFx\x.lua)", nullptr},
      {R"(D:\Game\x.WTF)", nullptr},
      {R"(\\server\WTF\x.lua)", nullptr},
      {R"(D:\)", nullptr},
      {"", nullptr},
  };
  expect_locations(kWindowsPathStyle, cases);
}

TEST(WebSyncLocation, PosixPaths) {
  static const Case cases[] = {
      {"/home/ann/Games/WoW/_retail_/WTF/Account/NAME/SavedVariables/Quellmoor.lua",
       "/home/ann/Games/WoW/_retail_/Interface/AddOns/Quellmoor/WebSyncBridgeData.lua"},
      {"/WTF/Game/WTF/Account/x.lua", "/WTF/Game/Interface/AddOns/Quellmoor/WebSyncBridgeData.lua"},
      {"/games/WTF", "/games/Interface/AddOns/Quellmoor/WebSyncBridgeData.lua"},
      {"/games/WTF/", "/games/Interface/AddOns/Quellmoor/WebSyncBridgeData.lua"},
      {"/games//WTF//Account", "/games/Interface/AddOns/Quellmoor/WebSyncBridgeData.lua"},
      {"/WTF/x.lua", "/Interface/AddOns/Quellmoor/WebSyncBridgeData.lua"},
      {"WTF/x.lua", "Interface/AddOns/Quellmoor/WebSyncBridgeData.lua"},
      {"/games/wtf/x.lua", nullptr},
      // A backslash is an ordinary character of a name here.
      {R"(D:\Game\WTF\Account\x.lua)", nullptr},
      {"/", nullptr},
      {"", nullptr},
  };
  expect_locations(kPosixPathStyle, cases);
}

TEST(WebSyncLocation, AddonFolderIsTheFilesParent) {
  const auto windows = locate_web_sync_data(R"(D:\Game\WTF\x.lua)", kWindowsPathStyle);
  ASSERT_TRUE(windows.has_value());
  EXPECT_EQ(windows->addon_folder, R"(D:\Game\Interface\AddOns\Quellmoor)");
  const auto posix = locate_web_sync_data("/games/WTF/x.lua", kPosixPathStyle);
  ASSERT_TRUE(posix.has_value());
  EXPECT_EQ(posix->addon_folder, "/games/Interface/AddOns/Quellmoor");
}

}  // namespace
}  // namespace tovrin
