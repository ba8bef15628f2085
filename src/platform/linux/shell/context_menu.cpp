#include "platform/linux/shell/context_menu.hpp"

#include <vector>

namespace tovrin::linux_shell {
namespace {

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // TRUE: handled, and no menu is shown.
  return limit_context_menu(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

bool keeps_context_menu_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return true;
    default:
      return false;
  }
}

guint limit_context_menu(WebKitContextMenu* menu) {
  // Collected first: removing an item changes the menu's own list.
  std::vector<WebKitContextMenuItem*> going;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    // A separator and a submenu have no stock action of their own.
    if (webkit_context_menu_item_is_separator(entry) || webkit_context_menu_item_get_submenu(entry) != nullptr ||
        !keeps_context_menu_action(webkit_context_menu_item_get_stock_action(entry))) {
      going.push_back(entry);
    }
  }
  for (WebKitContextMenuItem* entry : going) webkit_context_menu_remove(menu, entry);
  return webkit_context_menu_get_n_items(menu);
}

void limit_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace tovrin::linux_shell
