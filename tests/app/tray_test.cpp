// The tray: its picture, tooltip and menu, and what each of its items does.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/tray_description.hpp"
#include "app/wiring/tray_handlers.hpp"
#include "fakes.hpp"
#include "platform/memory/memory_launch_at_login.hpp"

namespace tovrin::app {
namespace {

using testing::FakeShell;
using testing::FakeTray;
using testing::FakeWindow;

// Checks the tray from its picture to the effect of its items. The icon and the description are
// pure results and are compared field by field. The toggle is run against a launch-at-login
// service held in memory and a fake tray that can both be told to fail, and the TrayHandlers tests
// reach the same toggle through a menu item's id. The service holds the truth and the check mark
// follows it, so the service is changed first and the mark is set afterwards.
TEST(TrayIcon, IsABlueSquareWithATransparentBorder) {
  const RgbaImage icon = draw_tray_icon();
  ASSERT_EQ(icon.width, 16);
  ASSERT_EQ(icon.height, 16);
  ASSERT_EQ(icon.rgba.size(), 16u * 16u * 4u);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Rows run from top to bottom with four bytes a pixel, so x=3, y=3 starts at (3 * 16 + 3) *
      // 4 = 204.
      const auto at = static_cast<std::size_t>((y * 16 + x) * 4);
      const std::vector<std::uint8_t> pixel(icon.rgba.begin() + static_cast<long>(at),
                                            icon.rgba.begin() + static_cast<long>(at + 4));
      // Columns and rows 3 to 12 make a square of 10 by 10 with three clear pixels on each side.
      const bool blue = x >= 3 && x <= 12 && y >= 3 && y <= 12;
      const std::vector<std::uint8_t> expected =
          blue ? std::vector<std::uint8_t>{0x33, 0x99, 0xFF, 0xFF} : std::vector<std::uint8_t>{0, 0, 0, 0};
      EXPECT_EQ(pixel, expected) << "x=" << x << " y=" << y;
    }
  }
}

TEST(TrayDescription, HasTheTooltipAndThreeItemsInOrder) {
  // The setting may change only the check mark; labels, ids and order must be the same both times.
  for (bool enabled : {false, true}) {
    const TrayDescription tray = describe_tray(enabled, Desktop::Windows);
    EXPECT_EQ(tray.tooltip, "Tovrin Bridge");
    // An ASSERT, because the lines below index the menu and would read past the end of a shorter
    // one.
    ASSERT_EQ(tray.menu.size(), 3u);
    EXPECT_EQ(tray.menu[0].id, "show");
    EXPECT_EQ(tray.menu[0].label, "Show Tovrin Bridge");
    EXPECT_EQ(tray.menu[0].kind, TrayMenuItem::Kind::Plain);
    EXPECT_EQ(tray.menu[1].id, "autostart");
    EXPECT_EQ(tray.menu[1].label, "Start with Windows");
    EXPECT_EQ(tray.menu[1].kind, TrayMenuItem::Kind::Check);
    EXPECT_EQ(tray.menu[1].checked, enabled);
    EXPECT_EQ(tray.menu[2].id, "quit");
    EXPECT_EQ(tray.menu[2].label, "Quit");
    EXPECT_EQ(tray.menu[2].kind, TrayMenuItem::Kind::Plain);
  }
}

struct ToggleCase {
  const char* name;
  bool enabled_before;
  // An empty optional lets the step succeed; a text makes it fail with that text. The same holds
  // for the next two.
  std::optional<std::string> query_failure;
  std::optional<std::string> change_failure;
  std::optional<std::string> mark_failure;
  bool enabled_after;
  // The marks the tray is asked to set, as item id and new state, including a request that then
  // fails.
  std::vector<std::pair<std::string, bool>> marks;
  std::string diagnostics;
};

TEST(LaunchAtLoginToggle, DecidesFromTheServiceAndSetsTheMark) {
  // A failed query is treated as off and leaves no diagnostic. A failed change sets no mark, so
  // the menu keeps agreeing with the service. A failed mark does not undo the change: the service
  // stays enabled and only a diagnostic is written.
  const std::vector<ToggleCase> cases = {
      {"off: enables and checks", false, {}, {}, {}, true, {{"autostart", true}}, ""},
      {"on: disables and unchecks", true, {}, {}, {}, false, {{"autostart", false}}, ""},
      {"cannot ask: counts as off, enables", false, "registry unreadable", {}, {}, true, {{"autostart", true}}, ""},
      {"change fails: mark alone",
       false,
       {},
       "disk full",
       {},
       false,
       {},
       "Could not change autostart setting: disk full\n"},
      {"mark fails",
       false,
       {},
       {},
       "menu gone",
       true,
       {{"autostart", true}},
       "Could not update tray menu item: menu gone\n"},
  };
  for (const auto& c : cases) {
    MemoryLaunchAtLogin launch_at_login;
    launch_at_login.enabled = c.enabled_before;
    launch_at_login.query_failure = c.query_failure;
    launch_at_login.change_failure = c.change_failure;
    FakeTray tray;
    tray.failure = c.mark_failure;
    std::ostringstream diagnostics;
    toggle_launch_at_login(launch_at_login, tray, diagnostics);
    EXPECT_EQ(launch_at_login.enabled, c.enabled_after) << c.name;
    EXPECT_EQ(tray.marks, c.marks) << c.name;
    EXPECT_EQ(diagnostics.str(), c.diagnostics) << c.name;
  }
}

class TrayHandlers : public ::testing::Test {
 protected:
  // Passes the fixture's own fakes, so a test names just the item and then looks at what changed.
  void choose(std::string_view id) { handle_tray_menu_item(id, shell, tray, launch_at_login, diagnostics); }

  FakeWindow window;
  FakeShell shell;
  FakeTray tray;
  MemoryLaunchAtLogin launch_at_login;
  std::ostringstream diagnostics;
};

TEST_F(TrayHandlers, QuitAsksForExitStatusZero) {
  choose("quit");
  EXPECT_EQ(shell.exit_status, 0);
}

TEST_F(TrayHandlers, AutostartTogglesLaunchAtLogin) {
  choose("autostart");
  EXPECT_TRUE(launch_at_login.enabled);
  // The second choice must read the state left by the first and turn it off again, which gives one
  // mark for each direction.
  choose("autostart");
  EXPECT_FALSE(launch_at_login.enabled);
  EXPECT_EQ(tray.marks, (std::vector<std::pair<std::string, bool>>{{"autostart", true}, {"autostart", false}}));
}

TEST_F(TrayHandlers, UnknownItemsDoNothing) {
  // The window is attached so that an item which did show it would leave calls to be seen.
  shell.window = &window;
  // "show" included: the application handles it, as it handles a click on the icon.
  for (const char* id : {"", "Quit", "show", "SHOW", "settings"}) choose(id);
  EXPECT_TRUE(window.calls.empty());
  EXPECT_FALSE(shell.exit_status);
  EXPECT_FALSE(launch_at_login.enabled);
}

}  // namespace
}  // namespace tovrin::app

namespace tovrin::app {
namespace {

TEST(TrayDescription, TheLaunchAtLoginItemSpeaksOfTheDesktop) {
  // Only the wording depends on the desktop; the item keeps its position and its kind.
  const std::pair<Desktop, std::string> cases[] = {
      {Desktop::Windows, "Start with Windows"},
      {Desktop::Linux, "Start at sign-in"},
  };
  for (const auto& [desktop, label] : cases) {
    const TrayDescription tray = describe_tray(true, desktop);
    EXPECT_EQ(tray.menu[1].label, label);
    EXPECT_EQ(tray.menu[1].kind, TrayMenuItem::Kind::Check);
  }
}

}  // namespace
}  // namespace tovrin::app
