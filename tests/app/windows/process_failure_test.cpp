// What each of WebView2's process failures leads to: the page kept (and watched), the
// page loaded again, or the page host ended; the rest are WebView2's own to recover.

#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/shell/process_failure.hpp"

namespace tovrin::windows_shell {
namespace {

TEST(ProcessFailure, EachKindLeadsToItsAction) {
  using Action = ProcessFailureAction;
  const struct {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    Action action;
  } cases[] = {
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, Action::ReloadPage},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, Action::KeepAndWatch},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, Action::EndPageHost},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, Action::Left},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, Action::Left},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED, Action::Left},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, Action::Left},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED, Action::Left},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED, Action::Left},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED, Action::Left},
  };
  for (const auto& [kind, action] : cases) {
    EXPECT_EQ(process_failure_action(kind), action) << "kind " << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace tovrin::windows_shell
