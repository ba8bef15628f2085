/*
 * Hooks two handlers into a web view's signals, so that a navigation goes ahead only when
 * may_navigate_to accepts its address, and requests for a new window come to nothing.
 */
#include "platform/linux/shell/navigation_guard.hpp"

#include <string_view>

#include "app/page/page_origin.hpp"

namespace tovrin::linux_shell {
namespace {

// TRUE tells WebKit the decision has been made here; FALSE leaves it to WebKit's default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A request without an address is refused like a foreign one.
      if (address != nullptr && app::may_navigate_to(address)) return FALSE;  // WebKit's default: go ahead
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // The bridge has one window.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// A null widget means no new view is made for the page that asked.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

void guard_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace tovrin::linux_shell
