/*
 * Sorts WebView2's process failures by what they cost the page: a new load, a watch, or the whole
 * page host.
 */
#include "platform/windows/shell/process_failure.hpp"

namespace tovrin::windows_shell {

ProcessFailureAction process_failure_action(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return ProcessFailureAction::ReloadPage;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return ProcessFailureAction::KeepAndWatch;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return ProcessFailureAction::EndPageHost;
    // Kinds not listed above, including ones a later runtime adds, leave the page alone.
    default:
      return ProcessFailureAction::Left;
  }
}

}  // namespace tovrin::windows_shell
