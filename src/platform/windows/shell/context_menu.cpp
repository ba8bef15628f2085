/*
 * Trims the WebView2 context menu to a short list of allowed commands whenever one is requested. A
 * handler registered on the view walks the runtime's item collection, removes what fails the kind
 * and name checks, then lets the runtime show the rest or suppresses the menu. Failed reads lean
 * towards showing less: an unreadable item is removed, and an unreadable list or count means no
 * menu.
 */
#include "platform/windows/shell/context_menu.hpp"

#include <array>

#include "platform/windows/shell/com_handler.hpp"

namespace tovrin::windows_shell {
namespace {

constexpr std::array<std::wstring_view, 4> kEditItems = {L"cut", L"copy", L"paste", L"selectAll"};
constexpr std::wstring_view kInspectItem = L"inspectElement";

bool item_stays(ICoreWebView2ContextMenuItem* item, bool developer_tools) {
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind{};
  // Submenus (spelling, writing direction, share...) hold nothing the page offers.
  if (FAILED(item->get_Kind(&kind)) || kind != COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND) return false;
  LPWSTR name = nullptr;
  if (FAILED(item->get_Name(&name)) || name == nullptr) return false;
  // Has to come before the free below, because the check reads the runtime's buffer through a
  // view, not a copy.
  const bool stays = keeps_context_menu_item(name, developer_tools);
  ::CoTaskMemFree(name);
  return stays;
}

HRESULT limit(ICoreWebView2ContextMenuRequestedEventArgs* args, bool developer_tools) {
  ComPtr<ICoreWebView2ContextMenuItemCollection> items;
  if (FAILED(args->get_MenuItems(items.put())) || !items) return args->put_Handled(TRUE);
  // Handled without a menu of its own: nothing is shown.
  if (limit_context_menu(items.get(), developer_tools) == 0) return args->put_Handled(TRUE);
  return S_OK;
}

}  // namespace

bool keeps_context_menu_item(std::wstring_view name, bool developer_tools) {
  for (const auto kept : kEditItems) {
    if (name == kept) return true;
  }
  return developer_tools && name == kInspectItem;
}

UINT32 limit_context_menu(ICoreWebView2ContextMenuItemCollection* items, bool developer_tools) {
  UINT32 count = 0;
  if (FAILED(items->get_Count(&count))) return 0;
  // From the end, so that removing an item moves none still to be looked at.
  for (UINT32 index = count; index-- > 0;) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    const bool stays =
        SUCCEEDED(items->GetValueAtIndex(index, item.put())) && item && item_stays(item.get(), developer_tools);
    // With back, copy and a separator, indexes 2 and 0 are removed and the count goes from 3 to 1.
    // A refused removal keeps its item in the count.
    if (!stays && SUCCEEDED(items->RemoveValueAtIndex(index))) --count;
  }
  return count;
}

void limit_context_menus(ICoreWebView2* view, bool developer_tools) {
  auto menus = ComPtr<ICoreWebView2>::share(view).query<ICoreWebView2_11>(IID_ICoreWebView2_11);
  if (!menus) return;
  EventRegistrationToken token{};
  auto handler = make_handler<ICoreWebView2ContextMenuRequestedEventHandler>(
      IID_ICoreWebView2ContextMenuRequestedEventHandler,
      [developer_tools](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
        // The flag is captured by value because this runs after the registering function has
        // returned.
        return limit(args, developer_tools);
      });
  menus->add_ContextMenuRequested(handler.get(), &token);
}

}  // namespace tovrin::windows_shell
