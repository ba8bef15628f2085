#pragma once

// The page's context menu: the edit commands where they apply and nothing else.
// WebKit builds the menu for what was clicked (a text field offers cut, copy, paste
// and select all; a selection offers copy); of it only those stay. What navigates,
// reloads, saves, opens, inspects or speaks goes, and a menu left empty is not shown.

#include <webkit2/webkit2.h>

namespace tovrin::linux_shell {

// Whether an item of this stock action stays.
bool keeps_context_menu_action(WebKitContextMenuAction action);

// Removes every item that does not stay, separators and submenus included; gives how
// many are left.
guint limit_context_menu(WebKitContextMenu* menu);

// Limits each of view's context menus from now on.
void limit_context_menu(WebKitWebView* view);

}  // namespace tovrin::linux_shell
