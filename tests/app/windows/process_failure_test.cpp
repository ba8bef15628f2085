// Which of WebView2's process failures bring the page back, and how.

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/shell/process_failure.hpp"

namespace tovrin::windows_shell {
namespace {

using app::PageFailure;

// page_failure_for sorts each kind into one of three outcomes, and the table holds both sides:
// three kinds ask for a recovery and seven ask for none. The exit of a frame's renderer is among
// the seven while the exit of the page's renderer is not, so the two must stay apart.
TEST(ProcessFailure, OnlyThePagesOwnProcessesBringItBack) {
  const struct {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    std::optional<PageFailure> action;  // PageProcess: reload; Engine: rebuild; none: nothing
  } cases[] = {
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, PageFailure::PageProcess},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, PageFailure::PageProcess},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, PageFailure::Engine},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, std::nullopt},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, std::nullopt},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED, std::nullopt},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, std::nullopt},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED, std::nullopt},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED, std::nullopt},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED, std::nullopt},
  };
  for (const auto& [kind, action] : cases) {
    // EXPECT lets the remaining rows run after a mismatch, and the number tells which row failed,
    // since all rows share this line.
    EXPECT_EQ(page_failure_for(kind), action) << "kind " << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace tovrin::windows_shell
