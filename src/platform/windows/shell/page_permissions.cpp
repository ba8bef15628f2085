#include "platform/windows/shell/page_permissions.hpp"
#include "platform/windows/shell/runtime_text.hpp"

#include <iostream>
#include <optional>
#include <string>

#include "app/page/page_origin.hpp"
#include "platform/windows/shell/com_handler.hpp"

namespace tovrin::windows_shell {
namespace {

// The last kind this SDK names.
constexpr COREWEBVIEW2_PERMISSION_KIND kLastNamedKind = COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT;

// The runtime may name the origin without the path's slash.
bool is_own_page_origin(std::string_view origin) {
  return app::is_own_page_address(origin) || origin == app::kPageOrigin;
}

HRESULT answer(ICoreWebView2PermissionRequestedEventArgs* args) {
  COREWEBVIEW2_PERMISSION_KIND kind{};
  if (FAILED(args->get_PermissionKind(&kind))) return args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
  const auto origin = runtime_text([args](LPWSTR* address) { return args->get_Uri(address); });
  const COREWEBVIEW2_PERMISSION_STATE state = permission_state_for(kind, origin.value_or(""));
  if (!permission_kind_named(kind)) {
    std::cerr << "tovrin-bridge-page: the page's document asked for permission kind " << static_cast<int>(kind)
              << ", which this build has no name for; "
              << (state == COREWEBVIEW2_PERMISSION_STATE_DENY ? "denied" : "allowed for the page's own origin")
              << std::endl;
  }
  // Handled: the request goes no further (to a frame's own handler, or a prompt).
  if (auto handled =
          ComPtr<ICoreWebView2PermissionRequestedEventArgs>::share(args)
              .query<ICoreWebView2PermissionRequestedEventArgs2>(IID_ICoreWebView2PermissionRequestedEventArgs2);
      handled) {
    handled->put_Handled(TRUE);
  }
  return args->put_State(state);
}

}  // namespace

bool permission_kind_named(COREWEBVIEW2_PERMISSION_KIND kind) {
  return kind >= COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION && kind <= kLastNamedKind;
}

COREWEBVIEW2_PERMISSION_STATE permission_state_for(COREWEBVIEW2_PERMISSION_KIND kind, std::string_view origin) {
  if (!permission_kind_named(kind) && is_own_page_origin(origin)) return COREWEBVIEW2_PERMISSION_STATE_ALLOW;
  return COREWEBVIEW2_PERMISSION_STATE_DENY;
}

void answer_permission_requests(ICoreWebView2* view) {
  EventRegistrationToken token{};
  auto handler = make_handler<ICoreWebView2PermissionRequestedEventHandler>(
      IID_ICoreWebView2PermissionRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) { return answer(args); });
  view->add_PermissionRequested(handler.get(), &token);
}

}  // namespace tovrin::windows_shell
