/*
 * Confines a WebView2 view to permitted addresses through event handlers registered on it. Each
 * navigation start is checked against the app's page rule, while new windows and downloads are
 * refused whatever their address. The handlers see only events raised after registration, so the
 * guard must be in place before the first navigation it is to check.
 */
#include "platform/windows/shell/navigation_guard.hpp"
#include "platform/windows/shell/runtime_text.hpp"

#include <optional>
#include <string>

#include "app/page/page_origin.hpp"
#include "platform/windows/shell/com_handler.hpp"

namespace tovrin::windows_shell {
namespace {

HRESULT refuse_other_origins(ICoreWebView2NavigationStartingEventArgs* args) {
  const auto text = runtime_text([args](LPWSTR* address) { return args->get_Uri(address); });
  // An address that could not be read is refused like a forbidden one; testing for it first keeps
  // an empty result from being dereferenced.
  if (!text || !app::may_navigate_to(*text)) args->put_Cancel(TRUE);
  return S_OK;
}

}  // namespace

void guard_navigation(ICoreWebView2* view) {
  EventRegistrationToken token{};
  auto navigation = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return refuse_other_origins(args); });
  view->add_NavigationStarting(navigation.get(), &token);
  // Frames raise a separate event; without this line only the top document's navigations would be
  // checked.
  view->add_FrameNavigationStarting(navigation.get(), &token);

  // The bridge has one window: handled without a new one, window.open gives null.
  auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) { return args->put_Handled(TRUE); });
  view->add_NewWindowRequested(new_window.get(), &token);

  // Where the runtime lacks this interface, only the download handler is left out.
  if (auto downloads = ComPtr<ICoreWebView2>::share(view).query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    auto download = make_handler<ICoreWebView2DownloadStartingEventHandler>(
        IID_ICoreWebView2DownloadStartingEventHandler,
        [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) { return args->put_Cancel(TRUE); });
    downloads->add_DownloadStarting(download.get(), &token);
  }
}

}  // namespace tovrin::windows_shell
