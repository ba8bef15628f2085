// The Linux page host's small parts over real GTK and WebKit objects: the context
// menu keeps the edit commands and nothing else, and the frame asks for the theme's
// dark variant.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/shell/context_menu.hpp"
#include "platform/linux/shell/dark_theme.hpp"

namespace tovrin::linux_shell {
namespace {

using Actions = std::vector<WebKitContextMenuAction>;

// Reads the menu back as stock actions in display order, so one comparison checks both content and
// order. WebKit reports a separator as WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, so one left behind
// shows up here as an extra entry.
Actions actions_of(WebKitContextMenu* menu) {
  Actions left;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    left.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
  }
  return left;
}

class LinuxPageHost : public ::testing::Test {
 protected:
  // gtk_init_check returns FALSE without a display where gtk_init would end the process. The fatal
  // assertion then keeps the test body from running without GTK.
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};

TEST_F(LinuxPageHost, TheContextMenuKeepsOnlyTheEditCommands) {
  const struct {
    const char* name;
    Actions offered;
    // In menu order, since the comparison is of whole vectors.
    Actions kept;
  } cases[] = {
      {"a text field",
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_DELETE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
        WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
      {"a selection",
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
      {"the page",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {}},
      {"a link",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (const auto action : c.offered) {
      // A new item holds a floating reference that the menu takes over, so releasing the menu at
      // the end is enough.
      webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    }
    // Added to the offered list in each case: the text field starts with nine items and must end
    // with four.
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    // The call edits the menu in place and returns how many items are left, so it has to come
    // before the menu is read back.
    EXPECT_EQ(limit_context_menu(menu), c.kept.size());
    EXPECT_EQ(actions_of(menu), c.kept);
    g_object_unref(menu);
  }
}

TEST_F(LinuxPageHost, TheFrameAsksForTheDarkVariant) {
  prefer_dark_theme();
  gboolean dark = FALSE;
  // The target must be a gboolean: g_object_get writes a full int through the pointer, more than a
  // C++ bool holds.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  EXPECT_TRUE(dark);
}

}  // namespace
}  // namespace tovrin::linux_shell
