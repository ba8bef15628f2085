// Test stand-in for the shell's navigation guard that lets every navigation through,
// so that a page of another origin can load in the view and the command bridge's own
// check is tested on its own. Only the test probe "unconfined" links it.

#include "platform/linux/shell/navigation_guard.hpp"

namespace tovrin::linux_shell {

void guard_navigation(WebKitWebView*) {}

}  // namespace tovrin::linux_shell
