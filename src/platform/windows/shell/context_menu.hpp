#pragma once

// The page's context menu: the edit commands where they apply and nothing else. The
// runtime builds the menu for what was clicked (a text field offers cut, copy, paste
// and select all; a selection offers copy); of it only those stay. What navigates,
// reloads, saves, prints, shares, inspects or opens anything goes, and a menu left
// empty is not shown. A debug build keeps "Inspect" for its developer tools.

#include <string_view>

#include "platform/windows/shell/webview2.hpp"

namespace tovrin::windows_shell {

// Whether the runtime's item of this name stays (its Name: "cut", "copy", "paste",
// "selectAll"; "inspectElement" with developer tools).
bool keeps_context_menu_item(std::wstring_view name, bool developer_tools);

// Removes every item that does not stay, separators and submenus included; gives how
// many are left.
UINT32 limit_context_menu(ICoreWebView2ContextMenuItemCollection* items, bool developer_tools);

// Limits each of view's context menus from now on (where the runtime has them: 1.0.1185).
void limit_context_menus(ICoreWebView2* view, bool developer_tools);

}  // namespace tovrin::windows_shell
