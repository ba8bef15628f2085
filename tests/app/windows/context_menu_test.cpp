// The page's context menu keeps the edit commands and nothing else, over a stand-in
// of the runtime's item collection.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/shell/context_menu.hpp"
#include "webview_stand_ins.hpp"

namespace tovrin::windows_shell {
namespace {

using Names = std::vector<std::wstring>;

TEST(ContextMenu, OnlyTheEditCommandsStay) {
  const struct {
    const char* name;
    Names offered;
    bool developer_tools;
    Names kept;
  } cases[] = {
      {"a text field",
       {L"emoji", L"undo", L"redo", L"cut", L"copy", L"paste", L"pasteAndMatchStyle", L"selectAll", L"spellCheck",
        L"writingDirection", L"inspectElement"},
       false,
       {L"cut", L"copy", L"paste", L"selectAll"}},
      {"a selection", {L"copy", L"webCapture", L"share", L"print", L"inspectElement"}, false, {L"copy"}},
      {"the page",
       {L"back", L"forward", L"reload", L"saveAs", L"print", L"createQrCode", L"inspectElement"},
       false,
       {}},
      {"a link", {L"openLinkInNewWindow", L"copyLinkLocation", L"saveLinkAs"}, false, {}},
      {"the page in a debug build", {L"back", L"reload", L"inspectElement"}, true, {L"inspectElement"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Owns the items while items holds the bare pointers the collection takes. The heap objects
    // keep their addresses as this vector grows, and being declared before the collection they
    // outlive it.
    std::vector<std::unique_ptr<stand_in::ContextMenuItem>> made;
    std::vector<stand_in::ContextMenuItem*> items;
    for (const auto& name : c.offered) {
      made.push_back(std::make_unique<stand_in::ContextMenuItem>(name));
      items.push_back(made.back().get());
    }
    stand_in::ContextMenuItems collection(items);
    // The result counts what was kept, not what was removed: the text field offers 11 items and
    // gives 4.
    EXPECT_EQ(limit_context_menu(&collection, c.developer_tools), c.kept.size());
    EXPECT_EQ(collection.names(), c.kept);
  }
}

TEST(ContextMenu, SeparatorsAndSubmenusGo) {
  stand_in::ContextMenuItem cut(L"cut");
  stand_in::ContextMenuItem separator(L"separator", COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR);
  stand_in::ContextMenuItem paste(L"paste");
  // Its name is one that stays, so only its kind can be why it goes.
  stand_in::ContextMenuItem nested(L"copy", COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU);
  stand_in::ContextMenuItems collection({&cut, &separator, &paste, &nested});
  EXPECT_EQ(limit_context_menu(&collection, false), 2u);
  EXPECT_EQ(collection.names(), (Names{L"cut", L"paste"}));
}

}  // namespace
}  // namespace tovrin::windows_shell
