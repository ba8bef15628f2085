// What the page's permission requests get: every kind this SDK names is denied, for
// every origin; a kind it has no name for (the local-network checks of newer
// runtimes) is allowed for the bridge's own page only, so that nothing prompts.

#include <string>

#include <gtest/gtest.h>

#include "platform/windows/shell/page_permissions.hpp"

namespace tovrin::windows_shell {
namespace {

constexpr auto kDeny = COREWEBVIEW2_PERMISSION_STATE_DENY;
constexpr auto kAllow = COREWEBVIEW2_PERMISSION_STATE_ALLOW;
// A kind after the last this SDK names, as a newer runtime may raise.
const auto kUnnamed = static_cast<COREWEBVIEW2_PERMISSION_KIND>(COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT + 2);

TEST(PagePermissions, NamedKindsAreDeniedEverywhereAndOnlyThePageMayHaveAnUnnamedOne) {
  const struct {
    COREWEBVIEW2_PERMISSION_KIND kind;
    std::string origin;
    COREWEBVIEW2_PERMISSION_STATE state;
  } cases[] = {
      {COREWEBVIEW2_PERMISSION_KIND_CAMERA, "app://main/", kDeny},
      {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, "app://main/index.html", kDeny},
      {COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, "app://main/", kDeny},
      {COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, "app://main/", kDeny},
      {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, "app://main/", kDeny},
      {COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE, "app://main/", kDeny},
      {COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS, "app://main/", kDeny},
      {COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS, "app://main/", kDeny},
      {COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS, "app://main/", kDeny},
      {COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT, "app://main/", kDeny},
      {COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION, "app://main/", kDeny},
      {COREWEBVIEW2_PERMISSION_KIND_CAMERA, "https://quellmoor-guild.example/", kDeny},
      {kUnnamed, "app://main/", kAllow},
      {kUnnamed, "app://main", kAllow},
      {kUnnamed, "https://quellmoor-guild.example/", kDeny},
      {kUnnamed, "http://localhost:3001/", kDeny},
      {kUnnamed, "app://main.example/", kDeny},
      {kUnnamed, "", kDeny},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(permission_state_for(c.kind, c.origin), c.state) << static_cast<int>(c.kind) << " " << c.origin;
  }
}

}  // namespace
}  // namespace tovrin::windows_shell
