#include "platform/windows/shell/process_failure.hpp"

namespace tovrin::windows_shell {

std::optional<ViewFailure> view_failure_for(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    // A page that stopped answering runs no schedule either; loading it again starts
    // a new render process.
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return ViewFailure::PageProcess;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return ViewFailure::BrowserProcess;
    default:
      return std::nullopt;
  }
}

}  // namespace tovrin::windows_shell
