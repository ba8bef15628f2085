// The runtime versions the bridge accepts: the page needs the runtime that custom
// schemes came with, or a later one.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/windows/shell/webview2_loader.hpp"

namespace tovrin::windows_shell {
namespace {

TEST(WebView2Loader, VersionsCompareByTheirFourNumbers) {
  const struct {
    std::string a;
    std::string b;
    std::optional<int> order;
  } cases[] = {
      {"110.0.1587.40", "110.0.1587.40", 0},
      {"109.0.1518.78", "110.0.1587.40", -1},
      {"110.0.1587.39", "110.0.1587.40", -1},
      {"110.0.1587.41", "110.0.1587.40", 1},
      // By number, not by text: 9 is older than 10.
      {"110.0.1587.9", "110.0.1587.40", -1},
      {"131.0.2903.40", "110.0.1587.40", 1},
      {"1000.0.0.0", "999.9.9999.99", 1},
      // A channel other than the stable one names itself after a space.
      {"132.0.2957.11 beta", "110.0.1587.40", 1},
      {"108.0.1462.4 canary", "110.0.1587.40", -1},
      {"", "110.0.1587.40", std::nullopt},
      {"110.0.1587", "110.0.1587.40", std::nullopt},
      {"110.0.1587.40.1", "110.0.1587.40", std::nullopt},
      {"110.0.x.40", "110.0.1587.40", std::nullopt},
      {"-110.0.1587.40", "110.0.1587.40", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_runtime_versions(c.a, c.b), c.order) << c.a << " / " << c.b;
}

TEST(WebView2Loader, ARuntimeTooOldForThePageAsksForAnUpdate) {
  const struct {
    std::string installed;
    bool usable;
  } cases[] = {
      {"109.0.1518.78", false},
      {std::string(kMinimumRuntimeVersion), true},
      {"131.0.2903.40", true},
      // Unreadable: the environment's creation will say what is wrong.
      {"unknown", true},
  };
  for (const auto& c : cases) {
    const auto usable = usable_runtime_version(c.installed);
    EXPECT_EQ(static_cast<bool>(usable), c.usable) << c.installed;
    if (usable) {
      EXPECT_EQ(*usable, c.installed);
    } else {
      EXPECT_EQ(usable.error(), outdated_runtime_text(c.installed));
      EXPECT_NE(usable.error().find("update the Microsoft Edge WebView2 Runtime"), std::string::npos);
      EXPECT_NE(usable.error().find(c.installed), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tovrin::windows_shell
