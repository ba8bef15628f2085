// Which of WebView2's process failures bring the page back, and how.

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/shell/process_failure.hpp"

namespace tovrin::windows_shell {
namespace {

using windows_shell::ViewFailure;

TEST(ProcessFailure, OnlyThePagesOwnProcessesBringItBack) {
  const struct {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    std::optional<ViewFailure> action;  // PageProcess: the bridge reloads it; BrowserProcess: the page host ends
  } cases[] = {
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, ViewFailure::PageProcess},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, ViewFailure::PageProcess},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, ViewFailure::BrowserProcess},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, std::nullopt},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, std::nullopt},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED, std::nullopt},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, std::nullopt},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED, std::nullopt},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED, std::nullopt},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED, std::nullopt},
  };
  for (const auto& [kind, action] : cases) {
    EXPECT_EQ(view_failure_for(kind), action) << "kind " << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace tovrin::windows_shell
